/*
 * Turns the text of an Oracle parameter file into keywords with values, answers lookups on them
 * and writes them back as text. The parser hands each parameter to the profile as it completes
 * and, once the whole file is read, replaces the control file entry with a clean list of names.
 * Lookups and replacements of a bare name follow one order of prefixes, while the renaming code
 * passes stored names straight to the base class. A caller that renames a SID does so after the
 * parse and before saveProfile, since both work on the stored values. Those values live in the
 * base class; the instance name kept here only steers the lookup.
 */
#include "common/dbcontrol/qel-oracledatabaseprofile.h"

#include <atomic>
#include <map>
#include <vector>

#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-stringsearch.h"
#include "library/base/qel-stringtokenizer.h"
#include "library/base/qel-system.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "common/dbcontrol/qel-oracleutilfunctions.h"

namespace {

// Atomic because all profile objects of the process share it, whatever thread they are used on. It
// is not stored anywhere, so a new process starts again at 1.
std::atomic<uint32_t> gControlFileCounter{1};

QEL_CString upperCase(const QEL_CString& text)
{
    QEL_CString upper = text;
    upper.toUpper();
    return upper;
}

bool endsWith(const QEL_CString& text, char c)
{
    // The empty test must come first: length() - 1 on an empty text would wrap around to a huge
    // index.
    return !text.isEmpty() && text[text.length() - 1] == c;
}

// The trim comes after the strip, so blanks that stood behind the removed character go as well: "(
// /a" with '(' becomes "/a".
QEL_CString withoutLeadingAndTrailing(const QEL_CString& text, char c)
{
    return text.strip(QEL_CString::both, c).trim(QEL_CString::both);
}

}  // namespace

QEL_CString QEL_OracleDatabaseProfile::archiveDestName(int32_t n)
{
    return QEL_CString("LOG_ARCHIVE_DEST_") + QEL_System::toString(static_cast<int64_t>(n));
}

QEL_CString QEL_OracleDatabaseProfile::onlineLogDestName(int32_t n)
{
    return QEL_CString("DB_CREATE_ONLINE_LOG_DEST_") + QEL_System::toString(static_cast<int64_t>(n));
}

QEL_OracleDatabaseProfile::QEL_OracleDatabaseProfile(const QEL_CString& instanceName)
    : QEL_SerializableClass(0, QEL_CString()),
      mInstanceName(instanceName)
{}

QEL_OracleDatabaseProfile::QEL_OracleDatabaseProfile(const QEL_OracleDatabaseProfile& other)
    : QEL_SerializableClass(other),
      mInstanceName(other.mInstanceName)
{}

QEL_OracleDatabaseProfile::~QEL_OracleDatabaseProfile() = default;

QEL_OracleDatabaseProfile& QEL_OracleDatabaseProfile::operator=(const QEL_OracleDatabaseProfile& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

// The copy constructor keeps the instance name, so it is emptied here afterwards. A bare name
// looked up in the clone therefore goes straight to "*." and then to the name alone, even if the
// original had an instance setting. The caller gets a new object and has to delete it.
QEL_OracleDatabaseProfile* QEL_OracleDatabaseProfile::clone() const
{
    QEL_OracleDatabaseProfile* copy = new QEL_OracleDatabaseProfile(*this);
    copy->mInstanceName = QEL_CString();
    return copy;
}

// The base part goes first and the class header second; readObject must keep the same order. The
// instance name is not written, so an object that is read back keeps the one it was constructed
// with.
void QEL_OracleDatabaseProfile::writeObject(QEL_Serialization& serialization) const
{
    QEL_Profile::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_OracleDatabaseProfile::readObject(QEL_Serialization& serialization)
{
    QEL_Profile::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

// The list is built as 6 fixed names, 10 archive destinations, 1 file destination, 5 online log
// destinations and 2 more names, 24 in all. The names carry no prefix, so a lookup with them
// resolves prefixes as usual.
QEL_Profile::ValueList QEL_OracleDatabaseProfile::getPropertyNames(int32_t /*categories*/, int32_t /*tolerant*/)
{
    ValueList names{CONTROL_FILES,  BACKGROUND_DUMP_DEST, USER_DUMP_DEST,
                    CORE_DUMP_DEST, DIAGNOSTIC_DEST,      LOG_ARCHIVE_DEST};
    for (int32_t n = 1; n <= 10; ++n) {
        names.push_back(archiveDestName(n));
    }
    names.push_back(DB_CREATE_FILE_DEST);
    for (int32_t n = 1; n <= 5; ++n) {
        names.push_back(onlineLogDestName(n));
    }
    names.push_back(CLUSTER_DATABASE);
    names.push_back(DB_UNIQUE_NAME);
    return names;
}

// ---- Prefix resolution ----------------------------------------------------------

bool QEL_OracleDatabaseProfile::hasParameter(const QEL_CString& name) const
{
    // A dot means that the name already carries its prefix, so it is tested as it stands and no
    // other prefix is tried.
    if (name.indexOf('.') >= 0) {
        return hasProperty(name);
    }
    const QEL_CString upper = upperCase(name);
    if (!mInstanceName.isEmpty() && hasProperty(mInstanceName + "." + upper)) {
        return true;
    }
    return hasProperty(QEL_CString("*.") + upper) || hasProperty(upper);
}

// Uses the same order as hasParameter but returns the stored name instead of a yes or no. When
// nothing is stored, the result is the bare name in upper case, so replaceParameter then works on
// an entry without a prefix.
QEL_CString QEL_OracleDatabaseProfile::resolve(const QEL_CString& name) const
{
    const QEL_CString upper = upperCase(name);
    if (name.indexOf('.') >= 0) {
        return upper;
    }
    if (!mInstanceName.isEmpty() && hasProperty(mInstanceName + "." + upper)) {
        return mInstanceName + "." + upper;
    }
    if (hasProperty(QEL_CString("*.") + upper)) {
        return QEL_CString("*.") + upper;
    }
    return upper;
}

QEL_Profile::ValueIterator QEL_OracleDatabaseProfile::getValueIterator(const QEL_CString& keyword, bool keepCase)
{
    if (keyword.indexOf('.') >= 0) {
        return QEL_Profile::getValueIterator(keyword, keepCase);
    }
    const QEL_CString upper = upperCase(keyword);
    std::vector<QEL_CString> tries;
    if (!mInstanceName.isEmpty()) {
        tries.push_back(mInstanceName + "." + upper);
    }
    tries.push_back(QEL_CString("*.") + upper);
    // The base class reports a missing name by an exception, which here only means that the next
    // prefix is due. With instance PRD, "db_name" is tried as "PRD.DB_NAME", then as "*.DB_NAME".
    for (const QEL_CString& name : tries) {
        try {
            return QEL_Profile::getValueIterator(name, keepCase);
        } catch (const QEL_Exception& e) {
            QEL_TRACE(APPLICATION_MAX, e.getMessage().toAscii());
            QEL_TRACE(APPLICATION_MAX, "The preceding exception can be ignored.");
        }
    }
    // The last attempt stands outside the try block on purpose: if the bare name is missing too,
    // its exception reaches the caller.
    return QEL_Profile::getValueIterator(upper, keepCase);
}

// Resolving first makes the new values land on the entry that a lookup would find. With only
// "*.DB_NAME" stored, replacing "DB_NAME" changes that entry and adds no second one.
void QEL_OracleDatabaseProfile::replaceParameter(const QEL_CString& keyword, const ValueList& values)
{
    QEL_Profile::replaceParameter(resolve(keyword), values);
}

// ---- Values as Oracle writes them ---------------------------------------------------

QEL_CString QEL_OracleDatabaseProfile::getValueText(const QEL_CString& name, int32_t occurrence)
{
    ValueIterator values = getOccurrenceValues(name, true, occurrence);
    QEL_CString text;
    int32_t count = 0;
    while (values.hasNext()) {
        const QEL_CString value = values.next();
        // The undefined marker separates occurrences of a repeated name, so it ends the text of
        // this one.
        if (isUndefinedValue(value)) {
            break;
        }
        bool hasBlank = value.indexOf(' ') >= 0;
        bool quoted = !value.isEmpty() && (value[0] == '\'' || value[0] == '"');
        if (count == 0) {
            // Only the first value can be a whole list kept as one text, such as "(a, b)". It
            // contains a blank, but quotes around it would turn the list into a single string, so
            // it is left as it is.
            bool list = (!value.isEmpty() && value[0] == '(') || endsWith(value, ')');
            text.append(hasBlank && !quoted && !list ? QEL_CString("'") + value + "'" : value);
        } else {
            text.append(", ");
            text.append(hasBlank && !quoted ? QEL_CString("'") + value + "'" : value);
        }
        ++count;
    }
    // Brackets are added only for several values: "a" and "c d" give "(a, 'c d')", while "c d"
    // alone gives "'c d'". No value at all gives an empty text.
    if (count > 1) {
        text.prepend("(");
        text.append(")");
    }
    return text;
}

QEL_CString QEL_OracleDatabaseProfile::getValueString(const QEL_CString& keyword, int32_t occurrence,
                                                      bool* /*pDerived*/)
{
    return getValueText(keyword, occurrence);
}

QEL_CString QEL_OracleDatabaseProfile::removeComment(const QEL_CString& value)
{
    if (!value.isEmpty() && value[0] == '#') {
        return QEL_CString();
    }
    for (size_t i = 0; i < value.length(); ++i) {
        // An escaped "#" belongs to the value, so the search goes on behind it.
        if (value[i] != '#' || (i > 0 && value[i - 1] == '\\')) {
            continue;
        }
        // A quote further on suggests that this "#" lies inside a quoted text, so it does not
        // start a comment. "/a#old" is cut to "/a", but "'/a#1'" stays whole because a quote
        // follows the "#".
        QEL_CString rest = value.subString(i + 1);
        if (rest.indexOf('\'') < 0 && rest.indexOf('"') < 0) {
            return value.subString(0, i);
        }
    }
    return value;
}

QEL_CString QEL_OracleDatabaseProfile::unquoteValue(const QEL_CString& value)
{
    // Single quotes are removed before double ones, so "'"/a"'" loses both pairs and gives /a.
    return value.trim(QEL_CString::both).strip(QEL_CString::both, '\'').strip(QEL_CString::both, '"');
}

QEL_CString QEL_OracleDatabaseProfile::getUnquoted(const char* pName)
{
    // The test makes a missing parameter an empty result, so the getters built on this method need
    // no exception handling for it.
    if (!hasParameter(pName)) {
        return QEL_CString();
    }
    return unquoteValue(getSingleProperty(pName, true));
}

// ---- Parameters that backup and restore need ------------------------------------------

QEL_OracleDatabaseProfile::NameList QEL_OracleDatabaseProfile::splitControlFileList(const QEL_CString& value,
                                                                                    const QEL_CString& separator)
{
    NameList names;
    QEL_StringTokenizer tokens(value);
    // The tokenizer returns this text when nothing is left. It has to differ from an empty token,
    // which can occur between two separators and must not end the loop.
    const QEL_CString end("\x01end");
    for (QEL_CString token = tokens.nextToken(separator, true, end); token != end;
         token = tokens.nextToken(separator, true, end)) {
        token = token.trim(QEL_CString::both);
        if (token.isEmpty() || token[0] == '#') {
            continue;
        }
        int32_t mark = token.indexOf('#');
        if (mark > 0) {
            token = token.subString(0, static_cast<size_t>(mark));
        }
        // The order works from the outside in: brackets and commas go before the quotes they
        // enclose. "('/a/c1.ctl'" first loses "(" and then both quotes, which leaves "/a/c1.ctl".
        for (char c : {'(', ')', ',', '\'', '"', '\\'}) {
            token = withoutLeadingAndTrailing(token, c);
        }
        if (!token.isEmpty()) {
            names.append(token);
        }
    }
    return names;
}

QEL_OracleDatabaseProfile::NameList QEL_OracleDatabaseProfile::getControlFiles()
{
    NameList names;
    if (!hasParameter(CONTROL_FILES)) {
        return names;
    }
    ValueIterator values = getValueIterator(CONTROL_FILES, true);
    while (values.hasNext()) {
        const QEL_CString value = values.next();
        // Markers between occurrences are skipped rather than ending the loop, so the names of
        // repeated settings are all collected.
        if (isUndefinedValue(value)) {
            continue;
        }
        QEL_CString trimmed = value.trim(QEL_CString::both);
        // A comma anywhere in the value decides the separator; blanks separate names only when
        // there is none. "/a, /b" and "/a /b" both give two names.
        NameList split = splitControlFileList(trimmed, QEL_CString(trimmed.indexOf(',') >= 0 ? "," : " "));
        QEL_UnsafeCollectionIterator<QEL_CString> it(split, true);
        while (it.next()) {
            names.append(it.current());
        }
    }
    return names;
}

QEL_OracleDatabaseProfile::NameList QEL_OracleDatabaseProfile::getOnlineLogDests()
{
    NameList dests;
    // Numbers that are not set are skipped, so a position in the result does not tell the number
    // of the destination.
    for (int32_t n = 1; n <= 5; ++n) {
        QEL_CString name = onlineLogDestName(n);
        if (hasParameter(name)) {
            dests.append(unquoteValue(getSingleProperty(name, true)));
        }
    }
    return dests;
}

QEL_OracleDatabaseProfile::NameList QEL_OracleDatabaseProfile::getArchiveDests()
{
    NameList dests;
    if (hasParameter(LOG_ARCHIVE_DEST)) {
        dests.append(unquoteValue(getSingleProperty(LOG_ARCHIVE_DEST, true)));
    }
    for (int32_t n = 1; n <= 10; ++n) {
        QEL_CString name = archiveDestName(n);
        if (!hasParameter(name)) {
            continue;
        }
        // Assigned anew by each value that has a usable LOCATION, so the last one counts and each
        // numbered parameter adds at most one entry.
        QEL_CString location;
        ValueIterator values = getValueIterator(name, true);
        while (values.hasNext()) {
            const QEL_CString value = values.next();
            int32_t at = value.index("LOCATION", 0, QEL_CString::ignoreCase);
            // Values without a LOCATION, such as a SERVICE destination, and those that point at
            // the recovery area name no directory of their own.
            if (at < 0 ||
                value.index("USE_DB_RECOVERY_FILE_DEST", static_cast<size_t>(at), QEL_CString::ignoreCase) >= 0) {
                continue;
            }
            int32_t equals = value.index("=", static_cast<size_t>(at));
            if (equals < 0) {
                continue;
            }
            size_t start = static_cast<size_t>(equals) + 1;
            // The search starts one character late so that a blank right after "=" does not end
            // the path at once. For "LOCATION=/arch MANDATORY" start is 9 and blank is 14, which
            // gives the 5 characters "/arch". Without a later blank the rest of the value is
            // taken, and a closing quote in it is removed by unquoteValue below.
            int32_t blank = start + 1 < value.length() ? value.index(" ", start + 1) : -1;
            location = blank < 0 ? value.subString(start) : value.subString(start, static_cast<size_t>(blank) - start);
        }
        location = unquoteValue(removeComment(location));
        if (!location.isEmpty()) {
            dests.append(location);
        }
    }
    return dests;
}

bool QEL_OracleDatabaseProfile::isClusterDatabase()
{
    return hasParameter(CLUSTER_DATABASE) && upperCase(getSingleProperty(CLUSTER_DATABASE, true)) == "TRUE";
}

void QEL_OracleDatabaseProfile::setControlFiles(const ValueList& names)
{
    replaceParameter(CONTROL_FILES, names);
}

void QEL_OracleDatabaseProfile::setControlFiles(const NameList& names)
{
    ValueList values;
    QEL_UnsafeCollectionIterator<QEL_CString> it(names, true);
    while (it.next()) {
        values.push_back(it.current());
    }
    setControlFiles(values);
}

void QEL_OracleDatabaseProfile::setDbName(const QEL_CString& value)
{
    replaceParameter(DB_NAME, {value});
}

// A parameter that is not there yet is stored with "*.", so it holds for all instances. Plain
// replaceParameter would resolve it to the bare name.
void QEL_OracleDatabaseProfile::setDbUniqueName(const QEL_CString& value)
{
    if (hasParameter(DB_UNIQUE_NAME)) {
        replaceParameter(DB_UNIQUE_NAME, {value});
    } else {
        QEL_Profile::replaceParameter(QEL_CString("*.") + DB_UNIQUE_NAME, {value});
    }
}

void QEL_OracleDatabaseProfile::setClusterDatabase(bool on)
{
    replaceParameter(CLUSTER_DATABASE, {QEL_CString(on ? "TRUE" : "FALSE")});
}

// ---- Writing and rewriting --------------------------------------------------------------

void QEL_OracleDatabaseProfile::saveProfile(QEL_File& file)
{
    QEL_TRACE(APPLICATION_MIN, "saveProfile");
    std::vector<QEL_CString> names;
    for (const auto& entry : getValues()) {
        // A name without any value (CONTROL_FILES of a file that had none)
        // has no line to write: "NAME = " would not read back.
        if (!entry.second.empty()) {
            names.push_back(entry.first);
        }
    }
    // The names were gathered first, so getValueText does not run while the stored map is being
    // walked.
    for (const QEL_CString& name : names) {
        file.write(name + " = " + getValueText(name, 0) + "\n");
    }
}

// An ASM path has its disk group renamed; any other value has the old SID replaced in its
// directories. An ASM value whose group name comes out empty is returned unchanged.
QEL_CString QEL_OracleDatabaseProfile::adjust(const QEL_CString& value, const QEL_CString& oldSid,
                                              const QEL_CString& newValue)
{
    QEL_TRACE(APPLICATION_MIN, "adjust: " << value);
    if (QEL_OracleUtilFunctions::isAsmPathWithoutBlank(value)) {
        QEL_TRACE(APPLICATION_MIN, "is ASM");
        QEL_CString group =
            QEL_OracleUtilFunctions::getDiskGroupName(value.subString(static_cast<size_t>(value.indexOf('+'))));
        QEL_TRACE(APPLICATION_MIN, "dgName.data() = " << group);
        if (group.isEmpty()) {
            return value;
        }
        return QEL_OracleUtilFunctions::cloneAsmPath(newValue, value);
    }
    QEL_TRACE(APPLICATION_MIN, "no ASM, but maybe has path");
    return QEL_OracleUtilFunctions::replaceSidInDirectory(oldSid, newValue, value);
}

// Works in two stages: the walk changes values in place and only notes the names to be renamed,
// then the notes are carried out. Control file values are never changed here; their entry at most
// gets a new prefix, and callers set new names through setControlFiles.
void QEL_OracleDatabaseProfile::rewriteNames(const QEL_CString& oldSid, const QEL_CString& newValue, bool diskGroups)
{
    auto change = [&](const QEL_CString& value) {
        // Markers pass through untouched, so repeated occurrences stay separated.
        if (isUndefinedValue(value)) {
            return value;
        }
        return diskGroups ? adjust(value, oldSid, newValue)
                          : QEL_OracleUtilFunctions::replaceSidInDirectory(oldSid, newValue, value);
    };
    const QEL_CString oldPrefix = oldSid + ".";
    std::vector<QEL_CString> removed;
    std::map<QEL_CString, ValueList> added;
    // A copy: the walk replaces values of the names it visits.
    const ValueMap stored = getValues();
    for (const auto& [name, values] : stored) {
        if (!name.contains(CONTROL_FILES)) {
            int32_t dot = name.indexOf('.');
            ValueList changed;
            for (const QEL_CString& value : values) {
                changed.push_back(change(value));
            }
            // The prefix only has to begin with the old SID, so numbered cluster instances match
            // as well. From PRD to QAS with disk groups, "PRD1.THREAD" becomes "QAS1.THREAD". The
            // "*" prefix does not match, so such names stay and just their values change.
            if (dot >= 0 && name.subString(0, static_cast<size_t>(dot)).index(oldSid) == 0 && !oldSid.isEmpty()) {
                removed.push_back(name);
                QEL_CString renamed =
                    diskGroups ? name.replaceFirst(oldSid, newValue) : name.replaceFirst(oldPrefix, newValue + ".");
                added[renamed] = changed;
            }
            // The base class method is called because the name is already the stored one. The
            // method of this class would resolve a bare name and could overwrite its "*." entry
            // instead.
            QEL_Profile::replaceParameter(name, changed);
        } else if (name.contains(oldPrefix + CONTROL_FILES)) {
            removed.push_back(name);
            added[name.replaceFirst(oldPrefix, newValue + ".")] = values;
        }
    }
    // Removal must come before adding, because an old and a new name can be equal, for example
    // when both SIDs are the same. In the other order the entry just added would be deleted.
    for (const QEL_CString& name : removed) {
        QEL_TRACE(APPLICATION_MIN, "remove key " << name);
        removeProperty(name, true);
    }
    for (const auto& [name, values] : added) {
        QEL_TRACE(APPLICATION_MIN, "add new key " << name);
        QEL_Profile::replaceParameter(name, values);
    }
}

void QEL_OracleDatabaseProfile::replaceSid(const QEL_CString& oldSid, const QEL_CString& newSid)
{
    QEL_TRACE(APPLICATION_MIN, "replaceSid: '" << oldSid << "','" << newSid << "'");
    rewriteNames(oldSid, newSid, false);
}

void QEL_OracleDatabaseProfile::replaceSidAndDGnames(const QEL_CString& oldSid, const QEL_CString& newValue)
{
    QEL_TRACE(APPLICATION_MIN, "replaceSidAndDGnames: '" << oldSid << "','" << newValue << "'");
    rewriteNames(oldSid, newValue, true);
}

QEL_CString QEL_OracleDatabaseProfile::generateControlFileName(const QEL_CString& diskGroup)
{
    // fetch_add returns the number before the increment, so the first name in a process ends in
    // "/control1.ctl" and calls at the same time get different numbers.
    uint32_t number = gControlFileCounter.fetch_add(1);
    QEL_CString name =
        QEL_CString("+") + diskGroup + "/control" + QEL_System::toString(static_cast<int64_t>(number)) + ".ctl";
    QEL_TRACE(APPLICATION_MIN, "control file name = " << name);
    return name;
}

// Two dots are needed in the base name: "current.261.843" matches, "control01.ctl" does not. Dots
// in the directory part do not count.
bool QEL_OracleDatabaseProfile::isOmfFileName(const QEL_CString& path)
{
    QEL_StringSearch search(QEL_CString("*.*.*"));
    const int32_t first = 1;
    return search.match(QEL_System::baseName(path), first) > 0;
}

// ---- Parser ---------------------------------------------------------------------------------

QEL_OracleDatabaseProfile::Parser::Parser(const QEL_CString& fileName) : QEL_Profile::Parser(fileName), mSeparator("=")
{}

QEL_OracleDatabaseProfile::Parser::~Parser() = default;

// Overrides the general entry point just to refuse it. The overload is chosen by the static type
// of the argument, so callers must pass the profile as QEL_OracleDatabaseProfile, not as a
// reference to its base class.
void QEL_OracleDatabaseProfile::Parser::parse(QEL_Profile& /*profile*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

// Collects the values of one parameter over as many lines as it takes and stores them when it is
// complete. The flag pending says that the current name still waits for values; inList says that
// an opening bracket has not been closed yet.
void QEL_OracleDatabaseProfile::Parser::parse(QEL_OracleDatabaseProfile& profile)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(APPLICATION_MIN, "parse");
    QEL_CString name;
    QEL_CString value;
    ValueList values;
    bool pending = false;
    bool inList = false;
    // Clearing the values is part of storing, otherwise the next parameter would begin with those
    // of the last one.
    auto store = [&](const QEL_CString& key) {
        profile.setParameter(key, values);
        values.clear();
    };
    QEL_CString line;
    while (readLine(line)) {
        // A value of one zero byte is the profile's undefined marker, which
        // no saved file could hold.
        refuseZeroByte(line);
        line = line.trim(QEL_CString::both);
        if (line.isEmpty() || line[0] == '#') {
            continue;
        }
        // The first separator counts, so "log_archive_dest_1 = LOCATION=/arch" keeps
        // "LOCATION=/arch" as its value.
        int32_t separator = line.index(mSeparator);
        if (pending) {
            // Inside a list an "=" is part of the value, so the line is taken whole. Outside a
            // list it would start a new assignment.
            if (inList || separator < 0) {
                value = line;
            } else {
                // A new assignment ends the pending parameter, which is
                // stored without its instance prefix.
                QEL_TRACE(APPLICATION_MIN, "adding: " << name << " with " << value);
                int32_t dot = name.indexOf('.');
                store(dot >= 0 ? name.subString(static_cast<size_t>(dot) + 1) : name);
                pending = false;
                name = line.subString(0, static_cast<size_t>(separator)).trim(QEL_CString::trailing);
                value = line.subString(static_cast<size_t>(separator) + 1).trim(QEL_CString::both);
                QEL_TRACE(APPLICATION_MIN, "param (" << name << "," << value << ")");
            }
        } else {
            if (separator < 0) {
                QEL_Exception exception(QEL_MsgString(8414, "VQM8414E", getFileName().data(), mSeparator.data()));
                QEL_WString text(exception.getMessage());
                text.append(QEL_WString(QEL_CString("\"") + line.trim(QEL_CString::trailing) + "\"\n"));
                exception.setText(text);
                throw exception;
            }
            name = line.subString(0, static_cast<size_t>(separator)).trim(QEL_CString::trailing);
            value = line.subString(static_cast<size_t>(separator) + 1).trim(QEL_CString::both);
            QEL_TRACE(APPLICATION_MIN, "param (" << name << "," << value << ")");
        }
        value = removeComment(value);
        if (value.isEmpty()) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        values.push_back(value);
        // Both bracket tests run on the same value, so "(a, b)" on one line opens and closes the
        // list at once and is stored as a single value. With "('/a'," and then "'/b')" the first
        // line leaves the parameter pending and the second stores it with two values.
        if (value.indexOf('(') >= 0) {
            inList = true;
        }
        if (value.indexOf(')') >= 0) {
            inList = false;
            pending = false;
            store(name);
        } else if (inList || endsWith(value, '\\')) {
            pending = true;
        } else {
            pending = false;
            store(name);
        }
    }
    if (pending && !values.empty()) {
        // Nothing written back may lose a parameter.
        store(name);
    }
    // Runs after the loop because it needs all occurrences. The argument is computed before the
    // replacement starts, so the old values are still readable, and afterwards each value holds
    // one bare file name. A file without control files gets an entry with no values, which
    // saveProfile leaves out.
    profile.replaceParameter(CONTROL_FILES, [&profile] {
        ValueList names;
        NameList list = profile.getControlFiles();
        QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
        while (it.next()) {
            names.push_back(it.current());
        }
        return names;
    }());
}
