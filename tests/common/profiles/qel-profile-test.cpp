// Keywords, occurrences and their lookups; parents; descriptors; section
// keys; the serialised form.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/profiles/qel-profile.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-trevleserverprofile.h"
#include "common/profiles/qel-vexpointprofileclient.h"
#include "common/profiles/qel-vexpointprofileglobal.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-number.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-resourcenotavailableexception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/profiles/profile-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using proftest::strs;
using proftest::values;

// What strs shows for the value that divides occurrences: "KEY a" followed by "KEY b" is stored as
// a, marker, b.
const std::string M = "<marker>";

// The message number an operation ends with, 0 when it succeeds.
template <class F>
int32_t errorOf(F&& operation)
{
    // An assignment inside the operation does not take place when its right side raises, so a
    // result variable of the caller keeps its initial value. Exceptions outside the QEL_Exception
    // family are not turned into a number and reach the test framework.
    try {
        operation();
    } catch (const QEL_Exception& e) {
        return e.getMsgString().getNumber();
    }
    return 0;
}

// ---- occurrences and the lookups over them ------------------------------------

struct LookupCase {
    const char* name;
    std::string text;
    // The raw list of KEY with its markers, before a lookup interprets it.
    std::vector<std::string> stored;
    // One more than the markers in the stored list, so a keyword alone counts as one occurrence
    // although its list is empty.
    int32_t occurrences;
    // Result or error number of each lookup of KEY.
    std::vector<std::string> valueList;
    // Here and in the fields below 0 stands for success. With any other number the result beside
    // it is left empty.
    int32_t valueListError;
    std::string single;
    int32_t singleError;
    std::vector<std::string> properties;
    int32_t propertiesError;
    std::string valueString0;
    int32_t valueString0Error;
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class LookupTest : public proftest::ProfileTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupTest, LooksUpOccurrencesAsDeclared)
{
    const LookupCase& c = GetParam();
    QEL_Profile profile;
    parseText(profile, c.text);
    // at() needs an entry for KEY. A keyword without values has one too, with an empty list, which
    // is how it differs from a keyword that was never set.
    EXPECT_EQ(strs(profile.getValues().at("KEY")), c.stored);
    EXPECT_EQ(profile.getOccurrenceCount("KEY"), c.occurrences);

    std::vector<std::string> list;
    // The true asks for the values in the case in which they are stored. An upper-case lookup here
    // would change the values that the later ones see.
    EXPECT_EQ(errorOf([&] { list = strs(profile.getValueList("KEY", true)); }), c.valueListError);
    EXPECT_EQ(list, c.valueList);

    std::string single;
    EXPECT_EQ(errorOf([&] { single = str(profile.getSingleProperty("KEY", true)); }), c.singleError);
    EXPECT_EQ(single, c.single);

    std::vector<std::string> properties;
    // Fetching the iterator and walking it are both covered, so an error from either is caught.
    // For 8306 the expected list is empty, so no value may have been given out before the error.
    EXPECT_EQ(errorOf([&] {
                  QEL_Profile::ValueIterator it = profile.getProperties("KEY", true);
                  while (it.hasNext()) {
                      properties.push_back(str(it.next()));
                  }
              }),
              c.propertiesError);
    EXPECT_EQ(properties, c.properties);

    std::string text;
    // The values of occurrence 0 joined by blanks into one text. A value that contains a blank
    // gets its quotes back: x y and z become "x y" z.
    EXPECT_EQ(errorOf([&] { text = str(profile.getValueString("KEY", 0, nullptr)); }), c.valueString0Error);
    EXPECT_EQ(text, c.valueString0);
}

// The lookups differ in what they accept. getValueList wants one value per occurrence (8308 for
// more), getSingleProperty also wants one occurrence (8306), and getProperties takes many values
// but one occurrence. An empty last line is ignored by the first two, so "KEY a" followed by "KEY"
// gives a, while getProperties still counts it and raises 8306. An empty first line ends the first
// two with 8309.
INSTANTIATE_TEST_SUITE_P(
    Texts, LookupTest,
    ::testing::Values(
        LookupCase{"OneValue", "KEY a\n", {"a"}, 1, {"a"}, 0, "a", 0, {"a"}, 0, "a", 0},
        LookupCase{"TwoValuesOneOccurrence", "KEY a b\n", {"a", "b"}, 1, {}, 8308, "", 8308, {"a", "b"}, 0, "a b", 0},
        LookupCase{"TwoOccurrences", "KEY a\nKEY b\n", {"a", M, "b"}, 2, {"a", "b"}, 0, "", 8306, {}, 8306, "a", 0},
        LookupCase{"KeywordAlone", "KEY\n", {}, 1, {}, 8309, "", 8309, {}, 0, "", 8307},
        LookupCase{"EmptyFirstOccurrence", "KEY\nKEY x\n", {M, "x"}, 2, {}, 8309, "", 8309, {}, 8306, "", 8307},
        LookupCase{"EmptyLastOccurrence", "KEY a\nKEY\n", {"a", M}, 2, {"a"}, 0, "a", 0, {}, 8306, "a", 0},
        LookupCase{"ValueWithBlankQuotedInText",
                   "KEY \"x y\" z\n",
                   {"x y", "z"},
                   1,
                   {},
                   8308,
                   "",
                   8308,
                   {"x y", "z"},
                   0,
                   "\"x y\" z",
                   0}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// The values of every occurrence from one walk are what looking each
// occurrence up gives: an empty occurrence takes the parent's first one,
// and without a parent the list ends before it (that look-up raises).
struct EachOccurrenceCase {
    const char* name;
    std::string text;
    std::string parentText;  // no parent when empty
    bool keepCase;
    // Can have fewer entries than KEY has lines, because the walk ends before an empty occurrence
    // that no parent can fill.
    std::vector<std::vector<std::string>> occurrences;
};

void PrintTo(const EachOccurrenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class EachOccurrenceTest : public proftest::ProfileTest, public ::testing::WithParamInterface<EachOccurrenceCase> {};

// Stops at the first marker or at the end of the iterator, whichever comes first, so it gives one
// occurrence even if the iterator runs on into the next. The iterator is taken by value because
// next() moves it and the caller in the loop has a const one.
std::vector<std::string> untilMarker(QEL_Profile::ValueIterator values)
{
    std::vector<std::string> result;
    while (values.hasNext()) {
        const QEL_CString& value = values.next();
        if (QEL_Profile::isUndefinedValue(value)) {
            break;
        }
        result.push_back(str(value));
    }
    return result;
}

TEST_P(EachOccurrenceTest, GivesWhatEachLookUpGives)
{
    const EachOccurrenceCase& c = GetParam();
    QEL_Profile profile;
    if (!c.parentText.empty()) {
        // The unique_ptr holds the parent while its file is read, so it is freed if the parse
        // raises. Only then does release pass it on to the owning pointer that insertParent takes.
        auto parent = std::make_unique<QEL_Profile>();
        parseText(*parent, c.parentText, "parent.prf");
        profile.insertParent(QEL_OnlyPointer<QEL_Profile>(parent.release()), 0);
    }
    parseText(profile, c.text);
    std::vector<std::vector<std::string>> each;
    // The walk over all occurrences, whose result the loop further down has to reproduce with
    // single lookups.
    for (const QEL_Profile::ValueIterator& values : profile.getEachOccurrenceValues("KEY", c.keepCase)) {
        each.push_back(untilMarker(values));
    }
    EXPECT_EQ(each, c.occurrences);

    std::vector<std::vector<std::string>> one;
    // Falls back to the parent when the profile has no KEY of its own: in OnlyTheParentHoldsIt the
    // count has to be 3, or the single lookups would not match the walk.
    const int32_t count = profile.getOccurrenceCount("KEY");
    int32_t error = 0;
    // Stops at the first error, because the walk ends there as well. In "KEY a", "KEY", "KEY d"
    // without parent, index 1 raises and d is not reached by either way.
    for (int32_t i = 0; i < count && error == 0; ++i) {
        error = errorOf([&] { one.push_back(untilMarker(profile.getOccurrenceValues("KEY", c.keepCase, i))); });
    }
    EXPECT_EQ(one, each);
    // A list shorter than the count is right only if the next single lookup raised 8307. In that
    // example the count is 3 and the list has 1 entry. The cast avoids comparing signed with
    // unsigned.
    EXPECT_EQ(error, static_cast<int32_t>(each.size()) < count ? 8307 : 0);
}

// An empty line takes the parent's first occurrence, not the one at its own index: in
// EmptyLineTakesTheParentsFirst the second line becomes p q and not r. The same holds inside the
// parent, whose empty second line in OnlyTheParentHoldsIt gives p again.
INSTANTIATE_TEST_SUITE_P(
    Texts, EachOccurrenceTest,
    ::testing::Values(EachOccurrenceCase{"OneLine", "KEY a b\n", "", true, {{"a", "b"}}},
                      EachOccurrenceCase{"ThreeLines", "KEY a\nKEY b c\nKEY d\n", "", true, {{"a"}, {"b", "c"}, {"d"}}},
                      EachOccurrenceCase{"KeywordAlone", "KEY\n", "KEY p\n", true, {{"p"}}},
                      EachOccurrenceCase{"KeywordAloneWithoutParent", "KEY\n", "", true, {}},
                      EachOccurrenceCase{"EmptyLineTakesTheParentsFirst",
                                         "KEY a\nKEY\nKEY d\n",
                                         "KEY p q\nKEY r\n",
                                         true,
                                         {{"a"}, {"p", "q"}, {"d"}}},
                      EachOccurrenceCase{"EmptyLineWithoutParentEndsTheList", "KEY a\nKEY\nKEY d\n", "", true, {{"a"}}},
                      EachOccurrenceCase{"EmptyLastLine", "KEY a\nKEY\n", "KEY p\n", true, {{"a"}, {"p"}}},
                      EachOccurrenceCase{
                          "OnlyTheParentHoldsIt", "OTHER x\n", "KEY p\nKEY\nKEY r\n", true, {{"p"}, {"p"}, {"r"}}},
                      EachOccurrenceCase{"UpperCase", "KEY aB\nKEY c\n", "", false, {{"AB"}, {"C"}}}),
    [](const auto& info) { return std::string(info.param.name); });

class ProfileModelTest : public proftest::ProfileTest {};

TEST_F(ProfileModelTest, KeywordsAreStoredUpperCaseAndLookedUpExactly)
{
    QEL_Profile profile;
    profile.setParameter("Mixed_Key", values({"Value"}));
    EXPECT_TRUE(profile.hasProperty("MIXED_KEY"));
    EXPECT_FALSE(profile.hasProperty("mixed_key"));
    // The lookup does not convert the keyword it is given, so a lower-case one counts as not set
    // and ends with 8307.
    EXPECT_EQ(errorOf([&] { profile.getSingleProperty("mixed_key", true); }), 8307);
    // Only a lookup that asks for upper case changes the stored value.
    EXPECT_EQ(str(profile.getSingleProperty("MIXED_KEY", true)), "Value");
    // The order of these lookups matters. This one rewrites the stored value in place, so the
    // spelling Value can be seen only before it, and the lookup after it gets VALUE although it
    // asks for no change.
    EXPECT_EQ(str(profile.getSingleProperty("MIXED_KEY", false)), "VALUE");
    EXPECT_EQ(str(profile.getSingleProperty("MIXED_KEY", true)), "VALUE");
}

// A look-up in upper case scans each value of a long list once and
// remembers it; a value that changes after such a look-up, however it
// changes, is upper case again at the next one.
struct UpperAgainCase {
    const char* name;
    // Changes KEY (stored as longList({"a b", "c"}), upper-cased once).
    void (*change)(QEL_Profile& profile);
    std::vector<std::string> upper;  // KEY's values at the next upper-case look-up
};

void PrintTo(const UpperAgainCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpperAgainTest : public proftest::ProfileTest, public ::testing::WithParamInterface<UpperAgainCase> {};

// The head followed by enough values that the profile remembers the list,
// in lower case ("t0".."t9") or upper case.
std::vector<std::string> withTail(std::vector<std::string> head, bool upperCase)
{
    // Adds ten values, so a head of two makes a list of twelve. More than ten would leave the
    // digits.
    for (int i = 0; i < 10; ++i) {
        // The braces choose the constructor from a list of characters and give the two-character
        // text t0. Parentheses would choose count and character and give a long run of one digit.
        head.push_back(std::string{upperCase ? 'T' : 't', static_cast<char>('0' + i)});
    }
    return head;
}

// The list as a test stores it. upperList builds its counterpart from the same kind of head.
QEL_Profile::ValueList longList(const std::vector<std::string>& head)
{
    return values(withTail(head, false));
}

std::vector<std::string> upperList(const std::vector<std::string>& head)
{
    // Only the tail is turned to upper case here. The caller has to write the head in upper case
    // already.
    return withTail(head, true);
}

// Every stored value of the keyword, looked up in upper case.
std::vector<std::string> upperValues(QEL_Profile& profile, const char* keyword)
{
    QEL_Profile::ValueList list;
    // The iterator covers the stored list from end to end, markers included, so after an added
    // occurrence the result has the marker between the old values and the new one.
    QEL_Profile::ValueIterator values = profile.getValueIterator(keyword, false);
    while (values.hasNext()) {
        list.push_back(values.next());
    }
    return strs(list);
}

TEST_P(UpperAgainTest, ChangedValueIsUpperCaseAtTheNextLookUp)
{
    const UpperAgainCase& c = GetParam();
    QEL_Profile profile;
    profile.setParameter("KEY", longList({"a b", "c"}));
    // This first lookup makes the profile remember the list as already converted. Without it the
    // change below would meet a list that had never been scanned, and the test would prove
    // nothing.
    EXPECT_EQ(upperValues(profile, "KEY"), upperList({"A B", "C"}));
    c.change(profile);
    EXPECT_EQ(upperValues(profile, "KEY"), c.upper);
    // Twice, so that what the first look-up remembered is checked too.
    EXPECT_EQ(upperValues(profile, "KEY"), c.upper);
}

// Appends what a further one-value occurrence adds to a stored list: the marker, then the value.
std::vector<std::string> withOccurrence(std::vector<std::string> list, const std::string& value)
{
    list.push_back(M);
    list.push_back(value);
    return list;
}

// The first group of changes writes through the reference that next() returns, so no method of the
// profile is told of them. The others go through the profile's own methods or its assignment, and
// mostly bring in lower-case values that a stale memory of the list would leave as they are.
INSTANTIATE_TEST_SUITE_P(
    Changes, UpperAgainTest,
    ::testing::Values(
        UpperAgainCase{"NothingChanged", [](QEL_Profile&) {}, upperList({"A B", "C"})},
        UpperAgainCase{"WrittenThroughTheLookUp",
                       [](QEL_Profile& p) { p.getValueIterator("KEY", true).next() = cstr("x"); },
                       upperList({"X", "C"})},
        UpperAgainCase{"OneCharacterWrittenThroughTheLookUp",
                       [](QEL_Profile& p) { p.getValueIterator("KEY", true).next()[0] = 'z'; },
                       upperList({"Z B", "C"})},
        UpperAgainCase{"SameLengthWrittenThroughTheLookUp",
                       [](QEL_Profile& p) {
                           // Replaces C by d, which has the same length, in a list whose size
                           // stays the same. A comparison of lengths or counts would not notice
                           // the change.
                           QEL_Profile::ValueIterator it = p.getValueIterator("KEY", true);
                           it.next();
                           it.next() = cstr("d");
                       },
                       upperList({"A B", "D"})},
        UpperAgainCase{"Replaced",
                       [](QEL_Profile& p) {
                           // The new list has twelve values like the old one, so its size does not
                           // give the change away.
                           p.replaceParameter("KEY", longList({"e f", "g"}));
                       },
                       upperList({"E F", "G"})},
        UpperAgainCase{"ReplacedByAShortList", [](QEL_Profile& p) { p.replaceParameter("KEY", values({"h"})); }, {"H"}},
        UpperAgainCase{"OccurrenceAdded", [](QEL_Profile& p) { p.setParameter("KEY", values({"i"})); },
                       withOccurrence(upperList({"A B", "C"}), "I")},
        UpperAgainCase{"OccurrenceReplaced", [](QEL_Profile& p) { p.replaceOccurrence("KEY", 0, longList({"j"})); },
                       upperList({"J"})},
        UpperAgainCase{"RemovedAndSetAgain",
                       [](QEL_Profile& p) {
                           // Removing the keyword must also drop what was remembered about it,
                           // because the list set next has the same name and the same number of
                           // values.
                           p.removeProperty("KEY", true);
                           p.setParameter("KEY", longList({"k", "l"}));
                       },
                       upperList({"K", "L"})},
        UpperAgainCase{"AssignedFromAnotherProfile",
                       [](QEL_Profile& p) {
                           // The source goes away at the end of the lambda, so the assignment has
                           // to copy the values. They were never looked up in upper case there and
                           // arrive in lower case.
                           QEL_Profile other;
                           other.setParameter("KEY", longList({"m", "n"}));
                           p = other;
                       },
                       upperList({"M", "N"})}),
    [](const ::testing::TestParamInfo<UpperAgainCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileModelTest, CopyOfAProfileUpperCasesItsOwnValues)
{
    QEL_Profile profile;
    profile.setParameter("KEY", longList({"a"}));
    EXPECT_EQ(upperValues(profile, "KEY"), upperList({"A"}));
    // Copied after the upper-case lookup, so whatever the original remembers at that point is
    // there to be copied too.
    QEL_Profile copy(profile);
    // Writes into the copy behind its back. The copy must notice this by itself, and the original
    // must keep its A.
    copy.getValueIterator("KEY", true).next() = cstr("b");
    EXPECT_EQ(upperValues(copy, "KEY"), upperList({"B"}));
    EXPECT_EQ(upperValues(profile, "KEY"), upperList({"A"}));
}

TEST_F(ProfileModelTest, OccurrenceValuesAndCounts)
{
    QEL_Profile profile;
    parseText(profile, "KEY a b\nKEY\nKEY c\n");
    // The empty line in the middle counts as an occurrence. A keyword that is not set has none and
    // raises no error.
    EXPECT_EQ(profile.getOccurrenceCount("KEY"), 3);
    EXPECT_EQ(profile.getOccurrenceCount("NONE"), 0);
    EXPECT_EQ(profile.getValueCount("KEY", true, 0), 2);
    EXPECT_EQ(profile.getValueCount("KEY", true, 2), 1);
    // Asks whether the occurrence has a value of its own. For the empty one and for an index past
    // the end the answer is false, where getOccurrenceValues raises for both.
    EXPECT_TRUE(profile.hasOccurrenceValue("KEY", 0));
    EXPECT_FALSE(profile.hasOccurrenceValue("KEY", 1));
    EXPECT_TRUE(profile.hasOccurrenceValue("KEY", 2));
    EXPECT_FALSE(profile.hasOccurrenceValue("KEY", 3));
    EXPECT_EQ(str(profile.getValueString("KEY", 2, nullptr)), "c");
    // An empty occurrence without parent, and one beyond the last.
    EXPECT_EQ(errorOf([&] { profile.getOccurrenceValues("KEY", true, 1); }), 8307);
    // The numbers keep the two failures apart: 8307 for an occurrence that exists but has no value
    // anywhere, 9201 for an index that does not exist.
    EXPECT_EQ(errorOf([&] { profile.getOccurrenceValues("KEY", true, 3); }), 9201);
}

TEST_F(ProfileModelTest, EmptyOccurrenceFallsBackToParent)
{
    QEL_Profile profile;
    parseText(profile, "KEY\n");
    auto parent = new QEL_Profile();
    parent->setParameter("KEY", values({"inherited", "two"}));
    parent->setParameter("ONLY_PARENT", values({"p"}));
    // The profile owns the parent from here on, so the values are put into it first and the test
    // does not delete it.
    profile.insertParent(QEL_OnlyPointer<QEL_Profile>(parent), 0);
    // KEY is set in the child but empty, and that is enough for the parent's first occurrence to
    // be used.
    EXPECT_EQ(str(profile.getValueString("KEY", 0, nullptr)), "inherited two");
    EXPECT_TRUE(profile.hasProperty("ONLY_PARENT"));
    // Looks at the profile's own list only, unlike hasProperty above, so a caller can tell an
    // inherited value from one set here.
    EXPECT_FALSE(profile.hasOccurrenceValue("ONLY_PARENT", 0));
    EXPECT_EQ(str(profile.getSingleProperty("ONLY_PARENT", true)), "p");
}

struct ChangeCase {
    const char* name;
    std::string text;
    std::function<void(QEL_Profile&)> change;
    std::vector<std::string> stored;  // KEY afterwards; {"<absent>"} when gone
    // When this is not 0, the stored list is expected to be the one from the text: a change that
    // raises leaves KEY as it was.
    int32_t error;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChangeTest : public proftest::ProfileTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeTest, ChangesOccurrences)
{
    const ChangeCase& c = GetParam();
    QEL_Profile profile;
    parseText(profile, c.text);
    EXPECT_EQ(errorOf([&] { c.change(profile); }), c.error);
    // Uses find because some changes remove the keyword, and at() would then raise instead of
    // letting the case expect <absent>.
    auto found = profile.getValues().find("KEY");
    EXPECT_EQ(found == profile.getValues().end() ? std::vector<std::string>{"<absent>"} : strs(found->second),
              c.stored);
}

// Replacing touches one section between markers: a, marker, b c, marker, d with index 1 set to x
// gives a, marker, x, marker, d. On a keyword that is not set index 0 creates it, while index 1
// raises 9201 and must not leave an empty entry behind.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeTest,
    ::testing::Values(
        ChangeCase{"ReplaceParameterLeavesOneOccurrence",
                   "KEY a\nKEY b\n",
                   [](QEL_Profile& p) {
                       // The keyword is given in lower case on purpose: methods that change a
                       // profile convert it, though lookups do not.
                       p.replaceParameter("key", values({"x", "y"}));
                   },
                   {"x", "y"},
                   0},
        ChangeCase{"ReplaceMiddleOccurrence",
                   "KEY a\nKEY b c\nKEY d\n",
                   [](QEL_Profile& p) { p.replaceOccurrence("KEY", 1, values({"x"})); },
                   {"a", M, "x", M, "d"},
                   0},
        ChangeCase{"ReplaceEmptyOccurrence",
                   "KEY a\nKEY\n",
                   [](QEL_Profile& p) { p.replaceOccurrence("KEY", 1, values({"x"})); },
                   {"a", M, "x"},
                   0},
        ChangeCase{"ReplaceOccurrenceBeyondList",
                   "KEY a\n",
                   [](QEL_Profile& p) { p.replaceOccurrence("KEY", 2, values({"x"})); },
                   {"a"},
                   9201},
        ChangeCase{"ReplaceOccurrenceOfAbsentKeyword",
                   "OTHER 1\n",
                   [](QEL_Profile& p) { p.replaceOccurrence("KEY", 0, values({"x"})); },
                   {"x"},
                   0},
        ChangeCase{"ReplaceLaterOccurrenceOfAbsentKeyword",
                   "OTHER 1\n",
                   [](QEL_Profile& p) { p.replaceOccurrence("KEY", 1, values({"x"})); },
                   {"<absent>"},
                   9201},
        ChangeCase{"RemoveFirstOccurrence",
                   "KEY a b\nKEY c\n",
                   [](QEL_Profile& p) {
                       // The removed values come back without a marker, and the marker next to
                       // them goes as well: a, b, marker, c leaves c alone, with no empty
                       // occurrence in front.
                       EXPECT_EQ(strs(p.removeOccurrence("KEY", 0)), (std::vector<std::string>{"a", "b"}));
                   },
                   {"c"},
                   0},
        ChangeCase{"RemoveLastOccurrence",
                   "KEY a\nKEY b c\n",
                   [](QEL_Profile& p) {
                       // For the last occurrence it is the marker before it that has to go. If it
                       // stayed, a would be followed by an empty occurrence.
                       EXPECT_EQ(strs(p.removeOccurrence("KEY", 1)), (std::vector<std::string>{"b", "c"}));
                   },
                   {"a"},
                   0},
        ChangeCase{"RemoveOnlyOccurrenceRemovesKeyword",
                   "KEY a\n",
                   [](QEL_Profile& p) { p.removeOccurrence("KEY", 0); },
                   {"<absent>"},
                   0},
        ChangeCase{
            "RemoveOccurrenceBeyondList", "KEY a\n", [](QEL_Profile& p) { p.removeOccurrence("KEY", 1); }, {"a"}, 9201},
        ChangeCase{
            "RemoveProperty", "KEY a\nKEY b\n", [](QEL_Profile& p) { p.removeProperty("KEY", true); }, {"<absent>"}, 0},
        ChangeCase{
            "AddValueAddsOccurrence", "KEY a\n", [](QEL_Profile& p) { p.addValue("KEY", "b"); }, {"a", M, "b"}, 0},
        ChangeCase{"SetValueReplaces", "KEY a\nKEY b\n", [](QEL_Profile& p) { p.setValue("KEY", "c"); }, {"c"}, 0}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileModelTest, RemovedOccurrenceTakesItsPlaceAlong)
{
    QEL_Profile profile;
    parseText(profile, "KEY a\nKEY b\nKEY c\n");
    // Places are held per occurrence and must move up together with the values. The three lines
    // have places 1, 2 and 3, so after this index 1 has to report 3. A place left behind would
    // report 2.
    profile.removeOccurrence("KEY", 1);
    EXPECT_EQ(profile.getSourcePosition("KEY", 0).mLine, 1);
    EXPECT_EQ(profile.getSourcePosition("KEY", 1).mLine, 3);
}

TEST_F(ProfileModelTest, RemovePropertyReachesAncestorsUnlessThisOnly)
{
    // Builds a new chain for each half of the test, because removing with false also changes the
    // parent. The child's c hides the parent's p as long as it is set.
    auto makeChain = [] {
        auto child = std::make_unique<QEL_Profile>();
        auto parent = new QEL_Profile();
        parent->addValue("KEY", "p");
        child->addValue("KEY", "c");
        child->insertParent(QEL_OnlyPointer<QEL_Profile>(parent), 0);
        return child;
    };
    auto onlyHere = makeChain();
    onlyHere->removeProperty("KEY", true);
    // With true only the child's own entry is gone, so the parent's value comes to light again.
    EXPECT_EQ(str(onlyHere->getSingleProperty("KEY", true)), "p");
    auto everywhere = makeChain();
    // With false the parent's entry is removed too. Otherwise hasProperty would still find the
    // keyword there.
    everywhere->removeProperty("KEY", false);
    EXPECT_FALSE(everywhere->hasProperty("KEY"));
}

// ---- numbers, paths and commands -----------------------------------------------

struct IntCase {
    const char* name;
    std::string value;
    // The value after clamping to 0 to 10, the range used for all cases. It is not looked at when
    // an error is expected.
    int64_t result;
    int32_t error;
    bool warned;
};

void PrintTo(const IntCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntValueTest : public proftest::ProfileTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IntValueTest, ReadsAndClampsNumbers)
{
    const IntCase& c = GetParam();
    QEL_Profile profile;
    profile.setParameter("NUM", values({c.value}));
    // Lies outside the range, so it cannot pass for a number the lookup returned.
    int64_t result = -999;
    EXPECT_EQ(errorOf([&] { result = profile.getIntValue("NUM", 0, 10); }), c.error);
    if (c.error == 0) {
        EXPECT_EQ(result, c.result);
    }
    // Ends the test if the number of warnings is wrong, since the next step reads the first one.
    // It also makes an unexpected warning fail the cases that should be silent.
    ASSERT_EQ(mpLog->mWarnings.size(), c.warned ? 1u : 0u);
    if (c.warned) {
        // The warning names the limit that is used, not the value that was given: -5 is reported
        // with 0 and 50 with 10.
        EXPECT_EQ(mpLog->mWarnings[0],
                  "VQM1003W: The value of NUM is outside the range 0 to 10; " + std::to_string(c.result) + " is used.");
    }
}

// A number too large for int64_t is still clamped with a warning as long as its digits fit 64
// unsigned bits: 9223372036854775808 gives 10, and -18446744073709551615 gives 0.
// 99999999999999999999 is beyond that and is refused with 8368, like text that is no number. -0 is
// plain 0 and lies in range.
INSTANTIATE_TEST_SUITE_P(
    Values, IntValueTest,
    ::testing::Values(IntCase{"InRange", "7", 7, 0, false}, IntCase{"Bounds", "10", 10, 0, false},
                      IntCase{"BelowMinimum", "-5", 0, 0, true}, IntCase{"AboveMaximum", "50", 10, 0, true},
                      IntCase{"LettersAfterDigits", "12x", 0, 8368, false}, IntCase{"NoDigits", "abc", 0, 8368, false},
                      IntCase{"BlankInside", "1 2", 0, 8368, false},
                      IntCase{"BeyondSixtyFourBits", "99999999999999999999", 0, 8368, false},
                      IntCase{"LoneMinus", "-", 0, 8368, false}, IntCase{"MinusZero", "-0", 0, 0, false},
                      IntCase{"TwoToTheSixtyThreeIsAboveMaximum", "9223372036854775808", 10, 0, true},
                      IntCase{"LargestUnsignedIsAboveMaximum", "18446744073709551615", 10, 0, true},
                      IntCase{"LargestSigned", "9223372036854775807", 10, 0, true},
                      IntCase{"HugeNegativeIsBelowMinimum", "-18446744073709551615", 0, 0, true},
                      IntCase{"SmallestSigned", "-9223372036854775808", 0, 0, true}),
    [](const ::testing::TestParamInfo<IntCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileModelTest, IntPropertyDefaultWhenUnsetOrEmpty)
{
    QEL_Profile profile;
    parseText(profile, "EMPTY\nSET 4\nTWICE 1\nTWICE 2\n");
    EXPECT_EQ(profile.getIntProperty("UNSET", 0, 10, 3), 3);
    // A keyword without a value counts as not set here and gives the default, where
    // getSingleProperty would raise.
    EXPECT_EQ(profile.getIntProperty("EMPTY", 0, 10, 3), 3);
    EXPECT_EQ(profile.getIntProperty("SET", 0, 10, 3), 4);
    // The default stands in for a missing value only. Two values on two lines remain an error, so
    // that neither is chosen silently.
    EXPECT_EQ(errorOf([&] { profile.getIntProperty("TWICE", 0, 10, 3); }), 8306);
}

struct PathCase {
    const char* name;
    std::string value;  // "$D" stands for the test directory
    // As the cases use it: 1 wants a file, 2 a directory and 3 accepts either. The error text says
    // file, directory or path accordingly.
    int32_t fileKind;
    // As the cases use it: 0 tests nothing on disk, 1 wants the path itself to exist, and 2 wants
    // the directory that is to hold it.
    int32_t check;
    std::string result;
    int32_t error;
    // Only a part of the message, with $D replaced before the comparison.
    std::string errorFragment;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

class PathValueTest : public proftest::ProfileTest, public ::testing::WithParamInterface<PathCase> {};

std::string expand(std::string text, const std::string& directory)
{
    // Each search starts at the front of the text again, so the directory name must not contain $D
    // itself.
    for (size_t at = text.find("$D"); at != std::string::npos; at = text.find("$D")) {
        text.replace(at, 2, directory);
    }
    return text;
}

TEST_P(PathValueTest, ReadsAbsolutePathsAndTestsThem)
{
    const PathCase& c = GetParam();
    // Has to exist before the lookup: some cases need a file that is there, and FileIsNoDirectory
    // needs one that is no directory.
    writeFile("file.txt", "x");
    QEL_Profile profile;
    profile.setParameter("PATH", values({expand(c.value, mDirectory)}));
    std::string result;
    try {
        // The last two arguments are a placeholder and its replacement, so new-%BID.trc becomes
        // new-B123.trc. The path is returned with the replacement made.
        result = str(profile.getPathValue("PATH", c.fileKind, c.check, "%BID", "B123"));
        // Reached only when nothing was raised, so a case that expects an error fails here. The
        // handler fails the opposite case, because its number is compared with 0.
        EXPECT_EQ(c.error, 0);
        EXPECT_EQ(result, expand(c.result, mDirectory));
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), c.error);
        EXPECT_NE(proftest::messageText(e).find(expand(c.errorFragment, mDirectory)), std::string::npos)
            << proftest::messageText(e);
    }
}

// Normalised goes through a directory sub that the test does not create, so . and .. must be
// resolved in the text before the disk is asked. DirectoryOfNewFileExists passes although the file
// itself is missing, since check 2 looks only at its directory.
INSTANTIATE_TEST_SUITE_P(
    Values, PathValueTest,
    ::testing::Values(PathCase{"ExistingFile", "$D/file.txt", 1, 1, "$D/file.txt", 0, ""},
                      PathCase{"Normalised", "$D/./sub/../file.txt", 1, 1, "$D/file.txt", 0, ""},
                      PathCase{"RootIsAbsolute", "/", 2, 1, "/", 0, ""},
                      PathCase{"Relative", "relative/file", 1, 0, "", 8332, "keyword PATH needs an absolute path"},
                      PathCase{"MissingFile", "$D/none.txt", 1, 1, "", 8345,
                               "The file $D/none.txt named by the keyword PATH"},
                      PathCase{"FileIsNoDirectory", "$D/file.txt", 2, 1, "", 8345, "The directory $D/file.txt named"},
                      PathCase{"MissingEither", "$D/none", 3, 1, "", 8345, "The path $D/none named"},
                      PathCase{"DirectoryOfNewFileExists", "$D/new-%BID.trc", 1, 2, "$D/new-B123.trc", 0, ""},
                      PathCase{"DirectoryOfNewFileMissing", "$D/no/new.trc", 1, 2, "", 8312,
                               "The directory $D/no of $D/no/new.trc (keyword PATH) does not exist."},
                      PathCase{"NoCheck", "$D/none/at/all", 1, 0, "$D/none/at/all", 0, ""}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileModelTest, CommandValueNamesAnExistingProgram)
{
    QEL_Profile profile;
    parseText(profile, "GOOD /bin/sh -c \"echo x\"\nBAD /no/such/program arg\nEMPTY\n");
    // The values are joined by blanks without restoring the quotes, so "echo x" comes back as two
    // bare words. getValueString would have quoted it again.
    EXPECT_EQ(str(profile.getCommandValue("GOOD")), "/bin/sh -c echo x");
    try {
        profile.getCommandValue("BAD");
        ADD_FAILURE() << "accepted";
    } catch (const QEL_Exception& e) {
        // The test for existence concerns the first value, the program. Its argument appears
        // neither in the check nor in the message.
        EXPECT_EQ(proftest::messageText(e),
                  "VQM8345E: The file /no/such/program named by the keyword BAD does not exist.");
    }
    // A command cannot be empty, so a keyword without values raises 8309.
    EXPECT_EQ(errorOf([&] { profile.getCommandValue("EMPTY"); }), 8309);
}

TEST_F(ProfileModelTest, WithdrawnKeyword)
{
    QEL_Profile profile;
    profile.addValue("OLD_KEY", "1");
    // The error depends on the keyword being set. Asking about one that the profile does not
    // contain, as in the next check, passes without effect.
    EXPECT_EQ(errorOf([&] { profile.checkNotSupportedAnymore("OLD_KEY"); }), 6623);
    EXPECT_EQ(errorOf([&] { profile.checkNotSupportedAnymore("NEW_KEY"); }), 0);
}

// ---- parents -------------------------------------------------------------------

TEST_F(ProfileModelTest, InsertParentModes)
{
    // Gives the section and the value NAME the same text, so that a chain can be read as a list of
    // names. The caller has to put the plain pointer into an owning one.
    auto named = [](const char* name) {
        auto profile = new QEL_Profile(0, QEL_CString(name));
        profile->addValue("NAME", name);
        return profile;
    };
    // Lists the ancestors from the nearest to the farthest and leaves out the profile itself.
    // hasParent is asked before each step because getParent raises 9203 at the end of the chain.
    auto chain = [](QEL_Profile& profile) {
        std::vector<std::string> names;
        for (QEL_Profile* p = &profile; p->hasParent();) {
            p = &p->getParent();
            names.push_back(str(p->getSingleProperty("NAME", true)));
        }
        return names;
    };
    QEL_Profile profile;
    profile.insertParent(QEL_OnlyPointer<QEL_Profile>(named("q")), 0);
    // Mode 1: p goes in front, q behind p's own last ancestor r.
    QEL_Profile* p = named("p");
    // p must have its own parent before it is inserted, since mode 1 hangs the old chain behind
    // the last ancestor it finds.
    p->insertParent(QEL_OnlyPointer<QEL_Profile>(named("r")), 0);
    profile.insertParent(QEL_OnlyPointer<QEL_Profile>(p), 1);
    // Before the call the profile had q, and p had r. Putting q directly behind p would have lost
    // r, and hanging p behind q would have changed which value is found first.
    EXPECT_EQ(chain(profile), (std::vector<std::string>{"p", "r", "q"}));
    // An empty pointer in mode 1 adds nothing and keeps the chain, whereas in mode 0, further
    // down, it removes the parent.
    profile.insertParent(QEL_OnlyPointer<QEL_Profile>(), 1);
    EXPECT_EQ(chain(profile), (std::vector<std::string>{"p", "r", "q"}));
    // Any other mode replaces the chain.
    profile.insertParent(QEL_OnlyPointer<QEL_Profile>(named("s")), 0);
    EXPECT_EQ(chain(profile), (std::vector<std::string>{"s"}));
    profile.insertParent(QEL_OnlyPointer<QEL_Profile>(), 0);
    EXPECT_FALSE(profile.hasParent());
    EXPECT_EQ(errorOf([&] { profile.getParent(); }), 9203);
}

TEST_F(ProfileModelTest, NamesFallBackToParentAndCopiesOwnTheirParent)
{
    QEL_Profile child;
    auto parent = new QEL_Profile(0, "DEVICE_CLASS");
    parent->setInstanceName("STANDARD");
    parent->addValue("KEY", "v");
    child.insertParent(QEL_OnlyPointer<QEL_Profile>(parent), 0);
    // A name that was not set is taken from the parent. Setting one, as done for the section
    // below, hides the inherited name.
    EXPECT_EQ(str(child.getSectionName()), "DEVICE_CLASS");
    EXPECT_EQ(str(child.getInstanceName()), "STANDARD");
    child.setSectionName("OWN");
    EXPECT_EQ(str(child.getSectionName()), "OWN");

    QEL_Profile copy(child);
    // The copy must have a parent of its own. If both shared one, this change would show in child
    // as well, and both would claim to own it.
    copy.getParent().setValue("KEY", "changed");
    EXPECT_EQ(str(child.getSingleProperty("KEY", true)), "v");
    QEL_Profile assigned;
    assigned = child;
    // Assigning to itself must leave values and parent intact. An assignment that dropped its old
    // content before copying would lose both.
    assigned = assigned;
    EXPECT_TRUE(assigned.equals(child));
    // Equal content at different addresses shows that the parent was copied and not shared.
    EXPECT_NE(&assigned.getParent(), &child.getParent());
}

// ---- descriptors -----------------------------------------------------------------

TEST(ParameterDescriptorTest, OptionsFromTextAndList)
{
    cattest::openCatalogue();
    // The options are divided by |, and empty parts are dropped, so the doubled and the trailing
    // bar add no empty option.
    QEL_Profile::ParameterDescriptor split("TRACE", 3, "YES||NO|", 1);
    EXPECT_EQ(strs(split.getAllowedValues()), (std::vector<std::string>{"YES", "NO"}));
    EXPECT_TRUE(QEL_Profile::ParameterDescriptor("K", 0, "", 1).getAllowedValues().empty());
    // The null pointer at the end tells the constructor where the array stops, since no length is
    // passed.
    const char* const words[] = {"NO_CHECK", "WARN", "ERROR", nullptr};
    QEL_Profile::ParameterDescriptor listed("NEGATIVE_LIST", 4, words, -1);
    EXPECT_EQ(strs(listed.getAllowedValues()), (std::vector<std::string>{"NO_CHECK", "WARN", "ERROR"}));
    EXPECT_EQ(listed.getOccurrenceLimit(), -1);

    listed.disableValue("WARN");
    // A disabled option disappears from the allowed values but stays in the list of options, so
    // the index of ERROR does not change.
    EXPECT_EQ(strs(listed.getAllowedValues()), (std::vector<std::string>{"NO_CHECK", "ERROR"}));
    EXPECT_FALSE(listed.isAllowedValue("WARN"));
    EXPECT_EQ(listed.indexOfValue("WARN"), 1);  // disabled options keep their place
    // A disabled text is appended again as an enabled option.
    listed.addAllowedValue("WARN");
    listed.addAllowedValue("ERROR");
    // The list is now NO_CHECK, the disabled WARN, ERROR and the new WARN, which makes 4. ERROR
    // was already enabled, so adding it changed nothing.
    EXPECT_EQ(listed.getOptions().size(), 4u);
    listed.enableValue("WARN");
    EXPECT_EQ(str(listed.getOption(3)), "WARN");
    EXPECT_EQ(errorOf([&] { listed.indexOfValue("MISSING"); }), 9201);
    // The indexes run from 0 to 3, so 4 is the first one beyond the list.
    EXPECT_EQ(errorOf([&] { listed.getOption(4); }), 9201);
}

TEST_F(ProfileModelTest, DescriptorLookupHasNoParentFallback)
{
    proftest::TestSection section;
    EXPECT_EQ(section.getParameterDescriptor("TRACE").getValueType(), 3);
    QEL_Profile child;
    // The parent has a descriptor for TRACE, so the error below shows that the parents are not
    // searched. Values are inherited, descriptors are not.
    child.insertParent(QEL_OnlyPointer<QEL_Profile>(new proftest::TestSection()), 0);
    try {
        child.getParameterDescriptor("TRACE");
        ADD_FAILURE() << "found";
    } catch (const QEL_ResourceNotAvailableException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9203);
    }
}

// ---- section keys and class tests ------------------------------------------------

TEST(SectionKeyTest, MakeSplitAndCut)
{
    cattest::openCatalogue();
    EXPECT_EQ(str(QEL_Profile::makeSectionKey("DEVICE_CLASS", "STANDARD")), "DEVICE_CLASS:STANDARD");
    // Without an instance there is no colon, so the key is the bare type. A missing type is an
    // error, because the key would then name no section.
    EXPECT_EQ(str(QEL_Profile::makeSectionKey("GLOBAL", "")), "GLOBAL");
    EXPECT_EQ(errorOf([] { QEL_Profile::makeSectionKey("", "X"); }), 9201);
    struct Split {
        const char* key;
        const char* type;
        const char* instance;
        // What is left after the type prefix is cut off.
        const char* cut;
    };
    // Only the first colon divides, so A:B:C has the instance B:C. A key without colon is all type
    // and has an empty instance, yet cutting the prefix leaves it as it is, because there is no
    // prefix to cut.
    for (const Split& s : {Split{"A:B", "A", "B", "B"}, Split{"A", "A", "", "A"}, Split{"A:B:C", "A", "B:C", "B:C"},
                           Split{":B", "", "B", "B"}}) {
        QEL_CString type;
        QEL_CString instance;
        QEL_Profile::splitSectionKey(s.key, type, instance);
        EXPECT_EQ(str(type), s.type) << s.key;
        EXPECT_EQ(str(instance), s.instance) << s.key;
        // A fresh copy, because the prefix is cut off in place.
        QEL_CString key(s.key);
        QEL_Profile::removeSectionTypePrefix(key);
        EXPECT_EQ(str(key), s.cut) << s.key;
    }
}

TEST(ProfileClassTest, CastsTestTheClass)
{
    cattest::openCatalogue();
    QEL_Number number(int32_t(1));
    try {
        QEL_Profile::assertClass(&number);
        ADD_FAILURE() << "accepted";
    } catch (const QEL_IllegalParameterException& e) {
        // The parameter name carries the class that was found and the value carries the class that
        // was wanted, so the two must not be mixed up when a message is built from them.
        EXPECT_EQ(str(e.getParameterName()), "QEL_Number");
        EXPECT_EQ(str(e.getParameterValue()), "QEL_Profile");
    }
    proftest::TestSection section;
    EXPECT_EQ(QEL_Profile::assertClass(&section), &section);
    // An empty pointer passes through the cast and stays empty. The class test of the descriptor
    // at the end of this test treats null as an error, 9203.
    EXPECT_EQ(QEL_Profile::castToProfile(QEL_OnlyPointer<QEL_Serializable>()).get(), nullptr);
    QEL_OnlyPointer<QEL_Profile> moved =
        QEL_Profile::castToProfile(QEL_OnlyPointer<QEL_Serializable>(new proftest::TestSection()));
    // The pointer type is now the base class, but the object is still the derived one: the cast
    // moves ownership and does not copy a part of it.
    EXPECT_TRUE(moved->isInstanceOf(proftest::TestSection::kName));
    EXPECT_EQ(errorOf([&] { QEL_Profile::ParameterDescriptor::assertClass(&number); }), 9206);
    EXPECT_EQ(errorOf([&] { QEL_Profile::ParameterDescriptor::assertClass(nullptr); }), 9203);
}

// ---- section keyword tables ------------------------------------------------------

// The profiles of one section class share its keyword table; a change to the
// descriptors of one of them must stay its own.
struct SectionTableCase {
    const char* name;
    // A function and not a finished object, because the test needs a second profile that is built
    // after the first one was changed.
    std::function<std::unique_ptr<QEL_Profile>()> make;
    const char* keyword;
};

void PrintTo(const SectionTableCase& c, std::ostream* os)
{
    *os << c.name;
}

class SectionTableTest : public proftest::ProfileTest, public ::testing::WithParamInterface<SectionTableCase> {
protected:
    void SetUp() override
    {
        // The override hides the setup of the base fixture, so it has to be called here.
        proftest::ProfileTest::SetUp();
        // The global section's defaults name the program's folder.
        cattest::giveArguments("test_common");
    }
};

// Limit, allowed values and table size as a profile reads them.
std::string tableOf(const QEL_Profile& profile, const char* keyword)
{
    const QEL_Profile::DescriptorMap& table = profile.getParameterDescriptors();
    std::string text = std::to_string(table.size());
    const auto found = table.find(keyword);
    // A keyword without descriptor gives the table size and none, so a profile whose table lacks
    // it can be compared before and after in the same way.
    if (found == table.end()) {
        return text + " none";
    }
    text += " " + std::to_string(found->second.getOccurrenceLimit());
    for (const std::string& value : strs(found->second.getAllowedValues())) {
        text += " " + value;
    }
    // Names the added keyword as well, so a copy that took over the new entry cannot be mistaken
    // for one that merely has a table of the same size.
    return text + (table.count("ADDED_KEYWORD") != 0 ? " +added" : "");
}

TEST_P(SectionTableTest, AChangedDescriptorStaysInItsProfile)
{
    const SectionTableCase& c = GetParam();
    std::unique_ptr<QEL_Profile> changed = c.make();
    const std::string original = tableOf(*changed, c.keyword);
    // Made before the change, while the table may still be shared. The change must not reach it.
    QEL_OnlyPointer<QEL_Profile> copyBefore(changed->clone());

    // The index operator creates an entry when the keyword has none, so the steps below work for
    // any table.
    QEL_Profile::ParameterDescriptor& descriptor = changed->getParameterDescriptors()[c.keyword];
    // Counts from the present limit, so the result differs from it whatever the section's own
    // limit is.
    descriptor.setOccurrenceLimit(descriptor.getOccurrenceLimit() + 5);
    descriptor.addAllowedValue("CHANGED_VALUE");
    changed->getParameterDescriptors().insert_or_assign("ADDED_KEYWORD", QEL_Profile::ParameterDescriptor());
    const std::string altered = tableOf(*changed, c.keyword);
    // Ends the test if the description did not change, because the comparisons below could then
    // pass without showing anything.
    ASSERT_NE(altered, original);
    QEL_OnlyPointer<QEL_Profile> copyAfter(changed->clone());
    // Built after the change: if that had been written into the table common to the class, the new
    // profile would show it.
    std::unique_ptr<QEL_Profile> fresh = c.make();

    EXPECT_EQ(tableOf(*copyBefore, c.keyword), original);
    EXPECT_EQ(tableOf(*fresh, c.keyword), original);
    // A clone takes the changed table along. It must not fall back to the one of the class.
    EXPECT_EQ(tableOf(*copyAfter, c.keyword), altered);
    // And back: a change in the copy leaves the profile it came from alone.
    copyAfter->getParameterDescriptors().erase("ADDED_KEYWORD");
    EXPECT_EQ(tableOf(*changed, c.keyword), altered);
    // A new option is appended, so it is found at the last index, the number of options less one.
    EXPECT_EQ(str(changed->getParameterDescriptor(c.keyword).getOption(
                  static_cast<int32_t>(changed->getParameterDescriptor(c.keyword).getOptions().size()) - 1)),
              "CHANGED_VALUE");
}

INSTANTIATE_TEST_SUITE_P(
    Sections, SectionTableTest,
    ::testing::Values(
        SectionTableCase{"Client", [] { return std::make_unique<QEL_VexpointProfileClient>(1, -1); }, "MAX_VERSIONS"},
        SectionTableCase{"Global", [] { return std::make_unique<QEL_VexpointProfileGlobal>(); }, "TRACE"},
        SectionTableCase{
            "Trevle", [] { return std::make_unique<QEL_TrevleProfile>(QEL_TrevleProfile::FILE_MODE, QEL_CString()); },
            "TRACEFILE"},
        SectionTableCase{"Server", [] { return std::make_unique<QEL_TrevleServerProfile>(); }, "SERVER"},
        SectionTableCase{"Base", [] { return std::make_unique<QEL_Profile>(0, QEL_CString("BASE")); }, "KEY"}),
    [](const ::testing::TestParamInfo<SectionTableCase>& info) { return std::string(info.param.name); });

// ---- serialised form --------------------------------------------------------------

TEST_F(ProfileModelTest, SerialisedProfileReadsBackEqual)
{
    proftest::TestSection profile;
    // The second MAX_VERSIONS line has no value, so the stream has to carry two markers in a row.
    parseText(profile, "NAME x\nMAX_VERSIONS 2\nMAX_VERSIONS\nMAX_VERSIONS ADAPTIVE \"a b\"\n");
    profile.setInstanceName("ONE");
    auto parent = new QEL_Profile(0, "PARENT");
    parent->addValue("P", "1");
    profile.insertParent(QEL_OnlyPointer<QEL_Profile>(parent), 0);
    // Changes a descriptor from its initial state, so that reading back shows whether the stream
    // carries the state or the class merely sets up its own again.
    profile.getParameterDescriptors().at("TRACE").disableValue("NO");

    QEL_OnlyPointer<QEL_Serializable> read(proftest::roundTrip(profile).release());
    ASSERT_NE(read.get(), nullptr);
    EXPECT_TRUE(read->equals(profile));
    // The cast to a reference raises if the object read is not of the derived class, so a plain
    // QEL_Profile would fail the test here.
    auto& copy = dynamic_cast<proftest::TestSection&>(*read);
    // The empty occurrence survives as two neighbouring markers. Dropping one would turn three
    // occurrences into two.
    EXPECT_EQ(strs(copy.getValues().at("MAX_VERSIONS")), (std::vector<std::string>{"2", M, M, "ADAPTIVE", "a b"}));
    EXPECT_EQ(str(copy.getParent().getSectionName()), "PARENT");
    EXPECT_EQ(str(copy.getInstanceName()), "ONE");
    // The option NO was disabled before writing and must still be so.
    EXPECT_EQ(strs(copy.getParameterDescriptor("TRACE").getAllowedValues()), (std::vector<std::string>{"YES"}));
    // The places of the file do not travel.
    EXPECT_EQ(copy.getSourcePosition("NAME", 0).mLine, 0);
    // Equality covers the values.
    copy.addValue("NAME", "y");
    EXPECT_FALSE(read->equals(profile));
}

TEST_F(ProfileModelTest, OlderVersionsOnTheWire)
{
    QEL_Profile profile(5, "SECTION");
    profile.setInstanceName("INSTANCE");
    profile.addValue("KEY", "v");
    // Gives the profile a descriptor, so that the empty table found after reading is due to the
    // stream version and not to the source.
    profile.getParameterDescriptors().insert_or_assign("KEY", QEL_Profile::ParameterDescriptor("KEY", 1, "", 1));
    for (int32_t version : {1, 2}) {
        SCOPED_TRACE(version);
        QEL_StringSerialization out;
        // Must come before the object is written, since the version decides which fields go into
        // the stream.
        out.setClassVersion(u"QEL_Profile", version);
        out.writeObject(&profile);
        QEL_StringSerialization in(out.getString());
        // Ownership of the object that was read passes through the cast, which also tests that it
        // is a profile.
        QEL_OnlyPointer<QEL_Profile> read(
            QEL_Profile::castToProfile(QEL_OnlyPointer<QEL_Serializable>(in.readObject())));
        EXPECT_EQ(str(read->getSingleProperty("KEY", true)), "v");
        // Version 1 carries the values without type and section name, so these have their initial
        // state after reading. Version 2 adds both. Instance name and descriptors are in neither,
        // as the checks below show for both rounds.
        EXPECT_EQ(read->getType(), version == 1 ? 0 : 5);
        EXPECT_EQ(str(read->getSectionName()), version == 1 ? "" : "SECTION");
        EXPECT_EQ(str(read->getInstanceName()), "");
        EXPECT_TRUE(read->getParameterDescriptors().empty());
    }
}

TEST_F(ProfileModelTest, StreamWithBadNestedObjectsIsRefused)
{
    // A descriptor entry that holds no object, and a parent of another class.
    QEL_StringSerialization nullDescriptor;
    {
        QEL_Profile profile;
        profile.getParameterDescriptors().insert_or_assign("KEY", QEL_Profile::ParameterDescriptor());
        nullDescriptor.writeObject(&profile);
    }
    std::string text = str(nullDescriptor.getString());
    const std::string descriptorName = "QEL_Profile::ParameterDescriptor";
    // A text is written as its length, a comma and the characters. Searching for the complete
    // entry finds where the descriptor object names its class.
    const size_t at = text.find("\nstring=" + std::to_string(descriptorName.size()) + "," + descriptorName);
    // Without this stop a failed search would make substr keep the whole stream, and the test
    // would read an unchanged profile.
    ASSERT_NE(at, std::string::npos);
    // Keeps the stream up to the descriptor's class name and puts - in its place, the name under
    // which a null object is written, then closes the open objects.
    QEL_StringSerialization in(cstr(text.substr(0, at) + "\nstring=1,-\n)\nstring=0,\n)"));
    // The delete frees the object should the stream be accepted after all. When readObject raises
    // there is nothing to delete, and 9203 is reported.
    EXPECT_EQ(errorOf([&] { delete in.readObject(); }), 9203);

    QEL_StringSerialization wrongParent;
    {
        QEL_Profile profile;
        wrongParent.writeObject(&profile);
    }
    text = str(wrongParent.getString());
    // The parent's null object replaced by an object of another class.
    QEL_StringSerialization number;
    QEL_FakeMode value;
    number.writeObject(&value);
    // The written form of a null object: a pair of brackets around the class name -.
    const std::string nullObject = "\n(\nstring=1,-\n)";
    const size_t marker = text.find(nullObject);
    // The profile has no parent, so its stream must contain such a null object. Without one there
    // would be no place to replace.
    ASSERT_NE(marker, std::string::npos);
    // Both texts are complete objects with their own brackets, so the stream around them stays
    // well formed and only the class is wrong.
    text.replace(marker, nullObject.size(), str(number.getString()));
    QEL_StringSerialization in2(cstr(text));
    // 9206 is the number the class tests give for an object of the wrong class, as opposed to the
    // 9203 for a null object.
    EXPECT_EQ(errorOf([&] { delete in2.readObject(); }), 9206);
}

}  // namespace
