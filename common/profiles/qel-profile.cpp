/*
 * Stores keyword settings read from profile files or option strings, and checks, converts and
 * writes them back. Settings live in one value list per keyword; repeated settings of a keyword
 * follow one another in that list, parted by a marker value of a single zero byte, while a
 * parallel list records the file and line each came from. A parser cuts its input into tokens and
 * hands keyword and values to setParameter, which upper-cases the keyword. Lookups start in the
 * profile and go on along the chain of parents it owns. Errors gain file, line and section as
 * prefixes on their way out. Descriptor tables are shared between profiles and copied before a
 * change.
 */
#include "common/profiles/qel-profile.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-resourcenotavailableexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

constexpr const char16_t* kDescriptorClassName = QEL_Profile::ParameterDescriptor::kClassName;

// Type bits of a file's mode as the status query reports them.
constexpr uint32_t kFileTypeMask = 0170000;
constexpr uint32_t kRegularFileType = 0100000;

// The line is a parameter so that the message names the place of the failed test, not this helper.
[[noreturn]] void raiseNullPointer(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

// "file", "directory" or "path": the text of an X message without its
// identifier and the blank behind it.
QEL_CString displayText(int32_t number)
{
    // With "VQM8347X directory" position 8 is the blank, so cutting 9 characters leaves
    // "directory". A text of another shape is returned whole.
    QEL_CString text = QEL_MsgString(number, "VQM8346X").toAscii();
    if (text.length() > 9 && text[0] == 'V' && text[8] == ' ') {
        text = text.subString(9);
    }
    return text;
}

// A value in the text of getValueString: in double quotes when it holds a
// blank, nothing else escaped.
QEL_CString quoteIfBlank(const QEL_CString& value)
{
    if (value.indexOf(' ') < 0) {
        return value;
    }
    QEL_CString quoted("\"");
    quoted.append(value);
    quoted.append('"');
    return quoted;
}

// Bytes below the blank and DEL, except the tab, which a quoted value may
// hold and which the written form quotes.
bool isControlCharacter(char c)
{
    // Where char is signed, bytes from 0x80 on are negative and would pass the test for "below
    // 0x20"; as unsigned bytes, the parts of a UTF-8 character such as 0xC3 stay ordinary text.
    const unsigned char byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

// Looks at the full length, not up to a first zero byte. A zero byte counts as a control
// character, so the marker between occurrences would be reported too; callers pass lists without
// it.
bool hasControlCharacter(const QEL_CString& text)
{
    const char* const bytes = text.data();
    return std::any_of(bytes, bytes + text.length(), isControlCharacter);
}

// The text with every control character shown as \xNN, for messages.
QEL_CString printable(const QEL_CString& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    QEL_CString shown;
    for (size_t i = 0; i < text.length(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (isControlCharacter(text[i]) || byte == 0) {
            // A line feed, byte 0x0A, is shown as \x0A: the high half gives '0', the low half 10
            // gives 'A'.
            shown.append("\\x");
            shown.append(kHex[byte >> 4]);
            shown.append(kHex[byte & 0xF]);
        } else {
            shown.append(text[i]);
        }
    }
    return shown;
}

// The first word of a line, for a message about a line that is refused
// before it is split.
QEL_CString firstWord(const QEL_CString& line)
{
    // Stops at a zero byte as well as at a blank, because the lines passed here are refused for
    // holding one. A line of blanks gives an empty word.
    size_t start = 0;
    while (start < line.length() && (line[start] == ' ' || line[start] == '\t')) {
        ++start;
    }
    size_t end = start;
    while (end < line.length() && line[end] != ' ' && line[end] != '\t' && line[end] != '\0') {
        ++end;
    }
    return line.subString(start, end - start);
}

// Exact comparison and a linear walk, so a keyword must come in the same case as the list holds
// it.
bool contains(const QEL_Profile::ValueList& list, const QEL_CString& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The prefix, a blank unless it ends in one, then the exception's text.
void prependText(QEL_Exception& exception, const QEL_MsgString& prefix)
{
    // Each call puts its prefix in front of the text so far, so contexts are added from the inside
    // out: the last one added is the first one read. A prefix ending in a line feed gets no blank
    // behind it.
    QEL_WString text(prefix.getText());
    if (!text.isEmpty() && text[text.length() - 1] != u' ' && text[text.length() - 1] != u'\n') {
        text.append(u' ');
    }
    text.append(exception.getMsgString().getText());
    exception.setText(text);
}

// VQM8327E for the keyword and the refused text.
QEL_Exception controlTextError(const QEL_CString& keyword, const QEL_CString& text)
{
    // Both texts go through printable, so that the message itself carries no raw control
    // characters.
    return QEL_Exception(QEL_MsgString(8327, "VQM8327E", printable(keyword).data(), printable(text).data()));
}

// VQM8327E behind the file and line.
[[noreturn]] void refuseText(const QEL_CString& fileName, int32_t line, const QEL_CString& keyword,
                             const QEL_CString& text)
{
    QEL_Exception exception = controlTextError(keyword, text);
    prependText(exception, QEL_MsgString(8343, "VQM8343W", fileName.data(), line));
    throw exception;
}

// A zero byte would end the line for every reader that takes it as a C
// string, so what follows it could pass unseen; the whole line is refused.
void refuseZeroByte(const QEL_CString& fileName, int32_t line, const QEL_CString& text)
{
    // Searches by length; a C string function would stop at the very byte it has to find.
    if (std::memchr(text.data(), '\0', text.length()) != nullptr) {
        refuseText(fileName, line, firstWord(text), text);
    }
}

// The one rule of every reader: a line end, a carriage return or another
// control character inside a keyword or a value cannot be written back as it
// was read, so a profile that holds one would validate and then lose the
// value when it is written. The first such token, or none.
const QEL_CString* findControlText(const QEL_Profile::ValueList& tokens)
{
    for (const QEL_CString& token : tokens) {
        if (hasControlCharacter(token)) {
            // The pointer leads into the caller's list and holds only while that list is neither
            // changed nor destroyed.
            return &token;
        }
    }
    return nullptr;
}

// The table of a profile that has no descriptors of its own: shared, so
// that each profile made (a section's defaults, a copy read back) costs none.
const std::shared_ptr<const QEL_Profile::DescriptorMap>& noDescriptors()
{
    // The static pointer itself counts as one owner, so a profile using this table sees a use
    // count above 1 and getParameterDescriptors gives it a table of its own before a change. The
    // shared empty table therefore stays empty.
    static const std::shared_ptr<const QEL_Profile::DescriptorMap> table =
        std::make_shared<QEL_Profile::DescriptorMap>();
    return table;
}

}  // namespace

// ---- QEL_Profile ---------------------------------------------------------

QEL_Profile::QEL_Profile(int32_t type, const QEL_CString& sectionName)
    : mpDescriptors(noDescriptors()),
      mType(type),
      mSectionName(sectionName)
{}

// Clones the whole parent chain, so the two profiles own separate parents, while the descriptor
// table is merely shared. The upper-case copies and a pending source position are not taken over.
QEL_Profile::QEL_Profile(const QEL_Profile& other)
    : QEL_SerializableClass(other),
      mpParent(other.mpParent.get() != nullptr ? other.mpParent->clone() : nullptr),
      mValues(other.mValues),
      mpDescriptors(other.mpDescriptors),
      mType(other.mType),
      mSectionName(other.mSectionName),
      mInstanceName(other.mInstanceName),
      mSources(other.mSources)
{}

QEL_Profile& QEL_Profile::operator=(const QEL_Profile& other)
{
    if (this == &other) {
        return *this;
    }
    // The parent is cloned first and stored last. If the clone fails, this profile is unchanged;
    // and when the other profile is one of this profile's own parents, it must outlive the copying
    // of its fields, since replacing mpParent gives up the old chain.
    QEL_OnlyPointer<QEL_Profile> parent(other.mpParent.get() != nullptr ? other.mpParent->clone() : nullptr);
    mValues = other.mValues;
    mpDescriptors = other.mpDescriptors;
    mType = other.mType;
    mSectionName = other.mSectionName;
    mInstanceName = other.mInstanceName;
    mSources = other.mSources;
    // The kept upper-case copies belong to the lists just replaced.
    mUpperCased.clear();
    mpParent = std::move(parent);
    return *this;
}

QEL_Profile::~QEL_Profile() = default;

// The version returned by writeClassHeader decides which fields go out, and readObject must test
// the same versions in the same order, or the fields behind would be read out of place. Source
// positions are not written.
void QEL_Profile::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeObject(mpParent.get());
    serialization.writeInt(static_cast<int32_t>(mValues.size()));
    for (const auto& [keyword, values] : mValues) {
        serialization.writeCString(keyword);
        serialization.writeInt(static_cast<int32_t>(values.size()));
        for (const QEL_CString& value : values) {
            serialization.writeCString(value);
        }
    }
    // Below version 3 the layout has one more integer here, written as 0; readObject reads and
    // drops it.
    if (version < 3) {
        serialization.writeInt(0);
    }
    if (version > 1) {
        serialization.writeInt(mType);
        serialization.writeCString(mSectionName);
    }
    if (version > 2) {
        serialization.writeInt(static_cast<int32_t>(mpDescriptors->size()));
        for (const auto& [keyword, descriptor] : *mpDescriptors) {
            serialization.writeCString(keyword);
            serialization.writeObject(&descriptor);
        }
        serialization.writeCString(mInstanceName);
    }
}

// Every field written by writeObject is first set back to its empty state, since older versions do
// not deliver all of them: a version 1 stream leaves type 0 and both names empty. Source positions
// are cleared too, so messages about a profile read this way name no file or line.
void QEL_Profile::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mValues.clear();
    mpDescriptors = noDescriptors();
    mSources.clear();
    mType = 0;
    mSectionName = QEL_CString();
    mInstanceName = QEL_CString();
    mpParent = castToProfile(QEL_OnlyPointer<QEL_Serializable>(serialization.readObject()));
    const int32_t keywordCount = serialization.readInt();
    for (int32_t i = 0; i < keywordCount; ++i) {
        const QEL_CString keyword = serialization.readCString();
        const int32_t valueCount = serialization.readInt();
        // The entry is made before the values are read, so a keyword stored without values is
        // still there afterwards and hasProperty finds it.
        ValueList& values = mValues[keyword];
        for (int32_t j = 0; j < valueCount; ++j) {
            values.push_back(serialization.readCString());
        }
    }
    if (version < 3) {
        serialization.readInt();
    }
    if (version > 1) {
        mType = serialization.readInt();
        mSectionName = serialization.readCString();
    }
    if (version > 2) {
        DescriptorMap descriptors;
        const int32_t descriptorCount = serialization.readInt();
        for (int32_t i = 0; i < descriptorCount; ++i) {
            const QEL_CString keyword = serialization.readCString();
            QEL_OnlyPointer<QEL_Serializable> object(serialization.readObject());
            if (object.get() == nullptr) {
                raiseNullPointer(__LINE__);
            }
            // The table takes a copy of the descriptor, because the object read is owned by this
            // round of the loop and goes away with it.
            descriptors.insert_or_assign(keyword, *ParameterDescriptor::assertClass(object.get()));
        }
        // Without descriptors the profile stays on the shared empty table.
        if (!descriptors.empty()) {
            mpDescriptors = std::make_shared<DescriptorMap>(std::move(descriptors));
        }
        mInstanceName = serialization.readCString();
    }
}

// In this class no keyword is a property. With this list, validate refuses whatever keyword is
// stored, unless the type is 1, and writeProfile writes nothing.
QEL_Profile::ValueList QEL_Profile::getPropertyNames(int32_t /*categories*/, int32_t /*tolerant*/)
{
    return ValueList();
}

// Looks in this profile's own table, not in those of its parents, and returns a copy, so changing
// the result leaves the table as it was.
QEL_Profile::ParameterDescriptor QEL_Profile::getParameterDescriptor(const QEL_CString& keyword)
{
    auto found = mpDescriptors->find(keyword);
    if (found == mpDescriptors->end()) {
        throw QEL_ResourceNotAvailableException(
            QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return found->second;
}

// Gives a table that may be changed: one still shared with another owner is copied first. Fetch
// the reference again after copying the profile; through an old reference a change would reach the
// copy as well, because both then point to the same table.
QEL_Profile::DescriptorMap& QEL_Profile::getParameterDescriptors()
{
    // Only this profile can hand its pointer on, and it is used by one
    // thread at a time: a count of 1 cannot grow meanwhile.
    if (mpDescriptors.use_count() > 1) {
        mpDescriptors = std::make_shared<DescriptorMap>(*mpDescriptors);
    }
    // The tables made here are created as non-const objects and are const only through the
    // pointer, which is what makes the cast permissible.
    return const_cast<DescriptorMap&>(*mpDescriptors);
}

const QEL_Profile::DescriptorMap& QEL_Profile::getParameterDescriptors() const
{
    return *mpDescriptors;
}

// Replaces the table without copying it. As long as another owner holds it, the first call of the
// non-const getParameterDescriptors makes a private copy.
void QEL_Profile::shareParameterDescriptors(const std::shared_ptr<const DescriptorMap>& table)
{
    mpDescriptors = table;
}

std::shared_ptr<const QEL_Profile::DescriptorMap> QEL_Profile::makeSharedDescriptors(DescriptorMap table)
{
    // data() terminates a text at its first read: done now, while one thread
    // holds the table, so that readers of the shared table write nothing.
    for (const auto& [keyword, descriptor] : table) {
        keyword.data();
        descriptor.getName().data();
        for (const ParameterDescriptor::Option& option : descriptor.getOptions()) {
            option.mValue.data();
        }
    }
    return std::make_shared<DescriptorMap>(std::move(table));
}

// Joins the values of one occurrence with blanks: the values "a b" and "c" give the text "a b" c,
// with the quotes. An occurrence without values of its own takes the parent's, as
// getOccurrenceValues does.
QEL_CString QEL_Profile::getValueString(const QEL_CString& keyword, int32_t occurrence, bool* /*pDerived*/)
{
    ValueIterator values = getOccurrenceValues(keyword, true, occurrence);
    QEL_CString text;
    if (!values.hasNext()) {
        return text;
    }
    const QEL_CString first = values.next();
    // An inherited list is handed over from its start and may begin with the marker, when its
    // first occurrence has no values.
    if (isUndefinedValue(first)) {
        return text;
    }
    text = quoteIfBlank(first);
    while (values.hasNext()) {
        const QEL_CString value = values.next();
        // The iterator runs to the end of the stored list, so the next marker has to end this
        // occurrence.
        if (isUndefinedValue(value)) {
            break;
        }
        text.append(' ');
        text.append(quoteIfBlank(value));
    }
    return text;
}

// With false, writeProfile treats an unset keyword as having no value and does not call
// getValueString for it.
bool QEL_Profile::mayGiveValueString(const QEL_CString& /*keyword*/) const
{
    return true;
}

namespace {

// Ends the lines of a keyword whose value the written form cannot carry.
struct UnwritableValue {};

}  // namespace

// Writes the keywords in the order getPropertyNames lists them. Those stored in this very profile
// become live lines, one per occurrence; others become comment lines showing the value
// getValueString finds, inherited ones included, or a note that there is none. Problems are
// written as warnings into the text, and the exception comes after the last keyword.
void QEL_Profile::writeProfile(QEL_File& out, int32_t categories, const ValueList& omitWhenUnset)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // A section lists a hundred keywords or more, each looked up in these
    // lists: sets, not a walk of a list per keyword.
    ValueList written;
    std::set<QEL_CString> listed;
    for (const QEL_CString& name : getPropertyNames(categories, 0)) {
        // A name listed twice is written once, at its first place.
        if (listed.insert(name).second) {
            written.push_back(name);
        }
    }
    const std::set<QEL_CString> omitted(omitWhenUnset.begin(), omitWhenUnset.end());
    std::set<QEL_CString> commented;
    // A name that appears only for category bit 4 is not in this set, so it gets a line when it is
    // set and no comment line when it is not. The same holds for names in omitWhenUnset.
    for (const QEL_CString& name : getPropertyNames(categories & 3, 0)) {
        if (omitted.count(name) == 0) {
            commented.insert(name);
        }
    }
    const ValueList optionalNames = getPropertyNames(categories & 2, 0);
    const std::set<QEL_CString> optional(optionalNames.begin(), optionalNames.end());

    bool warned = false;
    for (const QEL_CString& keyword : written) {
        QEL_CString lines;
        auto own = mValues.find(keyword);
        if (own != mValues.end()) {
            try {
                // A copy: a section's getValueString may look values up again.
                const ValueList stored = own->second;
                // A stored list A, B, marker, C becomes two lines, the keyword with A B as number
                // 0 and the keyword with C as number 1.
                ValueList occurrence;
                int32_t number = 0;
                auto writeOccurrence = [&] {
                    // The reader refuses a control character in a value, and a
                    // line end written raw would start a line of its own.
                    for (const QEL_CString& value : occurrence) {
                        if (hasControlCharacter(value)) {
                            // Leaves the whole keyword, not just this occurrence; the handler
                            // below replaces the lines gathered so far.
                            throw UnwritableValue();
                        }
                    }
                    QEL_CString text;
                    if (!occurrence.empty()) {
                        text = formatWrittenValues(occurrence);
                    } else {
                        try {
                            // An occurrence without values asks getValueString, which may find an
                            // inherited value; if it throws, the bare keyword is written.
                            text = getValueString(keyword, number, nullptr);
                        } catch (const QEL_Exception&) {
                            // Warned about, and still written as the bare keyword
                            // line it was, so that the text reads back the same.
                            lines.append("# " + keyword +
                                         " !!! WARNING: PARAMETER IS USER DEFINED BUT HAS NO VALUE SET !!!\n");
                            warned = true;
                        }
                    }
                    lines.append(writtenKeyword(keyword, number));
                    if (!text.isEmpty()) {
                        lines.append(' ');
                        lines.append(text);
                    }
                    lines.append('\n');
                    // The lambda works on the shared list and counter, so both must be ready for
                    // the next occurrence when it ends.
                    occurrence.clear();
                    ++number;
                };
                for (const QEL_CString& value : stored) {
                    if (isUndefinedValue(value)) {
                        writeOccurrence();
                    } else {
                        occurrence.push_back(value);
                    }
                }
                // Markers stand between occurrences, so the last one has none behind it and is
                // written here. A keyword stored with an empty list also gets its one line this
                // way.
                writeOccurrence();
            } catch (const UnwritableValue&) {
                // Assigned, not appended: lines already made for earlier occurrences are dropped,
                // so the keyword is not written in part.
                lines = "# " + keyword + " !!! WARNING: A VALUE HOLDS A CONTROL CHARACTER AND IS NOT WRITTEN !!!\n";
                warned = true;
            } catch (const QEL_Exception&) {
                lines = "# " + keyword + " !!! WARNING: PARAMETER IS USER DEFINED BUT HAS NO VALUE SET !!!\n";
                warned = true;
            }
        } else if (commented.count(keyword) != 0) {
            bool unset = !mayGiveValueString(keyword);
            if (!unset) {
                try {
                    bool derived = false;
                    const QEL_CString text = getValueString(keyword, 0, &derived);
                    lines = "# " + keyword + " " + text + "\n";
                } catch (const QEL_Exception&) {
                    unset = true;
                }
            }
            // An unset keyword listed for category bit 2 gets a plain comment line and no warning;
            // one that is not listed there sets the warning and so leads to the exception below.
            if (unset && optional.count(keyword) != 0) {
                lines = "# " + keyword + "\n";
            } else if (unset) {
                lines = "# " + keyword + " !!! WARNING: MANDATORY PARAMETER HAS NO VALUE SET !!!\n";
                warned = true;
            }
        }
        if (!lines.isEmpty()) {
            out.write(lines);
        }
    }
    if (warned) {
        // Thrown only here, so that the output has a line for the remaining keywords even when an
        // early one has a problem.
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
}

// With mode 1 the new chain goes between this profile and its present parent: with parent A,
// inserting B whose parent is C gives the order B, C, A. Any other mode replaces the parent, and
// null then leaves none. With mode 1 null changes nothing.
void QEL_Profile::insertParent(QEL_OnlyPointer<QEL_Profile> parent, int32_t mode)
{
    if (mode != 1) {
        mpParent = std::move(parent);
        return;
    }
    if (parent.get() == nullptr) {
        return;
    }
    QEL_Profile* last = parent.get();
    while (last->mpParent.get() != nullptr) {
        last = last->mpParent.get();
    }
    // The old parent must be hung onto the end of the new chain before mpParent is overwritten, or
    // it would be lost.
    last->mpParent = std::move(mpParent);
    mpParent = std::move(parent);
}

QEL_Profile& QEL_Profile::getParent()
{
    if (mpParent.get() == nullptr) {
        raiseNullPointer(__LINE__);
    }
    return *assertClass(mpParent.get());
}

// A keyword seen again adds an occurrence instead of replacing the first: values 1 2 and later 3
// are stored as 1, 2, marker, 3. The pending source position is taken before anything else, so it
// serves this call alone.
void QEL_Profile::setParameter(const QEL_CString& keyword, const ValueList& values)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MAX);
    const SourcePosition source = takeParseSource();
    const QEL_CString key = upper(keyword);
    auto found = mValues.find(key);
    if (found != mValues.end()) {
        found->second.push_back(undefinedValue());
        found->second.insert(found->second.end(), values.begin(), values.end());
        // One position is added per occurrence, so that the index into mSources is the occurrence
        // number. Values not read from a file get an empty position.
        mSources[key].push_back(source);
    } else {
        mValues.emplace(key, values);
        mSources[key] = {source};
    }
}

// Drops all former occurrences of the keyword in this profile and their positions; the parents
// keep theirs.
void QEL_Profile::replaceParameter(const QEL_CString& keyword, const ValueList& values)
{
    const SourcePosition source = takeParseSource();
    const QEL_CString key = upper(keyword);
    mValues.insert_or_assign(key, values);
    mSources[key] = {source};
}

// Exchanges the values between two markers and leaves the markers alone. The number and order of
// occurrences stay as they were, so mSources still matches. A keyword not stored here can only be
// given occurrence 0.
void QEL_Profile::replaceOccurrence(const QEL_CString& keyword, int32_t occurrence, const ValueList& values)
{
    const QEL_CString key = upper(keyword);
    auto found = mValues.find(key);
    if (found == mValues.end()) {
        if (occurrence != 0) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        mValues.emplace(key, values);
        mSources[key] = {takeParseSource()};
        return;
    }
    ValueList& list = found->second;
    size_t position = 0;
    // Ends with the position just behind the marker in front of the occurrence. In 1, 2, marker, 3
    // occurrence 1 gives position 3. If the list ends with a marker, the position equals its size,
    // which is a valid place to insert.
    for (int32_t passed = 0; passed < occurrence; ++position) {
        if (position >= list.size()) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        if (isUndefinedValue(list[position])) {
            ++passed;
        }
    }
    size_t end = position;
    while (end < list.size() && !isUndefinedValue(list[end])) {
        ++end;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position), list.begin() + static_cast<std::ptrdiff_t>(end));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), values.begin(), values.end());
}

// Refuses any keyword as unknown, which fits a class whose getPropertyNames lists none.
void QEL_Profile::validateParameter(const QEL_CString& keyword)
{
    throw QEL_Exception(QEL_MsgString(8310, "VQM8310E", keyword.data()));
}

// First refuses stored keywords that are not among the names, then tests each name. The file and
// line are added where the keyword is known and the section outside of that, so the final text
// starts with the section.
void QEL_Profile::validate()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    try {
        const ValueList names = getPropertyNames(7, 0);
        checkParameterNames(names);
        for (const QEL_CString& name : names) {
            try {
                validateParameter(name);
            } catch (QEL_Exception& exception) {
                addSourceContext(name, exception);
                throw;
            }
        }
    } catch (QEL_Exception& exception) {
        addSectionContext(exception);
        throw;
    }
}

void QEL_Profile::upperCaseValues(const QEL_CString& keyword, ValueList& values)
{
    // Each look-up of a statement's values upper-cases the whole list, so a
    // list is scanned once: a copy of each value upper-cased is kept, and a
    // value that still has its copy's block and length is left alone. The
    // copy shares the value's block, so a value changed since (which first
    // takes a block of its own) no longer matches and is scanned again.
    // The text is terminated before it is shared, so that data() of either
    // gives the shared block and compares without a copy. A short list is
    // scanned each time: keeping its copies costs more than reading it.
    constexpr size_t kScannedValues = 8;
    if (values.size() <= kScannedValues) {
        for (QEL_CString& value : values) {
            value.toUpper();
        }
        return;
    }
    ValueList& done = mUpperCased[keyword];
    // The list may have become shorter since the last scan; copies beyond its end belong to no
    // value any more.
    if (done.size() > values.size()) {
        done.resize(values.size());
    }
    done.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (i < done.size() && done[i].length() == values[i].length() && done[i].data() == values[i].data()) {
            continue;
        }
        values[i].toUpper().data();
        // Each round so far left a copy for its index, so the index is either the first one behind
        // the copies or that of an existing copy.
        if (i == done.size()) {
            done.push_back(values[i]);
        } else {
            done[i] = values[i];
        }
    }
}

// The nearest profile that holds the keyword supplies the whole list; lists of several parents are
// not merged. The keyword is looked up as given, so it must be in upper case as setParameter
// stores it. With keepCase false the stored values themselves are changed, and a later call with
// keepCase true sees them in upper case. The iterator points into the stored list and must not be
// used after the keyword is removed.
QEL_Profile::ValueIterator QEL_Profile::getValueIterator(const QEL_CString& keyword, bool keepCase)
{
    auto found = mValues.find(keyword);
    if (found != mValues.end()) {
        if (!keepCase) {
            upperCaseValues(found->first, found->second);
        }
        return ValueIterator(&found->second);
    }
    if (mpParent.get() != nullptr) {
        return mpParent->getValueIterator(keyword, keepCase);
    }
    throw QEL_IllegalAccessException(QEL_MsgString(8307, "VQM8307E", keyword.data()));
}

// The parents are tested before this profile and against the same names. Type 1 turns the test off
// for the profile and for its parents, as the return comes before the step up.
void QEL_Profile::checkParameterNames(const ValueList& allowed)
{
    if (mType == 1) {
        return;
    }
    if (mpParent.get() != nullptr) {
        mpParent->checkParameterNames(allowed);
    }
    for (const auto& entry : mValues) {
        if (!contains(allowed, entry.first)) {
            QEL_Exception exception(QEL_MsgString(8310, "VQM8310E", entry.first.data()));
            addSourceContext(entry.first, exception);
            throw exception;
        }
    }
}

void QEL_Profile::setSectionName(const QEL_CString& name)
{
    mSectionName = name;
}

// An empty name means that none was set here, and the nearest parent with a name supplies it.
// getInstanceName follows the same rule on its own, so type and instance may come from different
// profiles.
QEL_CString QEL_Profile::getSectionName() const
{
    if (mSectionName.isEmpty() && mpParent.get() != nullptr) {
        return mpParent->getSectionName();
    }
    return mSectionName;
}

void QEL_Profile::setInstanceName(const QEL_CString& name)
{
    mInstanceName = name;
}

QEL_CString QEL_Profile::getInstanceName() const
{
    if (mInstanceName.isEmpty() && mpParent.get() != nullptr) {
        return mpParent->getInstanceName();
    }
    return mInstanceName;
}

void QEL_Profile::addSectionContext(QEL_Exception& exception)
{
    const QEL_CString name = getSectionName();
    if (name.isEmpty()) {
        // makeSectionKey throws on an empty type, so a profile without a section name must leave
        // here; otherwise that error would take the place of the one being reported.
        return;
    }
    const QEL_CString key = makeSectionKey(name, getInstanceName());
    prependText(exception, QEL_MsgString(8304, "VQM8304W", key.data()));
}

bool QEL_Profile::hasProperty(const QEL_CString& keyword) const
{
    return findHolder(keyword) != nullptr;
}

// Looks at this profile alone, unlike hasProperty. For marker, 3 the answer is false for
// occurrence 0, since the marker comes before a value, and true for occurrence 1.
bool QEL_Profile::hasOccurrenceValue(const QEL_CString& keyword, int32_t occurrence) const
{
    auto found = mValues.find(keyword);
    if (found == mValues.end()) {
        return false;
    }
    int32_t number = 0;
    for (const QEL_CString& value : found->second) {
        if (isUndefinedValue(value)) {
            if (number == occurrence) {
                return false;
            }
            ++number;
        } else if (number == occurrence) {
            return true;
        }
    }
    return false;
}

// One more than the number of markers, so a keyword stored without values still counts as one
// occurrence. The count is that of the nearest profile holding the keyword, and 0 when none does.
int32_t QEL_Profile::getOccurrenceCount(const QEL_CString& keyword)
{
    if (!hasProperty(keyword)) {
        return 0;
    }
    ValueIterator values = getValueIterator(keyword, true);
    int32_t count = 1;
    while (values.hasNext()) {
        if (isUndefinedValue(values.next())) {
            ++count;
        }
    }
    return count;
}

// With byOccurrence false the count goes through getProperties, which throws when the keyword
// occurs more than once.
int32_t QEL_Profile::getValueCount(const QEL_CString& keyword, bool byOccurrence, int32_t occurrence)
{
    ValueIterator values = byOccurrence ? getOccurrenceValues(keyword, true, occurrence) : getProperties(keyword, true);
    int32_t count = 0;
    while (values.hasNext() && !isUndefinedValue(values.next())) {
        ++count;
    }
    return count;
}

// For keywords that may occur once: a marker anywhere in the list means a second occurrence and
// gives VQM8306E. The test uses up the iterator, hence the reset before it is returned.
QEL_Profile::ValueIterator QEL_Profile::getProperties(const QEL_CString& keyword, bool keepCase)
{
    ValueIterator values = getValueIterator(keyword, keepCase);
    while (values.hasNext()) {
        if (isUndefinedValue(values.next())) {
            throw QEL_IllegalAccessException(QEL_MsgString(8306, "VQM8306E", keyword.data()));
        }
    }
    values.reset();
    return values;
}

// Gives an iterator at the first value of the occurrence. It does not end with the occurrence, so
// callers have to stop at the next marker themselves.
QEL_Profile::ValueIterator QEL_Profile::getOccurrenceValues(const QEL_CString& keyword, bool keepCase,
                                                            int32_t occurrence)
{
    ValueIterator values = getValueIterator(keyword, keepCase);
    for (int32_t passed = 0; passed < occurrence;) {
        if (!values.hasNext()) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        if (isUndefinedValue(values.next())) {
            ++passed;
        }
    }
    // An occurrence without values falls back to the parent's list from its start, whatever
    // occurrence was asked for, and with the case as stored there. Without a parent the keyword
    // counts as missing.
    if (!values.hasNext() || isUndefinedValue(values.next())) {
        if (mpParent.get() == nullptr) {
            throw QEL_IllegalAccessException(QEL_MsgString(8307, "VQM8307E", keyword.data()));
        }
        ValueIterator inherited = mpParent->getValueIterator(keyword, true);
        inherited.reset();
        return inherited;
    }
    // The test above has already read the first value; one step back makes it the next one again.
    values.previous();
    return values;
}

// Returns one iterator per occurrence, at its first value: for 1, 2, marker, 3 they stand at
// positions 0 and 3. An occurrence without values is replaced by the parent's list; without a
// parent it ends the walk. As with getOccurrenceValues, the reader has to stop at the marker.
std::vector<QEL_Profile::ValueIterator> QEL_Profile::getEachOccurrenceValues(const QEL_CString& keyword, bool keepCase)
{
    ValueIterator values = getValueIterator(keyword, keepCase);
    std::vector<ValueIterator> occurrences;
    for (;;) {
        const ValueIterator start = values;
        bool empty = true;
        // Stays true when the inner loop reaches the end of the list without meeting a marker,
        // which makes this occurrence the final one.
        bool last = true;
        while (values.hasNext()) {
            if (isUndefinedValue(values.next())) {
                last = false;
                break;
            }
            empty = false;
        }
        if (!empty) {
            occurrences.push_back(start);
        } else if (mpParent.get() != nullptr) {
            ValueIterator inherited = mpParent->getValueIterator(keyword, true);
            inherited.reset();
            occurrences.push_back(inherited);
        } else {
            break;
        }
        if (last) {
            break;
        }
    }
    return occurrences;
}

// For keywords that take one value per occurrence: A, marker, B gives the list A, B. An occurrence
// without a value in front of another one gives VQM8309E, a second value in the same occurrence
// VQM8308E.
QEL_Profile::ValueList QEL_Profile::getValueList(const QEL_CString& keyword, bool keepCase)
{
    ValueIterator values = getValueIterator(keyword, keepCase);
    ValueList result;
    while (values.hasNext()) {
        const QEL_CString& value = values.next();
        if (isUndefinedValue(value)) {
            throw QEL_Exception(QEL_MsgString(8309, "VQM8309E", keyword.data()));
        }
        result.push_back(value);
        // Reads the entry behind the value; if it is a marker it is used up here, so the next
        // round starts at the next occurrence.
        if (values.hasNext() && !isUndefinedValue(values.next())) {
            throw QEL_IllegalAccessException(QEL_MsgString(8308, "VQM8308E", keyword.data()));
        }
    }
    if (result.empty()) {
        throw QEL_Exception(QEL_MsgString(8309, "VQM8309E", keyword.data()));
    }
    return result;
}

QEL_CString QEL_Profile::getSingleProperty(const QEL_CString& keyword, bool keepCase)
{
    const ValueList values = getValueList(keyword, keepCase);
    if (values.size() > 1) {
        throw QEL_Exception(QEL_MsgString(8306, "VQM8306E", keyword.data()));
    }
    // There is a first value, because getValueList throws instead of returning an empty list.
    return values.front();
}

// The default is used when the keyword is absent or stored without values, and is returned without
// being held against the limits.
int64_t QEL_Profile::getIntProperty(const QEL_CString& keyword, int64_t min, int64_t max, int64_t defaultValue)
{
    if (hasProperty(keyword) && getProperties(keyword, true).hasNext()) {
        return getIntValue(keyword, min, max);
    }
    return defaultValue;
}

// A text that is no decimal number is an error, but a number outside the limits is not: it is
// replaced by the nearer limit and a warning is logged. With limits 1 to 100 the text 500 gives
// 100.
int64_t QEL_Profile::getIntValue(const QEL_CString& keyword, int64_t min, int64_t max)
{
    const QEL_CString text = getSingleProperty(keyword, true);
    // The refusal names the value and the rule it breaks.
    const QEL_CString rule = QEL_MsgString(8375, "", min, max).toAscii();
    if (!isDecimalNumber(text)) {
        throw QEL_IllegalAccessException(QEL_MsgString(8368, "VQM8368E", keyword.data(), text.data(), rule.data()));
    }
    // The magnitude as an unsigned number, so that one beyond the signed
    // range lands above the maximum (or below the minimum) instead of
    // wrapping to the other end.
    const bool negative = text[0] == '-';
    uint64_t magnitude = 0;
    try {
        magnitude = QEL_System::parseUnsignedDecimal(negative ? text.subString(1) : text);
    } catch (const QEL_Exception&) {
        throw QEL_IllegalAccessException(QEL_MsgString(8368, "VQM8368E", keyword.data(), text.data(), rule.data()));
    }
    constexpr uint64_t kLargest = static_cast<uint64_t>(INT64_MAX);
    int64_t value = 0;
    if (negative) {
        // The magnitude is compared before the cast, so the number negated is at most INT64_MAX
        // and the negation cannot overflow.
        value = magnitude > kLargest ? INT64_MIN : -static_cast<int64_t>(magnitude);
    } else {
        value = magnitude > kLargest ? INT64_MAX : static_cast<int64_t>(magnitude);
    }
    if (value < min || (negative && magnitude > kLargest)) {
        QEL_DefaultLog::warning(QEL_MsgString(1003, "VQM1003W", keyword.data(), min, max, min));
        return min;
    }
    // The second test is for numbers cut down above. 9223372036854775808 becomes INT64_MAX, which
    // is not greater than a maximum of INT64_MAX, yet the text lay beyond it and the warning is
    // due.
    if (value > max || (!negative && magnitude > kLargest)) {
        QEL_DefaultLog::warning(QEL_MsgString(1003, "VQM1003W", keyword.data(), min, max, max));
        return max;
    }
    return value;
}

// Only the first value, the program, has to exist as a file. The others are appended behind single
// blanks without quotes, so a blank inside a value looks like a separator in the result.
QEL_CString QEL_Profile::getCommandValue(const QEL_CString& keyword)
{
    ValueIterator values = getProperties(keyword, true);
    if (!values.hasNext()) {
        throw QEL_Exception(QEL_MsgString(8309, "VQM8309E", keyword.data()));
    }
    QEL_CString command = values.next();
    if (!QEL_File::exists(command, 1)) {
        throw QEL_Exception(QEL_MsgString(8345, "VQM8345E", keyword.data(), command.data(), displayText(8346).data()));
    }
    while (values.hasNext()) {
        command.append(' ');
        command.append(values.next());
    }
    return command;
}

QEL_CString QEL_Profile::getPathValue(const QEL_CString& keyword, int32_t fileKind, int32_t check,
                                      const QEL_CString& placeholder, const QEL_CString& replacement)
{
    QEL_CString path = getSingleProperty(keyword, true);
    // Replaced before the test for an absolute path, so the placeholder may stand for the leading
    // part of the path.
    if (!placeholder.isEmpty()) {
        path = path.replaceAll(placeholder, replacement);
    }
    if (!QEL_File::isAbsolutePath(path)) {
        throw QEL_Exception(QEL_MsgString(8332, "VQM8332E", keyword.data()));
    }
    path = QEL_System::normalizePath(path);
    // Check 1 requires the path itself to exist as the given kind. Check 2 requires its directory
    // alone, which suits a file still to be created. Other numbers test nothing beyond the path
    // being absolute.
    if (check == 1) {
        if (!QEL_File::exists(path, fileKind)) {
            const int32_t kindText = fileKind == 1 ? 8346 : fileKind == 2 ? 8347 : 8348;
            throw QEL_Exception(
                QEL_MsgString(8345, "VQM8345E", keyword.data(), path.data(), displayText(kindText).data()));
        }
    } else if (check == 2) {
        const QEL_CString directory = QEL_System::dirName(path);
        if (!QEL_System::isDirectory(directory)) {
            throw QEL_Exception(QEL_MsgString(8312, "VQM8312E", keyword.data(), path.data(), directory.data()));
        }
    }
    return path;
}

// The keyword is used as given, so it must be in upper case. With thisOnly false it is removed
// from every parent as well; with true an inherited value may come to light again.
void QEL_Profile::removeProperty(const QEL_CString& keyword, bool thisOnly)
{
    mValues.erase(keyword);
    mSources.erase(keyword);
    if (!thisOnly && mpParent.get() != nullptr) {
        mpParent->removeProperty(keyword, false);
    }
}

// Takes out one occurrence together with one marker and its source position, and returns its
// values. From 1, 2, marker, 3 removing occurrence 1 returns 3 and leaves 1, 2; removing
// occurrence 0 returns 1, 2 and leaves 3. Later occurrences move down by one number.
QEL_Profile::ValueList QEL_Profile::removeOccurrence(const QEL_CString& keyword, int32_t occurrence)
{
    ValueList removed;
    auto found = mValues.find(keyword);
    if (found == mValues.end()) {
        if (occurrence != 0) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        return removed;
    }
    ValueList& list = found->second;
    std::vector<SourcePosition>& sources = mSources[keyword];
    if (occurrence > 0) {
        size_t marker = 0;
        for (int32_t passed = 0;; ++marker) {
            if (marker >= list.size()) {
                raiseIllegalAccess(__FILE__, __LINE__);
            }
            if (isUndefinedValue(list[marker]) && ++passed == occurrence) {
                break;
            }
        }
        size_t end = marker + 1;
        while (end < list.size() && !isUndefinedValue(list[end])) {
            removed.push_back(list[end]);
            ++end;
        }
        // The marker in front goes with the values; left behind, it would stand for an occurrence
        // without values.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(marker), list.begin() + static_cast<std::ptrdiff_t>(end));
        if (static_cast<size_t>(occurrence) < sources.size()) {
            sources.erase(sources.begin() + occurrence);
        }
        return removed;
    }
    // The first occurrence has no marker in front, so the one behind it is removed instead. If the
    // list starts with the marker, the occurrence had no values and nothing is returned.
    bool markerRemoved = false;
    while (!list.empty() && !markerRemoved) {
        markerRemoved = isUndefinedValue(list.front());
        if (!markerRemoved) {
            removed.push_back(list.front());
        }
        list.erase(list.begin());
    }
    if (!sources.empty()) {
        sources.erase(sources.begin());
    }
    // No marker was met, so this was the only occurrence. The keyword goes altogether, since an
    // empty list would still count as set and hide a parent's value.
    if (!markerRemoved) {
        mValues.erase(found);
        mSources.erase(keyword);
    }
    return removed;
}

// Adds a further occurrence when the keyword is already stored, while setValue replaces what is
// there.
void QEL_Profile::addValue(const QEL_CString& keyword, const QEL_CString& value)
{
    setParameter(keyword, ValueList{value});
}

void QEL_Profile::setValue(const QEL_CString& keyword, const QEL_CString& value)
{
    replaceParameter(keyword, ValueList{value});
}

void QEL_Profile::checkNotSupportedAnymore(const QEL_CString& keyword)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // A setting inherited from a parent is refused as well.
    if (hasProperty(keyword)) {
        throw QEL_Exception(QEL_MsgString(6623, "PARAMETER_NOT_SUPPORTED_ANYMORE", keyword.data()));
    }
}

// Leaves the position for the next setParameter or replaceParameter, which takes it and clears it.
void QEL_Profile::setParseSource(const QEL_CString& file, int32_t line)
{
    mPendingSource.mFile = file;
    mPendingSource.mLine = line;
}

// Answers for this profile's own settings, not for inherited ones. An unknown keyword or an
// occurrence out of range gives an empty position instead of an error.
QEL_Profile::SourcePosition QEL_Profile::getSourcePosition(const QEL_CString& keyword, int32_t occurrence) const
{
    auto found = mSources.find(keyword);
    if (found == mSources.end() || occurrence < 0 || static_cast<size_t>(occurrence) >= found->second.size()) {
        return SourcePosition();
    }
    return found->second[static_cast<size_t>(occurrence)];
}

QEL_Profile::SourcePosition QEL_Profile::takeParseSource()
{
    SourcePosition source = mPendingSource;
    // Cleared with the taking, so that a value set later by code is not reported with the file and
    // line of an earlier one.
    mPendingSource = SourcePosition();
    return source;
}

QEL_CString QEL_Profile::formatWrittenValues(const ValueList& values)
{
    // The parser gives these characters a meaning of their own; a value
    // holding one (or none at all) is quoted with '"' and '\' escaped, so
    // the written form reads back to the same values.
    QEL_CString text;
    for (const QEL_CString& value : values) {
        if (!text.isEmpty()) {
            text.append(' ');
        }
        // An empty value is not plain and is written as "". The value a"b becomes "a\"b", and
        // Parser::tokenize drops the backslash again when it reads the text inside quotes.
        bool plain = !value.isEmpty();
        for (size_t i = 0; plain && i < value.length(); ++i) {
            const char c = value[i];
            plain = c != ' ' && c != '\t' && c != '#' && c != '"' && c != '\\';
        }
        if (plain) {
            text.append(value);
            continue;
        }
        text.append('"');
        for (size_t i = 0; i < value.length(); ++i) {
            const char c = value[i];
            if (c == '"' || c == '\\') {
                text.append('\\');
            }
            text.append(c);
        }
        text.append('"');
    }
    return text;
}

// Puts the file, line and written text of the keyword's occurrences in front of the message. The
// holder is the nearest profile with the keyword, so an inherited setting is reported with the
// place where it was read.
void QEL_Profile::addSourceContext(const QEL_CString& keyword, QEL_Exception& exception) const
{
    const QEL_Profile* holder = findHolder(keyword);
    if (holder == nullptr) {
        return;
    }
    auto sources = holder->mSources.find(keyword);
    auto stored = holder->mValues.find(keyword);
    if (sources == holder->mSources.end() || stored == holder->mValues.end()) {
        return;
    }
    // The values of each occurrence, in order.
    std::vector<ValueList> occurrences(1);
    for (const QEL_CString& value : stored->second) {
        if (isUndefinedValue(value)) {
            occurrences.emplace_back();
        } else {
            occurrences.back().push_back(value);
        }
    }
    // Which occurrence a section's test refused is not known here, so every
    // occurrence read from a file is named, in file order.
    const size_t count = std::min(occurrences.size(), sources->second.size());
    // Runs from the last occurrence to the first, because each prefix goes in front of the former
    // one; the finished text then names them in ascending order.
    for (size_t occurrence = count; occurrence > 0; --occurrence) {
        const SourcePosition& source = sources->second[occurrence - 1];
        // Without a line number the occurrence did not come from a file and there is no place to
        // name.
        if (source.mLine <= 0) {
            continue;
        }
        const QEL_CString text = formatWrittenValues(occurrences[occurrence - 1]);
        prependText(exception,
                    QEL_MsgString(8344, "VQM8344W", source.mFile.data(), source.mLine, keyword.data(), text.data()));
    }
}

const QEL_Profile* QEL_Profile::findHolder(const QEL_CString& keyword) const
{
    for (const QEL_Profile* profile = this; profile != nullptr; profile = profile->mpParent.get()) {
        if (profile->mValues.count(keyword) != 0) {
            return profile;
        }
    }
    return nullptr;
}

QEL_CString QEL_Profile::upper(const QEL_CString& keyword)
{
    QEL_CString key(keyword);
    key.toUpper();
    return key;
}

bool QEL_Profile::isDecimalNumber(const QEL_CString& text)
{
    // One leading minus sign is accepted, a plus sign or blanks are not. A lone "-" has no digit
    // behind it and is refused. Whether the number fits an integer is left to getIntValue.
    const size_t first = !text.isEmpty() && text[0] == '-' ? 1 : 0;
    if (first >= text.length()) {
        return false;
    }
    for (size_t i = first; i < text.length(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

QEL_CString QEL_Profile::writtenKeyword(const QEL_CString& keyword, int32_t /*occurrence*/)
{
    return keyword;
}

QEL_CString QEL_Profile::undefinedValue()
{
    // The length has to be given: taken as a C string, the text would end at its first byte and be
    // empty. The parsers cannot produce this value, as they refuse control characters in their
    // tokens.
    return QEL_CString("\0", 1);
}

bool QEL_Profile::isUndefinedValue(const QEL_CString& value)
{
    return value.length() == 1 && value[0] == '\0';
}

// Type DB with instance X gives DB:X, and without an instance just DB. splitSectionKey takes the
// key apart again, provided the type holds no colon.
QEL_CString QEL_Profile::makeSectionKey(const QEL_CString& type, const QEL_CString& instance)
{
    if (type.isEmpty()) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    if (instance.isEmpty()) {
        return type;
    }
    QEL_CString key(type);
    key.append(':');
    key.append(instance);
    return key;
}

void QEL_Profile::splitSectionKey(const QEL_CString& key, QEL_CString& type, QEL_CString& instance)
{
    // The first colon parts the key, so A:B:C gives type A and instance B:C.
    const int32_t colon = key.indexOf(':');
    if (colon < 0) {
        type = key;
        instance = QEL_CString();
        return;
    }
    type = key.subString(0, static_cast<size_t>(colon));
    instance = key.subString(static_cast<size_t>(colon) + 1);
}

void QEL_Profile::removeSectionTypePrefix(QEL_CString& key)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "sectionString.data() = " << key.data());
    const int32_t colon = key.indexOf(':');
    // A key without a colon is left as it is.
    if (colon >= 0) {
        key = key.subString(static_cast<size_t>(colon) + 1);
    }
    QEL_TRACE(DRAVIK_MIN, "sectionString.data() = " << key.data());
}

// ---- QEL_Profile::ParameterDescriptor ---------------------------------------

QEL_Profile::ParameterDescriptor::ParameterDescriptor() : mValueType(0), mOccurrenceLimit(1) {}

// Splits the allowed values at each bar and leaves out empty parts. For "YES|NO" the first round
// takes positions 0 to 3 and goes on at 4; the second finds no bar, takes the rest up to 6 and
// sets the start to 7, beyond the length, which ends the loop.
QEL_Profile::ParameterDescriptor::ParameterDescriptor(const QEL_CString& name, int32_t type,
                                                      const QEL_CString& allowedValues, int32_t occurrenceLimit)
    : mName(name),
      mValueType(type),
      mOccurrenceLimit(occurrenceLimit)
{
    size_t start = 0;
    while (start <= allowedValues.length()) {
        const int32_t bar = allowedValues.index("|", start);
        const size_t end = bar < 0 ? allowedValues.length() : static_cast<size_t>(bar);
        if (end > start) {
            mOptions.push_back(Option{allowedValues.subString(start, end - start), true});
        }
        start = end + 1;
    }
}

QEL_Profile::ParameterDescriptor::ParameterDescriptor(const QEL_CString& name, int32_t type,
                                                      const char* const* allowedValues, int32_t occurrenceLimit)
    : mName(name),
      mValueType(type),
      mOccurrenceLimit(occurrenceLimit)
{
    // The array must end with a null pointer, as no length is passed. A null array gives a
    // descriptor without options.
    for (const char* const* entry = allowedValues; entry != nullptr && *entry != nullptr; ++entry) {
        mOptions.push_back(Option{QEL_CString(*entry), true});
    }
}

QEL_Profile::ParameterDescriptor::~ParameterDescriptor() = default;

// Disabled options are written with their flag, so the list read back has the same order and
// indexes. readObject must read the fields in this same sequence.
void QEL_Profile::ParameterDescriptor::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kDescriptorClassName), kClassVersion);
    serialization.writeCString(mName);
    serialization.writeInt(mValueType);
    serialization.writeInt(mOccurrenceLimit);
    serialization.writeInt(static_cast<int32_t>(mOptions.size()));
    for (const Option& option : mOptions) {
        serialization.writeCString(option.mValue);
        serialization.writeInt(option.mEnabled ? 1 : 0);
    }
}

void QEL_Profile::ParameterDescriptor::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kDescriptorClassName), kClassVersion);
    mName = serialization.readCString();
    mValueType = serialization.readInt();
    mOccurrenceLimit = serialization.readInt();
    const int32_t count = serialization.readInt();
    mOptions.clear();
    for (int32_t i = 0; i < count; ++i) {
        Option option;
        option.mValue = serialization.readCString();
        option.mEnabled = serialization.readInt() != 0;
        mOptions.push_back(option);
    }
}

// Finds disabled options too, which enableValue depends on. An unknown value throws, so the two
// callers below never index the list with a failed search.
int32_t QEL_Profile::ParameterDescriptor::indexOfValue(const QEL_CString& value) const
{
    for (size_t i = 0; i < mOptions.size(); ++i) {
        if (mOptions[i].mValue == value) {
            return static_cast<int32_t>(i);
        }
    }
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_Profile::ParameterDescriptor::enableValue(const QEL_CString& value)
{
    mOptions[static_cast<size_t>(indexOfValue(value))].mEnabled = true;
}

void QEL_Profile::ParameterDescriptor::disableValue(const QEL_CString& value)
{
    // The option keeps its place and merely loses its flag, so the indexes used with getOption
    // stay valid.
    mOptions[static_cast<size_t>(indexOfValue(value))].mEnabled = false;
}

// Counts disabled options too, so the index is not one into the list from getAllowedValues.
QEL_CString QEL_Profile::ParameterDescriptor::getOption(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= mOptions.size()) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return mOptions[static_cast<size_t>(index)].mValue;
}

QEL_Profile::ValueList QEL_Profile::ParameterDescriptor::getAllowedValues() const
{
    ValueList values;
    for (const Option& option : mOptions) {
        if (option.mEnabled) {
            values.push_back(option.mValue);
        }
    }
    return values;
}

bool QEL_Profile::ParameterDescriptor::isAllowedValue(const QEL_CString& value) const
{
    return contains(getAllowedValues(), value);
}

void QEL_Profile::ParameterDescriptor::addAllowedValue(const QEL_CString& value)
{
    if (!isAllowedValue(value)) {
        mOptions.push_back(Option{value, true});
    }
}

// ---- QEL_Profile::ValueIterator ----------------------------------------------

QEL_CString& QEL_Profile::ValueIterator::next()
{
    // The position lies between values: next returns the one behind it and steps over it, previous
    // the one before it. Both give a reference into the stored list, so assigning to the result
    // changes the profile.
    if (!hasNext()) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return (*mpList)[mPosition++];
}

QEL_CString& QEL_Profile::ValueIterator::previous()
{
    if (!hasPrevious()) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return (*mpList)[--mPosition];
}

// ---- QEL_Profile::Parser -------------------------------------------------------

QEL_Profile::Parser::Parser() = default;

QEL_Profile::Parser::Parser(const QEL_CString& fileName) : mFileName(fileName)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "profile file " << fileName.data());
    // Examined before it is opened: opening a FIFO or a device for reading
    // would block or read something that is no profile.
    if (QEL_File::exists(fileName, 3)) {
        const QEL_File::Status status = QEL_File::getStat(fileName);
        // The type bits form a code, not separate flags, so they are compared as a whole: a
        // socket, 0140000, also contains the bit of a regular file, 0100000.
        if (status.isDirectory || (status.mode & kFileTypeMask) != kRegularFileType) {
            throw QEL_IllegalAccessException(QEL_MsgString(1561, "VQM1561E", fileName.data()));
        }
    }
    // A missing file fails here with the file error of the open.
    mpFile = new QEL_File(fileName, QEL_CString("rb"));
    if (!QEL_File::exists(fileName, 1)) {
        throw QEL_IllegalAccessException(QEL_MsgString(1561, "VQM1561E", fileName.data()));
    }
}

QEL_Profile::Parser::~Parser() = default;

// This class brings the reading and tokenizing but no file format; parsing with it directly is an
// error.
void QEL_Profile::Parser::parse(QEL_Profile& /*profile*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

// Forgets a half-read statement. The file position and the line number stay as they are.
void QEL_Profile::Parser::reset()
{
    mState = 0;
    mContinued = false;
    mPending = QEL_CString();
    mPendingQuoted = false;
}

// Cuts a line into tokens and returns true when the statement goes on in the next line; the caller
// then passes that line with the same token list. The states are 0 for plain text, 1 behind a
// backslash in plain text, 2 inside double quotes and 3 behind a backslash inside them.
bool QEL_Profile::Parser::tokenize(const QEL_CString& line, ValueList& tokens)
{
    if (!mContinued) {
        tokens.clear();
    }
    // The unfinished token of a continued line is read again from its start,
    // in the state the continuation left.
    // The work is done in standard strings: a character at a time through
    // the class library's strings cost each long line dearly.
    std::string text(mPending.data(), mPending.length());
    text.append(line.data(), line.length());
    mPending = QEL_CString();
    std::string token;
    // A token opened with a double quote stands even when it stays empty,
    // so that "" is an empty value, as the written form gives one.
    bool quoted = mPendingQuoted;
    mPendingQuoted = false;
    auto finish = [&] {
        if (!token.empty() || quoted) {
            tokens.push_back(QEL_CString(token.data(), token.size()));
        }
        token.clear();
        quoted = false;
    };
    for (const char c : text) {
        switch (mState) {
        case 0:
            if (c == ' ' || c == '\t') {
                // An empty unquoted token is dropped by finish, so a run of blanks separates just
                // once.
                finish();
            } else if (c == '"') {
                mState = 2;
                quoted = true;
            } else if (c == '#') {
                // The comment takes the rest of the line, a backslash at its end included, so it
                // is not continued. Inside quotes the character is ordinary text, as state 2 does
                // not look for it.
                finish();
                mContinued = false;
                return false;
            } else if (c == '\\') {
                mState = 1;
            } else {
                token.push_back(c);
            }
            break;
        // The backslash disappears before a double quote, a '#' or another backslash and stays
        // before other characters, so C:\dir keeps its form. Before a blank it stays too and the
        // token ends there: the blank itself is not escaped.
        case 1:
            if (c == ' ' || c == '\t') {
                token.push_back('\\');
                finish();
            } else if (c == '"' || c == '#' || c == '\\') {
                token.push_back(c);
            } else {
                token.push_back('\\');
                token.push_back(c);
            }
            mState = 0;
            break;
        case 2:
            if (c == '"') {
                mState = 0;
            } else if (c == '\\') {
                mState = 3;
            } else {
                token.push_back(c);
            }
            break;
        default:  // 3
            // Inside quotes the backslash disappears before a double quote or a backslash alone,
            // the two characters that formatWrittenValues escapes.
            if (c != '"' && c != '\\') {
                token.push_back('\\');
            }
            token.push_back(c);
            mState = 2;
            break;
        }
    }
    if (mState == 1 || mState == 3) {
        mPending = QEL_CString(token.data(), token.size());
        mPendingQuoted = quoted;
        mState = mState == 1 ? 0 : 2;
        mContinued = true;
        return true;
    }
    finish();
    mContinued = false;
    return false;
}

bool QEL_Profile::Parser::readLine(QEL_CString& line)
{
    if (mpFile.get() == nullptr || mpFile->isEof()) {
        return false;
    }
    line = mpFile->readLine();
    // Counts lines of the file, so a statement continued over three lines advances the number by
    // three.
    ++mLineNumber;
    // Trailing carriage returns go with the blanks, so CRLF files read as LF files.
    line = line.trim(QEL_CString::trailing);
    return true;
}

void QEL_Profile::Parser::refuseZeroByte(const QEL_CString& line) const
{
    ::refuseZeroByte(mFileName, mLineNumber, line);
}

void QEL_Profile::Parser::dispatch(QEL_Profile& profile, const QEL_CString& keyword, const ValueList& values,
                                   int32_t line)
{
    // The position must be left before setParameter runs, which stores it with the values.
    profile.setParseSource(mFileName, line);
    try {
        profile.setParameter(keyword, values);
    } catch (QEL_Exception& exception) {
        // Taken back on failure and, below, on success as well: an overriding setParameter may
        // store nothing, as for a section header, and a position left over would then be given to
        // the next value set by code.
        profile.takeParseSource();
        prependText(exception, QEL_MsgString(8343, "VQM8343W", mFileName.data(), line));
        throw;
    }
    profile.takeParseSource();
}

// ---- QEL_Profile::StandardParser -------------------------------------------------

QEL_Profile::StandardParser::StandardParser(const QEL_CString& fileName) : Parser(fileName) {}

QEL_Profile::StandardParser::~StandardParser() = default;

// Collects lines until tokenize reports a complete statement, then passes its first token as the
// keyword and the rest as values. A keyword standing alone is passed with an empty list.
void QEL_Profile::StandardParser::parse(QEL_Profile& profile)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    reset();
    ValueList tokens;
    QEL_CString line;
    int32_t firstLine = 0;
    auto dispatchTokens = [&] {
        if (tokens.empty()) {
            return;
        }
        // Tests the tokens, not the line, so a control character inside a comment does no harm. A
        // zero byte is refused earlier, on the whole line, comments included.
        if (const QEL_CString* refused = findControlText(tokens)) {
            refuseText(getFileName(), firstLine, tokens.front(), *refused);
        }
        const QEL_CString keyword = tokens.front();
        const ValueList values(tokens.begin() + 1, tokens.end());
        dispatch(profile, keyword, values, firstLine);
    };
    while (readLine(line)) {
        if (line.isEmpty()) {
            continue;
        }
        // Kept from the first line of a continued statement, so that messages and stored positions
        // name where it begins.
        if (!mContinued) {
            firstLine = getLineNumber();
        }
        refuseZeroByte(line);
        if (!tokenize(line, tokens)) {
            dispatchTokens();
        }
    }
    if (mContinued) {
        // The file ended on a continued line. What was read of the statement still counts, with
        // the unfinished token as its last value.
        if (!mPending.isEmpty()) {
            tokens.push_back(mPending);
        }
    } else {
        // The list still holds the last statement, which has already been passed on; without this
        // the call below would set it a second time.
        tokens.clear();
    }
    reset();
    dispatchTokens();
}

// ---- QEL_Profile::SimpleKeyValueParser --------------------------------------------

QEL_Profile::SimpleKeyValueParser::SimpleKeyValueParser(const QEL_CString& fileName, const QEL_CString& separator)
    : Parser(fileName),
      mSeparator(separator)
{}

QEL_Profile::SimpleKeyValueParser::~SimpleKeyValueParser() = default;

// Each line is split once at the separator, with no quotes, comments or continuation: with "=" the
// line a=b=c gives the keyword a and the value b=c. A non-empty line without the separator is an
// error, and blanks around it stay part of keyword and value.
void QEL_Profile::SimpleKeyValueParser::parse(QEL_Profile& profile)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_CString line;
    while (readLine(line)) {
        if (line.isEmpty()) {
            continue;
        }
        refuseZeroByte(line);
        const int32_t at = line.index(mSeparator);
        if (at < 0) {
            QEL_MsgString message(8414, "VQM8414E", getFileName().data(), mSeparator.data());
            const QEL_WString& text = message.getText();
            if (!text.isEmpty() && text[text.length() - 1] != u' ') {
                message = message + u" ";
            }
            QEL_Exception exception(message + QEL_WString(line));
            prependText(exception, QEL_MsgString(8343, "VQM8343W", getFileName().data(), getLineNumber()));
            throw exception;
        }
        const QEL_CString key = line.subString(0, static_cast<size_t>(at));
        const ValueList value{line.subString(static_cast<size_t>(at) + mSeparator.length())};
        if (hasControlCharacter(key)) {
            refuseText(getFileName(), getLineNumber(), key, key);
        }
        if (const QEL_CString* refused = findControlText(value)) {
            refuseText(getFileName(), getLineNumber(), key, *refused);
        }
        dispatch(profile, key, value, getLineNumber());
    }
}

// ---- QEL_Profile::StringParser -------------------------------------------------------

QEL_Profile::StringParser::~StringParser() = default;

void QEL_Profile::StringParser::reset()
{
    mState = 0;
    mContinued = false;
    mPending = QEL_CString();
    mQuote = 0;
}

// Works like Parser::tokenize with the same four states, but the quote, escape and delimiter
// characters come from members. The result is true while a quote is open, since the caller cuts
// its text at blanks without looking at quotes.
bool QEL_Profile::StringParser::tokenize(const QEL_CString& piece, ValueList& tokens)
{
    if (!mContinued) {
        tokens.clear();
    }
    QEL_CString text(mPending);
    text.append(piece);
    mPending = QEL_CString();
    QEL_CString token;
    auto isIn = [](const QEL_CString& set, char c) { return set.indexOf(c) >= 0; };
    for (size_t i = 0; i < text.length(); ++i) {
        const char c = text[i];
        switch (mState) {
        case 0:
            if (isIn(mEscapeCharacters, c)) {
                mState = 1;
            } else if (isIn(mQuoteCharacters, c)) {
                mState = 2;
                // Remembers which character opened the quote, so that a different quote character
                // inside it is ordinary text.
                mQuote = c;
            } else if (isIn(mDelimiters, c)) {
                if (!token.isEmpty()) {
                    tokens.push_back(token);
                }
                token = QEL_CString();
            } else {
                token.append(c);
            }
            break;
        case 1:
            // Outside quotes the backslash disappears just before the characters listed as
            // escapable there; otherwise it stays in the token.
            if (!isIn(mEscapableOutsideQuotes, c)) {
                token.append('\\');
            }
            token.append(c);
            mState = 0;
            break;
        case 2:
            if (isIn(mEscapeCharacters, c)) {
                mState = 3;
            } else if (c == mQuote) {
                mState = 0;
                mQuote = 0;
            } else {
                token.append(c);
            }
            break;
        default:  // 3
            if (!isIn(mEscapableInsideQuotes, c)) {
                token.append('\\');
            }
            token.append(c);
            mState = 2;
            break;
        }
    }
    // The blank at the end of the piece is already part of the token. With A='x y' the first piece
    // leaves "x " pending, and the second piece completes it to "x y".
    if (mState == 2 || mState == 3) {
        mPending = token;
        mContinued = true;
        return true;
    }
    if (!token.isEmpty()) {
        tokens.push_back(token);
    }
    mContinued = false;
    return false;
}

// ---- QEL_Profile::StandardStringParser -------------------------------------------------

QEL_Profile::StandardStringParser::StandardStringParser(const QEL_CString& text)
    : mText(text),
      mPieceSeparators{QEL_CString(" "), QEL_CString("\t")}
{
    // These sets define the notation KEY=a,b with single quotes: the sample gives the tokens KEY,
    // a and b. A double quote does not open a quoted text. Inside single quotes a doubled
    // backslash stays doubled, because the backslash is not in that set.
    mEscapeCharacters = "\\";
    mEscapableOutsideQuotes = "\\\"'=,";
    mEscapableInsideQuotes = "'\"";
    mQuoteCharacters = "'";
    mDelimiters = "=, \t";
}

QEL_Profile::StandardStringParser::~StandardStringParser() = default;

// Cuts the text behind each blank or tab and tokenizes piece by piece; a piece that leaves no
// quote open is one complete setting. For "A=1 B" the pieces are "A=1 " and "B", which set A to 1
// and B to YES.
void QEL_Profile::StandardStringParser::parse(TargetMap targets, NameMap names)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    reset();
    ValueList tokens;
    QEL_CString rest(mText);
    while (!rest.isEmpty()) {
        int32_t end = -1;
        if (rest.length() > 1) {
            for (const QEL_CString& separator : mPieceSeparators) {
                // The search starts at the second character, so a piece takes in at least one
                // character and the rest gets shorter in every round. A leading blank merely
                // becomes part of a piece.
                const int32_t at = rest.index(separator, 1);
                if (at > 0 && (end < 0 || at < end)) {
                    end = at;
                }
            }
        }
        if (end < 0) {
            end = static_cast<int32_t>(rest.length()) - 1;
        }
        // The separator stays at the end of the piece, because inside quotes it belongs to the
        // value.
        const QEL_CString piece = rest.subString(0, static_cast<size_t>(end) + 1);
        rest = rest.subString(static_cast<size_t>(end) + 1);
        if (!tokenize(piece, tokens)) {
            dispatch(targets, names, tokens);
        }
    }
    // The text ended inside a quote; what was collected is taken as the last value.
    if (mContinued) {
        if (!mPending.isEmpty()) {
            tokens.push_back(mPending);
        }
    } else {
        tokens.clear();
    }
    reset();
    dispatch(targets, names, tokens);
}

// Passes one setting on and empties the token list. The upper-cased keyword must be in both maps:
// the first gives the profile to change, the second the name the setting has there. No source
// position is left for setParameter, so such settings show no file or line in messages.
void QEL_Profile::StandardStringParser::dispatch(const TargetMap& targets, const NameMap& names, ValueList& tokens)
{
    if (tokens.empty()) {
        return;
    }
    if (const QEL_CString* refused = findControlText(tokens)) {
        throw controlTextError(tokens.front(), *refused);
    }
    QEL_CString keyword = tokens.front();
    tokens.erase(tokens.begin());
    // A keyword without a value is a switch turned on.
    if (tokens.empty()) {
        tokens.push_back(QEL_CString("YES"));
    }
    keyword.toUpper();
    auto target = targets.find(keyword);
    auto name = names.find(keyword);
    if (target == targets.end() || name == names.end() || target->second == nullptr) {
        throw QEL_IllegalAccessException(QEL_MsgString(8305, "VQM8305E", keyword.data(), mText.data()));
    }
    target->second->setParameter(name->second, tokens);
    tokens.clear();
}
