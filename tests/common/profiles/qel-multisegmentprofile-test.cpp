// Profiles with ">>> ... <<<" sections: parsing, nesting, lookups, copies,
// the written and the serialised form.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/profiles/qel-multisegmentprofile.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalstateexception.h"
#include "tests/common/profiles/profile-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using proftest::strs;
using proftest::values;

using Stored = std::map<std::string, std::vector<std::string>>;

// Flattens a profile's own keywords for comparison. Sections do not appear in the result, so a
// test can tell top-level lines from section lines. The map sorts the keywords, while the values
// of a repeated keyword keep their order.
Stored stored(const QEL_Profile& profile)
{
    Stored result;
    for (const auto& [keyword, list] : profile.getValues()) {
        result[str(keyword)] = strs(list);
    }
    return result;
}

// A section class that counts its living objects, to see that replaced
// sections are deleted.
class CountedSection : public QEL_Profile {
public:
    // Shared by all tests in the process, so a test notes the value first and checks differences,
    // not absolute counts.
    static inline int sLiving = 0;
    CountedSection() : QEL_Profile(0, "COUNTED") { ++sLiving; }
    // Has to count as well: the destructor decrements for copies too, and a compiler-generated
    // copy constructor would let the counter drift downwards.
    CountedSection(const CountedSection& other) : QEL_Profile(other) { ++sLiving; }
    ~CountedSection() override { --sLiving; }
    // Without this override, a copy made through a QEL_Profile pointer would not be a
    // CountedSection and would be missing from the count.
    CountedSection* clone() const override { return new CountedSection(*this); }
};

class MultiSegmentTest : public proftest::ProfileTest {
protected:
    // A multi-section profile with CLIENT and GLOBAL registered, as the
    // front end builds it.
    static QEL_MultiSegmentProfile makeProfile()
    {
        // DEVICE_CLASS is deliberately absent here: tests that use it get their sections from the
        // default prototype unless they register the type themselves.
        QEL_MultiSegmentProfile profile;
        profile.registerSectionType("CLIENT", QEL_OnlyPointer<QEL_Profile>(new proftest::TestSection()));
        profile.registerSectionType("GLOBAL", QEL_OnlyPointer<QEL_Profile>(new QEL_Profile(0, "GLOBAL")));
        return profile;
    }

    // The error text of parsing the text, or "" when it parses.
    std::string parseError(QEL_Profile& profile, const std::string& text, int32_t* pNumber = nullptr)
    {
        try {
            mPath = parseText(profile, text);
        } catch (const QEL_Exception& e) {
            // The assignment above did not happen when parseText threw, so the path is put
            // together here. It must name the file parseText writes, because the expected error
            // texts contain it.
            mPath = mDirectory + "/test.prf";
            // Written on failure alone; callers start their number at 0, so a parse that
            // unexpectedly succeeds shows up as 0.
            if (pNumber != nullptr) {
                *pNumber = e.getMsgString().getNumber();
            }
            return proftest::messageText(e);
        }
        return "";
    }

    // Set by parseError and read when the expected message is built, so parseError has to run
    // first.
    std::string mPath;
};

const std::string kTwoSections =
    "TOP 1\n"
    ">>> CLIENT\n"
    "NAME client\n"
    "<<<\n"
    ">>> device_class Standard extra word\n"
    "POOL p1\n"
    "<<< trailing words ignored\n"
    "AFTER 2\n";

TEST_F(MultiSegmentTest, SectionsFromPrototypesAndDefault)
{
    QEL_MultiSegmentProfile profile = makeProfile();
    parseText(profile, kTwoSections);
    // A key is the upper-cased type, joined by a colon to the upper-cased first word after it, if
    // there is one. Thus "device_class Standard extra word" gives DEVICE_CLASS:STANDARD, and the
    // further words do not enter the key.
    EXPECT_EQ(strs(profile.getParsedSectionKeys()), (std::vector<std::string>{"CLIENT", "DEVICE_CLASS:STANDARD"}));
    // AFTER follows the second trailer, so its presence here shows that closing a section sends
    // later lines to the top level again.
    EXPECT_EQ(stored(profile), (Stored{{"TOP", {"1"}}, {"AFTER", {"2"}}}));
    EXPECT_EQ(profile.getDepth(), 0);

    QEL_Profile& client = profile.getSection("CLIENT");
    EXPECT_TRUE(client.isInstanceOf(proftest::TestSection::kName));
    EXPECT_EQ(stored(client), (Stored{{"NAME", {"client"}}}));
    EXPECT_EQ(str(client.getSectionName()), "CLIENT");

    QEL_Profile& device = profile.getSection("DEVICE_CLASS:STANDARD");
    // No prototype is registered for this type, so the section has the class of the default
    // prototype; its type and instance name come from the header.
    EXPECT_EQ(str(device.getClassName()), "QEL_Profile");
    EXPECT_EQ(str(device.getSectionName()), "DEVICE_CLASS");
    EXPECT_EQ(str(device.getInstanceName()), "STANDARD");
    EXPECT_EQ(stored(device), (Stored{{"POOL", {"p1"}}}));
    auto entry = profile.getSections().find("DEVICE_CLASS:STANDARD");
    // Header words leave out the type and keep the case of the file, unlike the key and the
    // instance name.
    EXPECT_EQ(strs(entry->second.mHeaderWords), (std::vector<std::string>{"Standard", "extra", "word"}));
    EXPECT_TRUE(profile.hasClientSection());
    // GLOBAL is registered but not in the text: getSectionNames lists it, whereas
    // getParsedSectionKeys above does not.
    EXPECT_EQ(strs(profile.getSectionNames()), (std::vector<std::string>{"CLIENT", "DEVICE_CLASS:STANDARD", "GLOBAL"}));
}

TEST_F(MultiSegmentTest, KeywordLinesOfASectionRememberTheirPlace)
{
    QEL_MultiSegmentProfile profile = makeProfile();
    const std::string path = parseText(profile, kTwoSections);
    QEL_Profile& device = profile.getSection("DEVICE_CLASS:STANDARD");
    EXPECT_EQ(str(device.getSourcePosition("POOL", 0).mFile), path);
    // Counted from the start of the file, not from the section header, which would give 1.
    EXPECT_EQ(device.getSourcePosition("POOL", 0).mLine, 6);
    EXPECT_EQ(profile.getSourcePosition("AFTER", 0).mLine, 8);
}

TEST_F(MultiSegmentTest, ValidationOfASectionNamesItsFileAndLine)
{
    QEL_MultiSegmentProfile profile = makeProfile();
    const std::string path = parseText(profile, "TOP 1\n>>> CLIENT\nNAME n\nTRACE perhaps\n<<<\n");
    // The parse accepts the bad TRACE value; validate refuses it. Validating a copy also shows
    // that the source positions are copied along with the values.
    QEL_OnlyPointer<QEL_Profile> client = profile.getSectionCopy("CLIENT");
    try {
        client->validate();
        ADD_FAILURE() << "accepted";
    } catch (const QEL_Exception& e) {
        // Three messages are chained from the outside in: the section, then the file position with
        // the keyword, then the actual objection. The value appears in upper case although the
        // file has "perhaps".
        EXPECT_EQ(proftest::messageText(e),
                  "VQM8304W: In the section CLIENT: VQM8344W: In the file " + path +
                      ", line 4, keyword TRACE with the value 'PERHAPS': VQM8327E: The value PERHAPS of the keyword "
                      "TRACE is not valid.");
    }
}

// One faulty text and what it must lead to. The number is that of the inner message, and error is
// the text after the file and line prefix, which the test adds itself.
struct ParseErrorCase {
    const char* name;
    std::string text;
    int32_t number;
    int32_t line;
    std::string error;
    Stored top;  // what stayed at the top level
};

// Found by GoogleTest through the namespace of the type; without it a failing case would be
// printed as raw bytes instead of its name.
void PrintTo(const ParseErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class SectionErrorTest : public MultiSegmentTest, public ::testing::WithParamInterface<ParseErrorCase> {};

TEST_P(SectionErrorTest, StopsWithFileAndLine)
{
    const ParseErrorCase& c = GetParam();
    QEL_MultiSegmentProfile profile = makeProfile();
    int32_t number = 0;
    // Kept in a variable because parseError sets mPath. Called inside the EXPECT_EQ below, it
    // might run after the expected text had already read mPath.
    const std::string text = parseError(profile, c.text, &number);
    // The exception reports the number of the cause, such as 8342, even though its text begins
    // with the wrapping message VQM8343W.
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(text, "VQM8343W: In the file " + mPath + ", line " + std::to_string(c.line) + ": " + c.error);
    EXPECT_EQ(stored(profile), c.top);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SectionErrorTest,
    ::testing::Values(
        // A stray trailer would move the next section's lines to the top level.
        ParseErrorCase{"TrailerOutsideSection",
                       "A 1\n<<<\n>>> GLOBAL\nG 1\n<<<\n",
                       8342,
                       2,
                       "VQM8342E: The section trailer <<< closes no open section.",
                       {{"A", {"1"}}}},
        ParseErrorCase{"SecondTrailer",
                       ">>> GLOBAL\nG 1\n<<<\n<<<\nB 2\n",
                       8342,
                       4,
                       "VQM8342E: The section trailer <<< closes no open section.",
                       {}},
        ParseErrorCase{
            "HeaderWithoutType", "A 1\n>>>\n", 8337, 2, "VQM8337E: A section header has no type.", {{"A", {"1"}}}},
        ParseErrorCase{"SameSectionTwice",
                       ">>> GLOBAL\n<<<\n# again\n>>> global\n<<<\n",
                       8340,
                       4,
                       "VQM8340E: The section GLOBAL is defined more than once.",
                       {}},
        ParseErrorCase{"SameNamedSectionTwice",
                       ">>> DEVICE_CLASS A\n<<<\n>>> DEVICE_CLASS a x\n<<<\n",
                       8340,
                       3,
                       "VQM8340E: The section DEVICE_CLASS:A is defined more than once.",
                       {}},
        ParseErrorCase{"HeaderInsidePlainSection",
                       ">>> GLOBAL\n>>> CLIENT\n",
                       8338,
                       2,
                       "VQM8338E: The section header CLIENT is not allowed inside a section.",
                       {}}),
    [](const ::testing::TestParamInfo<ParseErrorCase>& info) { return std::string(info.param.name); });

TEST_F(MultiSegmentTest, ErrorKeepsTheSectionsReadBefore)
{
    QEL_MultiSegmentProfile profile = makeProfile();
    parseError(profile, ">>> GLOBAL\nG 1\n<<<\n<<<\n>>> CLIENT\nNAME x\n<<<\n");
    // CLIENT comes after the faulty trailer and is never read, while GLOBAL was complete by then
    // and stays usable.
    EXPECT_EQ(strs(profile.getParsedSectionKeys()), std::vector<std::string>{"GLOBAL"});
    EXPECT_EQ(stored(profile.getSection("GLOBAL")), (Stored{{"G", {"1"}}}));
    // The refused trailer changed nothing: the next header opens a section.
    profile.setParameter(">>>", values({"DEVICE_CLASS", "B"}));
    EXPECT_EQ(profile.getDepth(), 1);
}

TEST_F(MultiSegmentTest, WithoutDefaultPrototypeUnknownTypesAreRefused)
{
    // The empty pointer means there is no default prototype. The braces matter: with parentheses
    // this line would declare a function.
    QEL_MultiSegmentProfile profile{QEL_OnlyPointer<QEL_Profile>()};
    profile.registerSectionType("GLOBAL", QEL_OnlyPointer<QEL_Profile>(new QEL_Profile(0, "GLOBAL")));
    int32_t number = 0;
    const std::string text = parseError(profile, ">>> GLOBAL\n<<<\n>>> OTHER\n", &number);
    EXPECT_EQ(text, "VQM8343W: In the file " + mPath + ", line 3: VQM8339E: The section type OTHER is not known.");
    EXPECT_EQ(number, 8339);
}

TEST_F(MultiSegmentTest, TypedDefaultPrototypeTakesTheHeaderWordAsInstance)
{
    QEL_MultiSegmentProfile profile{QEL_OnlyPointer<QEL_Profile>(new QEL_Profile(0, "DEVICE_CLASS"))};
    // With a typed default, a header word that is not a known type becomes the instance:
    // "standard" gives DEVICE_CLASS:STANDARD. Where the header spells out the type, as in
    // "DEVICE_CLASS OTHER", the next word is the instance.
    parseText(profile, ">>> standard\nPOOL 1\n<<<\n>>> DEVICE_CLASS OTHER\n<<<\n");
    EXPECT_EQ(strs(profile.getParsedSectionKeys()),
              (std::vector<std::string>{"DEVICE_CLASS:OTHER", "DEVICE_CLASS:STANDARD"}));
    EXPECT_EQ(str(profile.getSection("DEVICE_CLASS:STANDARD").getInstanceName()), "STANDARD");
}

TEST_F(MultiSegmentTest, RegisteredTypeNamesAreTakenAsGiven)
{
    QEL_MultiSegmentProfile profile;
    profile.registerSectionType("client", QEL_OnlyPointer<QEL_Profile>(new proftest::TestSection()));
    parseText(profile, ">>> client\n<<<\n");
    // The lower-case registration never matches: the default prototype served.
    EXPECT_EQ(str(profile.getSection("CLIENT").getClassName()), "QEL_Profile");
    // Holds although the section is a plain QEL_Profile, so the answer does not depend on the
    // class of the section.
    EXPECT_TRUE(profile.hasClientSection());
}

TEST_F(MultiSegmentTest, NestedSectionsGoToTheOpenMultiSectionProfile)
{
    QEL_MultiSegmentProfile profile;
    auto nested = new QEL_MultiSegmentProfile();
    // Registered on the prototype before it is handed over. Sections are made as copies of their
    // prototype, so each OUTER section knows INNER too.
    nested->registerSectionType("INNER", QEL_OnlyPointer<QEL_Profile>(new QEL_Profile(0, "INNER")));
    profile.registerSectionType("OUTER", QEL_OnlyPointer<QEL_Profile>(nested));
    parseText(profile,
              ">>> OUTER\n"
              "O 1\n"
              ">>> INNER one\n"
              "I 1\n"
              "<<<\n"
              "O2 2\n"
              "<<<\n"
              "TOP 3\n");
    // Each trailer closes one level: the first ends INNER, so O2 goes to OUTER, and the second
    // ends OUTER, so TOP goes to the top level.
    EXPECT_EQ(profile.getDepth(), 0);
    EXPECT_EQ(stored(profile), (Stored{{"TOP", {"3"}}}));
    // The cast to a reference throws if the section made from the prototype lost its multi-section
    // class, which would also rule out nested headers.
    auto& outer = dynamic_cast<QEL_MultiSegmentProfile&>(profile.getSection("OUTER"));
    EXPECT_EQ(stored(outer), (Stored{{"O", {"1"}}, {"O2", {"2"}}}));
    EXPECT_EQ(stored(outer.getSection("INNER:ONE")), (Stored{{"I", {"1"}}}));
    EXPECT_EQ(outer.getSection("INNER:ONE").getSourcePosition("I", 0).mLine, 4);
}

TEST_F(MultiSegmentTest, LookupsOfMissingAndRepeatedSections)
{
    QEL_MultiSegmentProfile profile = makeProfile();
    parseText(profile, kTwoSections);
    // A registered type that the file lacks gets an empty section, kept.
    QEL_OnlyPointer<QEL_Profile> global = profile.getSectionCopy("GLOBAL");
    EXPECT_EQ(str(global->getSectionName()), "GLOBAL");
    // The lookup for the copy above created the entry. It matters again below, where adding
    // another GLOBAL makes the key ambiguous.
    EXPECT_TRUE(profile.hasSection("GLOBAL"));
    EXPECT_TRUE(profile.isSectionKnown("GLOBAL"));
    EXPECT_FALSE(profile.isSectionKnown("NOTHING"));

    // One lookup with its expected error; number 0 stands for a call that must not throw.
    struct Lookup {
        const char* name;
        std::function<void()> call;
        int32_t number;
        std::string text;
    };
    const std::vector<Lookup> lookups = {
        {"UnknownType", [&] { profile.getSection("NOTHING"); }, 8341, "VQM8341E: The section NOTHING is not defined."},
        {"RequiredUnnamed", [&] { profile.findSection("NOTHING"); }, 6300,
         "VQM6300E: The profile has no section NOTHING."},
        {"RequiredNamed", [&] { profile.findSection("DEVICE_CLASS:OTHER"); }, 6302,
         "VQM6302E: The profile has no section DEVICE_CLASS OTHER."},
        {"NoHeaderMatch", [&] { profile.getSectionByHeaderValue("DEVICE_CLASS:STANDARD", "nomatch"); }, 8303,
         "VQM8303E: No section DEVICE_CLASS:STANDARD matches the value nomatch."},
        {"NotRequired", [&] { profile.copyParsedSegment("NOTHING", profile, false, false); }, 0, ""},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        try {
            lookup.call();
            // Reached when the call returned normally, so an expected exception that did not come
            // is reported here.
            EXPECT_EQ(lookup.number, 0);
        } catch (const QEL_Exception& e) {
            EXPECT_EQ(e.getMsgString().getNumber(), lookup.number);
            EXPECT_EQ(proftest::messageText(e), lookup.text);
        }
    }
    // The value is matched against the stored header words, here the "Standard" of the file.
    EXPECT_EQ(stored(*profile.getSectionByHeaderValue("DEVICE_CLASS:STANDARD", "Standard")),
              (Stored{{"POOL", {"p1"}}}));
    EXPECT_EQ(stored(*profile.findSectionCopy("CLIENT")), (Stored{{"NAME", {"client"}}}));

    // Two entries under one key (only addSection makes them).
    auto named = new QEL_Profile();
    // The profile owns the section from here on, but named still points to that same object, which
    // lets the test fill it further down.
    profile.addSection("DEVICE_CLASS:STANDARD", QEL_OnlyPointer<QEL_Profile>(named));
    profile.addSection("GLOBAL", QEL_OnlyPointer<QEL_Profile>(new QEL_Profile()));
    // A lookup by key refuses to choose between two entries. Named and unnamed sections have
    // different error numbers; GLOBAL is doubled because the earlier lookup left an empty one.
    for (const auto& [key, number] :
         std::vector<std::pair<const char*, int32_t>>{{"DEVICE_CLASS:STANDARD", 6305}, {"GLOBAL", 6304}}) {
        try {
            profile.getSection(key);
            ADD_FAILURE() << key;
        } catch (const QEL_Exception& e) {
            EXPECT_EQ(e.getMsgString().getNumber(), number);
        }
    }
    // The entry without header words is the fallback of a header lookup.
    named->addValue("FALLBACK", "yes");
    // "other" is not among Standard, extra and word, so the entry added without header words is
    // returned. Before that entry existed, the same kind of mismatch ended in error 8303.
    EXPECT_EQ(stored(*profile.getSectionByHeaderValue("DEVICE_CLASS:STANDARD", "other")),
              (Stored{{"FALLBACK", {"yes"}}}));
}

TEST_F(MultiSegmentTest, CopyParsedSegmentToUnnamedAndReplacing)
{
    QEL_MultiSegmentProfile source = makeProfile();
    source.registerSectionType("COUNTED", QEL_OnlyPointer<QEL_Profile>(new CountedSection()));
    parseText(source, ">>> COUNTED STANDARD extra\nPOOL 1\n<<<\n");
    // Taken after the parse, so it already includes the prototype and the parsed section of
    // source; any further object belongs to target.
    const int livingBefore = CountedSection::sLiving;

    QEL_MultiSegmentProfile target = makeProfile();
    // The first flag asks for an unnamed copy, the second makes a missing section an error. The
    // target has no COUNTED type registered and does not need one.
    source.copyParsedSegment("COUNTED:STANDARD", target, true, true);
    EXPECT_EQ(CountedSection::sLiving, livingBefore + 1);
    auto entry = target.getSections().find("COUNTED");
    ASSERT_NE(entry, target.getSections().end());
    // Dropping the instance name also drops its header word: "STANDARD extra" becomes "extra", and
    // the key COUNTED:STANDARD becomes COUNTED.
    EXPECT_EQ(strs(entry->second.mHeaderWords), std::vector<std::string>{"extra"});
    EXPECT_EQ(str(entry->second.mpSection->getInstanceName()), "");
    EXPECT_EQ(stored(*entry->second.mpSection), (Stored{{"POOL", {"1"}}}));

    // Copying again replaces the copy; the replaced section is deleted.
    source.getSection("COUNTED:STANDARD").setValue("POOL", "2");
    source.copyParsedSegment("COUNTED:STANDARD", target, true, true);
    // Still one more than before: the new copy came and the old one went. The value 2 below shows
    // that it is the new one that stayed.
    EXPECT_EQ(CountedSection::sLiving, livingBefore + 1);
    EXPECT_EQ(target.getSections().count("COUNTED"), 1u);
    EXPECT_EQ(stored(target.getSection("COUNTED")), (Stored{{"POOL", {"2"}}}));
    EXPECT_EQ(strs(target.getSections().find("COUNTED")->second.mHeaderWords), std::vector<std::string>{"extra"});

    // Under its own key.
    source.copyParsedSegment("COUNTED:STANDARD", target, false, true);
    EXPECT_EQ(str(target.getSection("COUNTED:STANDARD").getInstanceName()), "STANDARD");
    EXPECT_EQ(strs(target.getSections().find("COUNTED:STANDARD")->second.mHeaderWords),
              (std::vector<std::string>{"STANDARD", "extra"}));
    EXPECT_THROW(source.copyParsedSegment("COUNTED:OTHER", target, false, true), QEL_Exception);
}

TEST_F(MultiSegmentTest, ClearAndReplacedPrototypesAreDeleted)
{
    const int livingBefore = CountedSection::sLiving;
    {
        QEL_MultiSegmentProfile profile;
        profile.registerSectionType("COUNTED", QEL_OnlyPointer<QEL_Profile>(new CountedSection()));
        profile.registerSectionType("COUNTED", QEL_OnlyPointer<QEL_Profile>(new CountedSection()));
        // The second registration replaced the first prototype and deleted it, leaving one.
        EXPECT_EQ(CountedSection::sLiving, livingBefore + 1);
        parseText(profile, ">>> COUNTED\n<<<\n");
        // The prototype and the section made from it.
        EXPECT_EQ(CountedSection::sLiving, livingBefore + 2);
        QEL_MultiSegmentProfile copy(profile);
        // Copying the profile duplicates both the prototype and the section, which takes the count
        // from 2 to 4.
        EXPECT_EQ(CountedSection::sLiving, livingBefore + 4);
        copy.clear();
        // clear removes the registered prototype of the copy as well as its section; the two
        // objects of the original remain.
        EXPECT_EQ(CountedSection::sLiving, livingBefore + 2);
        EXPECT_TRUE(copy.getParsedSectionKeys().empty());
    }
    EXPECT_EQ(CountedSection::sLiving, livingBefore);
}

TEST_F(MultiSegmentTest, CopiesAreIndependent)
{
    QEL_MultiSegmentProfile profile = makeProfile();
    parseText(profile, kTwoSections);
    QEL_MultiSegmentProfile copy(profile);
    copy.getSection("CLIENT").setValue("NAME", "changed");
    EXPECT_EQ(str(profile.getSection("CLIENT").getSingleProperty("NAME", true)), "client");
    QEL_MultiSegmentProfile assigned;
    assigned = profile;
    EXPECT_TRUE(assigned.equals(profile));
    // A copy starts outside every section.
    QEL_MultiSegmentProfile open = makeProfile();
    // Feeds a header the way the parser does, as a keyword with values, and leaves GLOBAL open on
    // purpose.
    open.setParameter(">>>", values({"GLOBAL"}));
    QEL_MultiSegmentProfile openCopy(open);
    openCopy.setParameter("KEY", values({"v"}));
    // Had the copy taken over the open section, KEY would have landed in GLOBAL and not at the top
    // level.
    EXPECT_TRUE(openCopy.hasProperty("KEY"));
}

TEST_F(MultiSegmentTest, SerialisedFormReadsBackEqual)
{
    QEL_MultiSegmentProfile profile = makeProfile();
    parseText(profile, kTwoSections + ">>> GLOBAL\nG \"x y\"\n");  // the last section left open
    // Compared before the cast below, which takes the object over and leaves read empty.
    QEL_OnlyPointer<QEL_Serializable> read(proftest::roundTrip(profile).release());
    ASSERT_TRUE(read->equals(profile));
    QEL_OnlyPointer<QEL_MultiSegmentProfile> copy =
        QEL_MultiSegmentProfile::castToMultiSegmentProfile(QEL_OnlyPointer<QEL_Serializable>(read.release()));
    // Although the text ended inside GLOBAL, the profile read back is outside every section, so
    // the parameter set further down goes to the top level.
    EXPECT_EQ(copy->getDepth(), 0);
    EXPECT_EQ(strs(copy->getParsedSectionKeys()),
              (std::vector<std::string>{"CLIENT", "DEVICE_CLASS:STANDARD", "GLOBAL"}));
    EXPECT_EQ(strs(copy->getSections().find("DEVICE_CLASS:STANDARD")->second.mHeaderWords),
              (std::vector<std::string>{"Standard", "extra", "word"}));
    EXPECT_TRUE(copy->getSection("CLIENT").isInstanceOf(proftest::TestSection::kName));
    // CLIENT and GLOBAL; the default prototype is held apart from the registered ones and checked
    // on its own.
    EXPECT_EQ(copy->getPrototypes().size(), 2u);
    ASSERT_NE(copy->getDefaultPrototype(), nullptr);
    copy->setParameter("TOPLEVEL", values({"1"}));
    EXPECT_TRUE(copy->hasProperty("TOPLEVEL"));

    proftest::TestSection plain;
    // Being a QEL_Profile is not enough for assertClass; a section class without nested sections
    // is refused.
    EXPECT_THROW(QEL_MultiSegmentProfile::assertClass(&plain), QEL_Exception);
}

TEST_F(MultiSegmentTest, WrittenSectionsReadBackToTheSameSections)
{
    QEL_MultiSegmentProfile profile = makeProfile();
    profile.registerSectionType("DEVICE_CLASS", QEL_OnlyPointer<QEL_Profile>(new proftest::TestSection()));
    // Picks content that is easily lost in writing: a header word and a value with blanks, which
    // must come back as one word each, and a keyword given twice.
    parseText(profile,
              ">>> CLIENT\nNAME client\nTRACE NO\n<<<\n"
              ">>> DEVICE_CLASS Standard \"two words\"\nNAME \"device one\"\nMAX_VERSIONS 1\nMAX_VERSIONS 2\n<<<\n");
    const std::string path = mDirectory + "/sections.prf";
    {
        // The inner block ends the life of out before the parser opens the same path.
        QEL_File out(cstr(path), "wb");
        profile.writeSections(out, 7);
    }
    QEL_MultiSegmentProfile readBack = makeProfile();
    // The same type is registered on both sides, so that each section read back comes from the
    // same kind of prototype as the one it is compared with.
    readBack.registerSectionType("DEVICE_CLASS", QEL_OnlyPointer<QEL_Profile>(new proftest::TestSection()));
    QEL_Profile::StandardParser parser(cstr(path));
    parser.parse(readBack);
    EXPECT_EQ(strs(readBack.getParsedSectionKeys()), strs(profile.getParsedSectionKeys()));
    for (const QEL_CString& key : profile.getParsedSectionKeys()) {
        SCOPED_TRACE(str(key));
        EXPECT_TRUE(readBack.getSection(key).equals(profile.getSection(key)));
        // Header words are stored beside the section in the map entry, not in the section, so they
        // need a comparison of their own.
        EXPECT_EQ(strs(readBack.getSections().find(key)->second.mHeaderWords),
                  strs(profile.getSections().find(key)->second.mHeaderWords));
    }
}

}  // namespace
