/*
 * Turns the value lists stored under profile keywords into checked answers such as an application
 * type, a timeout, option bits or eligible device classes. The constructor installs a shared
 * descriptor table and a parent profile of defaults; readers then combine stored values,
 * environment variables and built-in fallbacks. Validation and text output go through these same
 * readers, so a rule changed in a reader changes both. Many answers depend on the application
 * type, and some readers store what they found, so a read can alter the profile. Keywords that
 * occur repeatedly are walked as one list in which an undefined value separates the occurrences.
 */
#include "common/profiles/qel-vexpointprofileclient.h"

#include <algorithm>
#include <climits>
#include <string>

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

using ValueList = QEL_Profile::ValueList;

// The position of a word is the type number that getApplicationType returns and that is compared
// with constants such as ORACLE. getPartitionGroupName also indexes this list with it, so
// reordering the words or inserting one in the middle changes the meaning of the numbers.
constexpr const char* kApplicationTypes[] = {"AUTO",    "SAP",    "ORDEX",          "ORACLE",  "SAP_ORACLE",
                                             "GENERIC", "VMWARE", "GENERIC_DURNEL", "SAP_HANA"};
// getSuspendType returns the position, so NO is 0, YES is 1 and OFFLINE is 2; getValueString turns
// the number back into the word through the same list.
constexpr const char* kSuspendTypes[] = {"NO", "YES", "OFFLINE"};
// LVM must stay at position 0, because getVolumeManager also answers 0 when nothing is configured.
constexpr const char* kVolumeManagers[] = {"LVM", "ASM"};
// The first three positions double as the two low option bits: NO is 0, YES is 1, ZARN_ONLY is 2.
// MANDATE at 3 and LATEST at 4 are mapped to bits of their own in getZarnBackupType, which depends
// on this order.
constexpr const char* kZarnOptions[] = {"NO", "YES", "ZARN_ONLY", "MANDATE", "LATEST"};
// In a DEVICE_CLASS statement these words end the list of class names, and each opens a parameter
// of its own that collects the words after it.
constexpr const char* kDeviceSubKeywords[] = {"USE_AT", "FROM", "TO", "ON_DBPARTITIONNUMS"};
// Serves both to recognise a timeout keyword and to list the names in getPropertyNames, so a
// timeout added here is handled in both places.
constexpr const char* kTimeoutKeywords[] = {"TIMEOUT_PARTITION",      "TIMEOUT_PREPARE", "TIMEOUT_FLASH",
                                            "TIMEOUT_VERIFY",         "TIMEOUT_CLOSE",   "TIMEOUT_FLASHRESTORE",
                                            "TIMEOUT_COMPLETERESTORE"};
constexpr const char* kDeviceClassPrefix = "DEVICE_CLASS:";
constexpr const char* kVersionsAllowed = "ADAPTIVE|<Number> [USE_FOR <device class>]";

// One row of the static table from which the constructor makes a ParameterDescriptor. In mLimit,
// -1 stands at the keywords whose readers accept several occurrences, such as DEVICE_CLASS, and 1
// at the others.
struct DescriptorRow {
    const char* mName;
    int32_t mType;
    const char* mAllowed;
    int32_t mLimit;
};

// Keep the names unique: the rows go into a map with insert_or_assign, so a second row with the
// same name would silently replace the first.
const DescriptorRow kDescriptors[] = {
    {"BACKUPIDPREFIX", 0, "", 1},
    {"TARGET_DATABASE_SUSPEND", 3, "NO|YES|OFFLINE", 1},
    {"LVM_FREEZE_THAW", 3, "YES|NO|AUTO", 1},
    {"EXTERNAL_LVM_PLUGIN", 0, "", 1},
    {"IGNORE_LVM_MIRROR_CHECK_ERROR", 0, "", 1},
    {"DEVICE_CLASS", 0, "", -1},
    {"PARTITION_GROUP", 0, "", -1},
    {"DELETE_FORCE", 0, "", 1},
    {"APPLICATION_TYPE", 3, "SAP|ORDEX|ORACLE|SAP_ORACLE|GENERIC|VMWARE|GENERIC_DURNEL|SAP_HANA", 1},
    {"NEGATIVE_LIST", 4, "NO_CHECK|WARN|ERROR", 1},
    {"VOLUME_MGR", 3, "LVM|ASM", 1},
    {"ZARN_BACKUP", 0, "", -1},
    {"ZARN_BACKUP_FROM_SNAPSHOT", 0, "", -1},
    {"MAX_VERSIONS", 3, kVersionsAllowed, -1},
    {"MAX_SNAPSHOT_VERSIONS", 3, kVersionsAllowed, -1},
    {"BID", 1, "", 1},
    {"ALLOW_FULL_FILE_BACKUP", 3, "YES|NO", 1},
    {"TIMEOUT_PARTITION", 1, "", 1},
    {"TIMEOUT_PREPARE", 1, "", 1},
    {"TIMEOUT_FLASH", 1, "", 1},
    {"TIMEOUT_VERIFY", 1, "", 1},
    {"TIMEOUT_CLOSE", 1, "", 1},
    {"TIMEOUT_FLASHRESTORE", 1, "", 1},
    {"TIMEOUT_COMPLETERESTORE", 1, "", 1},
    {"GLOBAL_SYSTEM_IDENTIFIER", 0, "", 1},
    {"ENHANCED_PARTITIONING", 3, "YES|NO", 1},
    {"INFILE", 4, "", 1},
    {"PRE_FLASH_CMD", 0, "", 1},
    {"POST_FLASH_CMD", 0, "", 1},
    {"OFFLOAD_SECTION_NAME", 0, "", 1},
    {"ORACLE_SECTION_NAME", 0, "", 1},
    {"ORACLE_SID", 3, "<SID>|GET_FROM_ENV", 1},
    {"HDB_KEYSTORE_ENTRY", 0, "", 1},
};

// The defaults that a section falls through to, in the order they are set.
const std::pair<const char*, const char*> kDefaults[] = {
    {"LVM_FREEZE_THAW", "AUTO"},         {"EXTERNAL_LVM_PLUGIN", ""},      {"IGNORE_LVM_MIRROR_CHECK_ERROR", "NO"},
    {"DEVICE_CLASS", "STANDARD"},        {"DELETE_FORCE", "NO"},           {"TIMEOUT_PARTITION", "3600"},
    {"TIMEOUT_PREPARE", "3600"},         {"TIMEOUT_FLASH", "120"},         {"TIMEOUT_VERIFY", "3600"},
    {"TIMEOUT_CLOSE", "3600"},           {"TIMEOUT_FLASHRESTORE", "3600"}, {"TIMEOUT_COMPLETERESTORE", "3600"},
    {"OFFLOAD_SECTION_TYPE", "OFFLOAD"}, {"ENHANCED_PARTITIONING", "YES"},
};

// Searches a word list from the front and gives the position of the first exact match, or -1. The
// array size is deduced, so a list can grow without a count to maintain. For example, "ASM" in
// kVolumeManagers gives 1 and "asm" gives -1.
template <size_t N>
int32_t indexIn(const char* const (&list)[N], const QEL_CString& value)
{
    for (size_t i = 0; i < N; ++i) {
        if (value == list[i]) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool contains(const ValueList& list, const QEL_CString& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool isTimeoutKeyword(const QEL_CString& keyword)
{
    return indexIn(kTimeoutKeywords, keyword) >= 0;
}

bool isDeviceSubKeyword(const QEL_CString& value)
{
    return indexIn(kDeviceSubKeywords, value) >= 0;
}

// The keywords whose text getValueString makes itself rather than from the
// stored values alone; it may give one where none is stored.
constexpr const char* kDerivedValueKeywords[] = {"APPLICATION_TYPE",
                                                 "BACKUPIDPREFIX",
                                                 "ZARN_BACKUP",
                                                 "ZARN_BACKUP_FROM_SNAPSHOT",
                                                 "VOLUME_MGR",
                                                 "NEGATIVE_LIST",
                                                 "INFILE",
                                                 "PRE_FLASH_CMD",
                                                 "POST_FLASH_CMD",
                                                 "TARGET_DATABASE_SUSPEND",
                                                 "ALLOW_FULL_FILE_BACKUP",
                                                 "PARTITION_GROUP",
                                                 "GLOBAL_SYSTEM_IDENTIFIER",
                                                 "OFFLOAD_SECTION_NAME",
                                                 "ORACLE_SECTION_NAME",
                                                 "ORACLE_SID"};

// The leading decimal number of a text: characters after the digits are
// ignored, no digits give 0; a number beyond 32 bits gives the largest one
// of its sign instead of an undefined conversion.
int64_t leadingNumber(const QEL_CString& text)
{
    size_t i = 0;
    // Leading blanks and tabs are skipped, but a blank after the sign is not: "- 5" ends the digit
    // loop at once and gives 0.
    while (i < text.length() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.length() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The cap is applied at each digit, so value * 10 + 9 stays far below the 64-bit limit
        // however long the text is. It lies one above INT32_MAX so that "-2147483648" still
        // reaches INT32_MIN once negated.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    }
    value = negative ? -value : value;
    // Brings a positive value at the cap back into range: "99999999999" is held at 2147483648
    // above and leaves here as 2147483647.
    return std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
}

QEL_CString strip(const QEL_CString& text)
{
    return text.trim(QEL_CString::both);
}

// The words of a text separated by runs of blanks.
ValueList words(const QEL_CString& text)
{
    ValueList result;
    const char* const begin = text.data();
    const char* const end = begin + text.length();
    for (const char* at = begin; at != end;) {
        const char* const stop = std::find(at, end, ' ');
        // Two blanks in a row make stop equal to at; the test keeps an empty word out of the
        // result.
        if (stop != at) {
            result.push_back(QEL_CString(at, static_cast<size_t>(stop - at)));
        }
        // When no blank follows the last word, at must land exactly on end. Adding one would step
        // past it, and the loop test, which compares for inequality, would not stop there.
        at = stop == end ? end : stop + 1;
    }
    return result;
}

// The version statements are matched by a scanner, not a regular
// expression: a backtracking matcher recurses once per character, so a long
// value from a profile would exhaust the stack.

bool isDigits(const QEL_CString& text)
{
    // An empty text is not a number. An empty version statement is therefore not taken for the
    // default, and checkMaxVersions reports it as an invalid value.
    if (text.isEmpty()) {
        return false;
    }
    for (size_t i = 0; i < text.length(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// Letters, digits, "-" and "_": a device-class name in a statement.
bool isClassName(const QEL_CString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (size_t i = 0; i < text.length(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // The colon is not among the accepted characters, so "5 USE_FOR DEVICE_CLASS:STD" is no
        // valid class statement. The name has to be written without its prefix there. A blank is
        // refused too, which limits a version statement to one class.
        if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

// "<head> +USE_FOR +<name>": the head is the text before the first blank,
// the name everything after the blanks that follow USE_FOR (possibly
// nothing).
bool splitUseFor(const QEL_CString& text, QEL_CString& head, QEL_CString& name)
{
    static const QEL_CString kUseFor("USE_FOR");
    const int32_t blank = text.indexOf(' ');
    // No blank means there is no second word, and a blank at position 0 means the head is empty;
    // both are refused. "5  USE_FOR  STD" passes and ends with head "5" and name "STD".
    if (blank <= 0) {
        return false;
    }
    size_t at = static_cast<size_t>(blank);
    while (at < text.length() && text[at] == ' ') {
        ++at;
    }
    // The length is compared first so that subString is asked just for characters that exist.
    if (text.length() - at < kUseFor.length() || text.subString(at, kUseFor.length()) != kUseFor) {
        return false;
    }
    at += kUseFor.length();
    // A blank has to follow the keyword, otherwise "5 USE_FORSTD" would be accepted with USE_FOR
    // as part of a longer word.
    if (at >= text.length() || text[at] != ' ') {
        return false;
    }
    while (at < text.length() && text[at] == ' ') {
        ++at;
    }
    // head and name are written on success alone; after a false result the caller's strings are as
    // they were.
    head = text.subString(0, static_cast<size_t>(blank));
    name = text.subString(at);
    return true;
}

// "<digits> USE_FOR <class name>"
bool isVersionsForClass(const QEL_CString& text)
{
    QEL_CString head;
    QEL_CString name;
    return splitUseFor(text, head, name) && isDigits(head) && isClassName(name);
}

// "<digits>"
bool isVersionsDefault(const QEL_CString& text)
{
    return isDigits(text);
}

// "ADAPTIVE USE_FOR <class name>"
bool isAdaptiveForClass(const QEL_CString& text)
{
    QEL_CString head;
    QEL_CString name;
    return splitUseFor(text, head, name) && head == "ADAPTIVE" && isClassName(name);
}

bool isAdaptive(const QEL_CString& text)
{
    return text == "ADAPTIVE";
}

// A statement "n USE_FOR name" whose name is the device class: the name is
// compared as text, so a name is never read as a pattern.
bool isVersionsStatementFor(const QEL_CString& entry, const QEL_CString& deviceClass)
{
    QEL_CString head;
    QEL_CString name;
    return splitUseFor(entry, head, name) && isDigits(head) && name == deviceClass;
}

}  // namespace

// ---- QEL_VexpointProfileClient ---------------------------------------------

QEL_VexpointProfileClient::QEL_VexpointProfileClient(int32_t productMode, int32_t dbPartition)
    : QEL_SerializableClass(0, QEL_CString()),
      mDbPartition(dbPartition),
      mProductMode(productMode),
      mCarriedFlag(false),
      mZarnBackupEnabled(true),
      mGlobalIdentifierDerived(false),
      mGenericAsOrdex(false)
{
    // The table is built once, when the first object is constructed, and then shared by the
    // objects made here. It is held as const, so a change meant for one object must be made on a
    // copy of a descriptor, as getParameterDescriptor does.
    static const std::shared_ptr<const DescriptorMap> table = makeSharedDescriptors([] {
        DescriptorMap descriptors;
        for (const DescriptorRow& row : kDescriptors) {
            descriptors.insert_or_assign(
                QEL_CString(row.mName),
                ParameterDescriptor(row.mName, row.mType, QEL_CString(row.mAllowed), row.mLimit));
        }
        return descriptors;
    }());
    shareParameterDescriptors(table);
    // The defaults live in a parent profile and not among the section's own values. Readers such
    // as isDeleteForce and getLvmFreeze ask for their value without testing hasProperty first and
    // lean on this parent, so a keyword dropped from kDefaults takes their fallback away.
    auto defaults = std::make_unique<QEL_Profile>(0, QEL_CString());
    for (const auto& [keyword, value] : kDefaults) {
        defaults->setParameter(keyword, ValueList{QEL_CString(value)});
    }
    // Ownership passes from the unique_ptr to the QEL_OnlyPointer here; defaults is null
    // afterwards and must not be used.
    insertParent(QEL_OnlyPointer<QEL_Profile>(defaults.release()), 0);
}

QEL_VexpointProfileClient::QEL_VexpointProfileClient(const QEL_VexpointProfileClient& other) = default;

QEL_VexpointProfileClient& QEL_VexpointProfileClient::operator=(const QEL_VexpointProfileClient& other)
{
    // Self-assignment is a no-op; assignment from another object goes to raiseIllegalAccess and
    // copies no member. A second object with the same content has to come from the copy
    // constructor.
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_VexpointProfileClient::~QEL_VexpointProfileClient() = default;

void QEL_VexpointProfileClient::writeObject(QEL_Serialization& serialization) const
{
    // The base part comes first, then this class's header and fields. readObject takes them in the
    // same order, so the two methods must be changed together.
    QEL_Profile::writeObject(serialization);
    // The returned version decides which of the later fields are written. A new field belongs at
    // the end, behind a test for a higher version, so that the layouts of lower versions stay as
    // they are.
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mProductMode);
    serialization.writeInt(mCarriedFlag ? 1 : 0);
    serialization.writeCString(mCarriedText);
    serialization.writeInt(mDbPartition);
    serialization.writeInt(mZarnBackupEnabled ? 1 : 0);
    serialization.writeInt(mGenericAsOrdex ? 1 : 0);
    if (version > 1) {
        // The count goes ahead of the texts because readObject needs it to know how many strings
        // to take before the next field.
        serialization.writeLong(static_cast<int32_t>(mCarriedTexts.size()));
        for (const QEL_CString& text : mCarriedTexts) {
            serialization.writeCString(text);
        }
    }
    if (version > 2) {
        serialization.writeCString(mReferencedOffloadSectionName);
        serialization.writeCString(mReferencedOracleSectionName);
    }
}

void QEL_VexpointProfileClient::readObject(QEL_Serialization& serialization)
{
    QEL_Profile::readObject(serialization);
    // Here the version from the header tells which fields the stream holds; fields beyond it are
    // not read.
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mProductMode = serialization.readInt();
    mCarriedFlag = serialization.readInt() == 1;
    mCarriedText = serialization.readCString();
    mDbPartition = serialization.readInt();
    mZarnBackupEnabled = serialization.readInt() != 0;
    mGenericAsOrdex = serialization.readInt() == 1;
    // The versioned members are reset before the tests below, so reading a version 1 stream into
    // an object already in use leaves no texts or section names from its earlier content.
    mCarriedTexts.clear();
    mReferencedOffloadSectionName = QEL_CString();
    mReferencedOracleSectionName = QEL_CString();
    if (version > 1) {
        const int32_t count = serialization.readLong();
        // A count of zero or less reads no text and leaves the list empty.
        for (int32_t i = 0; i < count; ++i) {
            mCarriedTexts.push_back(serialization.readCString());
        }
    }
    if (version > 2) {
        mReferencedOffloadSectionName = serialization.readCString();
        mReferencedOracleSectionName = serialization.readCString();
    }
}

// Lists the keywords that apply to this section's application type, filtered by the bit mask in
// categories. The sequence of the blocks is the sequence of the returned names. The call is not a
// pure query: it may store an override for VOLUME_MGR or remove LVM_FREEZE_THAW.
QEL_Profile::ValueList QEL_VexpointProfileClient::getPropertyNames(int32_t categories, int32_t tolerant)
{
    int32_t type = 0;
    try {
        type = getApplicationType();
    } catch (const QEL_Exception&) {
        // With tolerant set to 1, an application type that cannot be determined gives an empty
        // list. This covers the type lookup alone; exceptions from the readers called further down
        // still reach the caller.
        if (tolerant == 1) {
            return ValueList();
        }
        throw;
    }
    ValueList names;
    // Tested apart from the larger OPTIONAL block below so that BACKUPIDPREFIX comes before the
    // mandatory names.
    if (categories & OPTIONAL) {
        names.push_back("BACKUPIDPREFIX");
    }
    if (categories & MANDATORY) {
        names.push_back("APPLICATION_TYPE");
        // The keyword for version limits varies with the class name and the application type, so
        // it is asked for and not written out.
        names.push_back(getMaxVersionsKeyword());
        if (type == SAP_HANA) {
            names.push_back("HDB_KEYSTORE_ENTRY");
        }
    }
    if (categories & OPTIONAL) {
        if (type == ORACLE || type == SAP_ORACLE) {
            names.push_back("TARGET_DATABASE_SUSPEND");
        }
        if (type == SAP) {
            names.push_back("PARTITION_GROUP");
        }
        if (type == ORACLE) {
            names.push_back("VOLUME_MGR");
            if (mZarnBackupEnabled) {
                names.push_back("OFFLOAD_SECTION_NAME");
            }
            names.push_back("ORACLE_SECTION_NAME");
            names.push_back("ORACLE_SID");
        }
        if (type == GENERIC || type == GENERIC_DURNEL) {
            names.push_back("INFILE");
            names.push_back("PRE_FLASH_CMD");
            names.push_back("POST_FLASH_CMD");
        }
        if (mZarnBackupEnabled) {
            names.push_back(getZarnBackupKeyword());
        }
        if (getVolumeManager() == 0) {
            names.push_back("LVM_FREEZE_THAW");
        } else {
            // With ASM the freeze setting has no meaning, since getLvmFreeze answers "NO" without
            // looking at it. The keyword is therefore dropped from the profile as well as left out
            // of the list.
            removeProperty("LVM_FREEZE_THAW", false);
        }
        if (type != SAP_ORACLE) {
            names.push_back("NEGATIVE_LIST");
        }
        names.push_back("ENHANCED_PARTITIONING");
        names.push_back("TIMEOUT_FLASH");
        names.push_back("GLOBAL_SYSTEM_IDENTIFIER");
        names.push_back("DEVICE_CLASS");
    }
    if (categories & WRITTEN_WHEN_SET) {
        if (mZarnBackupEnabled) {
            names.push_back("OFFLOAD_SECTION_TYPE");
        }
        // For SAP this name was already added among the optional ones; the test keeps it from
        // appearing twice when both categories are requested.
        if (type != SAP) {
            names.push_back("PARTITION_GROUP");
        }
        names.push_back("EXTERNAL_LVM_PLUGIN");
        names.push_back("IGNORE_LVM_MIRROR_CHECK_ERROR");
        names.push_back("DELETE_FORCE");
        if (type == SAP_ORACLE) {
            names.push_back("CALLED_FROM_QRV");
            names.push_back("ALLOW_FULL_FILE_BACKUP");
        }
        for (const char* keyword : kTimeoutKeywords) {
            // TIMEOUT_FLASH belongs to the optional names above, so it is skipped here while the
            // other timeouts are listed.
            if (QEL_CString(keyword) != "TIMEOUT_FLASH") {
                names.push_back(keyword);
            }
        }
    }
    return names;
}

// Gives the descriptor for a keyword, with the occurrence limit of the two version keywords
// adapted to what the profile holds at the moment. The answer can change after an edit, so callers
// should ask again and not keep it.
QEL_Profile::ParameterDescriptor QEL_VexpointProfileClient::getParameterDescriptor(const QEL_CString& keyword)
{
    // This is a copy. Lowering the limit on it does not touch the table shared with the other
    // objects.
    ParameterDescriptor descriptor = QEL_Profile::getParameterDescriptor(keyword);
    if (keyword != "MAX_VERSIONS" && keyword != "MAX_SNAPSHOT_VERSIONS") {
        return descriptor;
    }
    const QEL_CString versionsKeyword = getMaxVersionsKeyword();
    // Applies when there is one statement and it contains the word ADAPTIVE. The limit then drops
    // from -1 to 1, since an adaptive setting leaves no place for further statements.
    if (getOccurrenceCount(versionsKeyword) == 1) {
        ValueIterator values = getValueIterator(versionsKeyword, false);
        while (values.hasNext()) {
            if (strip(values.next()) == "ADAPTIVE") {
                descriptor.setOccurrenceLimit(1);
            }
        }
    }
    return descriptor;
}

// Gives the text for one occurrence of a keyword. Keywords with a reader of their own are answered
// by it, so the text can be a fallback where nothing is stored, and an invalid value makes most of
// these branches throw. Several branches, VOLUME_MGR among them, return without setting pDerived,
// so a caller that evaluates it must initialise it first.
QEL_CString QEL_VexpointProfileClient::getValueString(const QEL_CString& keyword, int32_t occurrence, bool* pDerived)
{
    auto derived = [pDerived](bool value) {
        // pDerived is optional; getStatementWords, for one, passes null.
        if (pDerived != nullptr) {
            *pDerived = value;
        }
    };
    if (keyword == "APPLICATION_TYPE") {
        derived(false);
        return getSingleProperty(keyword, false);
    }
    if (keyword == "BACKUPIDPREFIX") {
        derived(true);
        return getBackupIdPrefix();
    }
    // Just the backup keyword that is in force for this object is answered here, with "NO" when
    // nothing is stored. The other of the two falls through to the base class at the end.
    if ((keyword == "ZARN_BACKUP" || keyword == "ZARN_BACKUP_FROM_SNAPSHOT") && keyword == getZarnBackupKeyword()) {
        derived(true);
        if (hasProperty(keyword)) {
            return QEL_Profile::getValueString(keyword, occurrence, pDerived);
        }
        return "NO";
    }
    if (keyword == "VOLUME_MGR") {
        // The index is within the list because getVolumeManager throws for a word it does not find
        // there; the same holds for getSuspendType below.
        return kVolumeManagers[getVolumeManager()];
    }
    if (keyword == "NEGATIVE_LIST") {
        return getNegativeList();
    }
    if (keyword == "INFILE") {
        return getInfile();
    }
    if (keyword == "PRE_FLASH_CMD") {
        return getPreFlashCommand();
    }
    if (keyword == "POST_FLASH_CMD") {
        return getPostFlashCommand();
    }
    if (keyword == "TARGET_DATABASE_SUSPEND") {
        return kSuspendTypes[getSuspendType()];
    }
    if (keyword == "ALLOW_FULL_FILE_BACKUP") {
        return getAllowFullFileBackup();
    }
    if (isTimeoutKeyword(keyword)) {
        // The text is made from the parsed number, not copied from the profile: a stored "060"
        // comes back as "60", and an environment override shows up here too.
        return QEL_System::toString(int64_t(getTimeout(keyword)));
    }
    if (keyword == "PARTITION_GROUP" || keyword == "GLOBAL_SYSTEM_IDENTIFIER" || keyword == "OFFLOAD_SECTION_NAME" ||
        keyword == "ORACLE_SECTION_NAME") {
        // The base class is asked for the text after this check; an occurrence without a value
        // gives an empty text instead.
        const bool present = hasOccurrenceValue(keyword, occurrence);
        if (keyword == "PARTITION_GROUP") {
            derived(present);
        } else if (keyword == "GLOBAL_SYSTEM_IDENTIFIER") {
            derived(mGlobalIdentifierDerived);
        } else {
            derived(true);
        }
        return present ? QEL_Profile::getValueString(keyword, occurrence, pDerived) : QEL_CString();
    }
    if (keyword == "ORACLE_SID") {
        derived(true);
        // A SID that cannot be determined is no error when text is merely being produced: the
        // failure is traced and an empty text returned. validateParameter calls getOracleSID
        // directly and lets the same exception through.
        try {
            return getOracleSID();
        } catch (const QEL_Exception& exception) {
            QEL_TRACE(APPLICATION_MIN, exception.getMsgString().getText().toAscii().data() << "\n ignored.");
        } catch (...) {
            QEL_TRACE(APPLICATION_MIN, "caught exception (...); ignored.");
        }
        return QEL_CString();
    }
    return QEL_Profile::getValueString(keyword, occurrence, pDerived);
}

// A quick pre-check that runs none of the readers, so it neither throws their errors nor stores an
// override. True means that a text is possible, not certain: ORACLE_SID passes, yet getValueString
// may still return an empty text for it.
bool QEL_VexpointProfileClient::mayGiveValueString(const QEL_CString& keyword) const
{
    return indexIn(kDerivedValueKeywords, keyword) >= 0 || isTimeoutKeyword(keyword) || hasProperty(keyword);
}

// Checks a keyword by running the reader that interprets it and dropping the result; an exception
// is the sign of an invalid value. Keywords without a branch pass unchecked. Because readers may
// store overrides and checkMaxVersions may rewrite its statement, validation can change the
// profile.
void QEL_VexpointProfileClient::validateParameter(const QEL_CString& keyword)
{
    if (keyword == "APPLICATION_TYPE") {
        getApplicationType();
    } else if (keyword == "BACKUPIDPREFIX") {
        getBackupIdPrefix();
    } else if (keyword == "ZARN_BACKUP" || keyword == "ZARN_BACKUP_FROM_SNAPSHOT") {
        // The empty name matches no device class, since the keys it is compared with carry a
        // prefix. The loop in getZarnBackupType therefore does not stop early, and the statements
        // are checked to the end.
        isZarnBackupRequested(QEL_CString());
    } else if (keyword == "MAX_VERSIONS" || keyword == "MAX_SNAPSHOT_VERSIONS") {
        checkMaxVersions();
    } else if (keyword == "TARGET_DATABASE_SUSPEND") {
        getSuspendType();
    } else if (keyword == "LVM_FREEZE_THAW") {
        getLvmFreeze();
    } else if (keyword == "EXTERNAL_LVM_PLUGIN") {
        getExternalLvmPlugin();
    } else if (keyword == "IGNORE_LVM_MIRROR_CHECK_ERROR") {
        getIgnoreLvmMirrorCheckError();
    } else if (keyword == "DEVICE_CLASS") {
        checkDeviceClasses();
    } else if (keyword == "DELETE_FORCE") {
        isDeleteForce();
    } else if (keyword == "PARTITION_GROUP") {
        // With partition number -1 there is no partition to look up, so the groups are not
        // examined.
        if (mDbPartition != -1) {
            getPartitionGroupName();
        }
    } else if (keyword == "NEGATIVE_LIST") {
        // getNegativeListPath raises an illegal access for the fixed words, so the value must be
        // known to be a path before it is called.
        if (isNegativeListFile()) {
            getNegativeListPath();
        }
    } else if (keyword == "VOLUME_MGR") {
        getVolumeManager();
    } else if (isTimeoutKeyword(keyword)) {
        getTimeout(keyword);
    } else if (keyword == "GLOBAL_SYSTEM_IDENTIFIER") {
        // Without a SID the identifier would be built from "UNDEF"; that does not matter here,
        // because the result is dropped and just the lookup is exercised.
        getGlobalSystemIdentifier(QEL_CString());
    } else if (keyword == "INFILE") {
        getInfile();
    } else if (keyword == "PRE_FLASH_CMD") {
        getPreFlashCommand();
    } else if (keyword == "POST_FLASH_CMD") {
        getPostFlashCommand();
    } else if (keyword == "ENHANCED_PARTITIONING") {
        isEnhancedPartitioning();
    } else if (keyword == "OFFLOAD_SECTION_NAME") {
        getOffloadSectionName();
    } else if (keyword == "ORACLE_SECTION_NAME") {
        getOracleSectionName();
    } else if (keyword == "ORACLE_SID") {
        getOracleSID();
    } else if (keyword == "HDB_KEYSTORE_ENTRY") {
        getHdbKeystoreEntry();
    }
}

// ---- readers ---------------------------------------------------------------------

bool QEL_VexpointProfileClient::readOverride(const QEL_CString& keyword, QEL_CString& value)
{
    const QEL_CString name = "QXM_" + keyword;
    if (!QEL_System::isEnvSet(name)) {
        return false;
    }
    value = QEL_System::getenv(name);
    return true;
}

// Gives the position of the stored word in kApplicationTypes and throws 8327 for a word that is
// not there. The number is worked out anew at each call, so a changed APPLICATION_TYPE takes
// effect at once in the readers that branch on it.
int32_t QEL_VexpointProfileClient::getApplicationType()
{
    const QEL_CString value = getSingleProperty("APPLICATION_TYPE", false);
    QEL_TRACE(APPLICATION_MIN, "getSingleProperty(K_APPLICATION_TYPE, false ).data() = " << value.data());
    const int32_t type = indexIn(kApplicationTypes, value);
    if (type < 0) {
        throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "APPLICATION_TYPE", value.data()));
    }
    return type;
}

// Chooses a prefix by application type, lets a stored BACKUPIDPREFIX replace it, and then checks
// the length for most types. The built-in prefixes are six characters long, and any new one must
// be too.
QEL_CString QEL_VexpointProfileClient::getBackupIdPrefix()
{
    const int32_t type = getApplicationType();
    QEL_CString prefix = "ORDEX_";
    bool tested = true;
    switch (type) {
    case ORACLE:
        prefix = "ORCL__";
        break;
    case SAP_ORACLE:
        prefix = "SAP___";
        break;
    case GENERIC:
    case GENERIC_DURNEL:
        prefix = "GEN___";
        // When mGenericAsOrdex is set, the generic types are treated like the default case in that
        // their prefix length is not checked. The default prefix itself stays "GEN___".
        tested = !mGenericAsOrdex;
        break;
    case VMWARE:
        prefix = "VMWARE";
        break;
    case SAP_HANA:
        prefix = "HANA__";
        break;
    default:
        tested = false;
        break;
    }
    if (hasProperty("BACKUPIDPREFIX")) {
        prefix = getSingleProperty("BACKUPIDPREFIX", false);
    }
    // The decision to test was made by type, before the stored value was read. With SAP_ORACLE a
    // stored "ABC" has length 3 and throws 1002; with SAP the same text is returned as it is.
    if (tested && prefix.length() != 6) {
        throw QEL_Exception(QEL_MsgString(1002, "VQM1002E", int32_t(6)));
    }
    return prefix;
}

// Takes the identifier from the profile, then from the environment, and finally builds it from a
// type prefix and the upper-case SID. For ORACLE and "abc" the last way gives "ORA_ABC"; for
// VMWARE and an empty SID it gives "VMWARE_UNDEF".
QEL_CString QEL_VexpointProfileClient::getGlobalSystemIdentifier(const QEL_CString& sid)
{
    QEL_CString system = sid.isEmpty() ? QEL_CString("UNDEF") : sid;
    system.toUpper();
    QEL_TRACE(APPLICATION_MIN, "SID.data() = " << system.data());
    QEL_CString identifier;
    if (hasProperty("GLOBAL_SYSTEM_IDENTIFIER")) {
        identifier = getSingleProperty("GLOBAL_SYSTEM_IDENTIFIER", false);
    } else if (readOverride("GLOBAL_SYSTEM_IDENTIFIER", identifier)) {
        // Storing the override means that later calls find it as an ordinary property and no
        // longer consult the environment.
        setParameter("GLOBAL_SYSTEM_IDENTIFIER", ValueList{identifier});
    } else {
        const char* prefix = "ORDEX_";
        switch (getApplicationType()) {
        case ORACLE:
        case SAP_ORACLE:
            prefix = "ORA_";
            break;
        case GENERIC:
        case GENERIC_DURNEL:
            prefix = "GEN_";
            break;
        case VMWARE:
            prefix = "VMWARE_";
            break;
        case SAP_HANA:
            prefix = "HANA_";
            break;
        default:
            break;
        }
        identifier = prefix + system;
    }
    QEL_TRACE(APPLICATION_MIN, "globalIdentifier.data() = " << identifier.data());
    return identifier;
}

// Gives a position in kSuspendTypes. For AUTO, SAP and ORDEX the answer is fixed at 1 and for
// VMWARE at 0, so a stored TARGET_DATABASE_SUSPEND, even an invalid one, has no effect there. For
// the remaining types the stored word counts, with YES as the fallback.
int32_t QEL_VexpointProfileClient::getSuspendType()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    const int32_t type = getApplicationType();
    QEL_TRACE(APPLICATION_MIN, "QEL_VexpointProfileClient::getSuspendType() " << type);
    if (type == AUTO || type == SAP || type == ORDEX) {
        return 1;
    }
    if (type == VMWARE) {
        return 0;
    }
    const QEL_CString value = hasProperty("TARGET_DATABASE_SUSPEND")
                                  ? getSingleProperty("TARGET_DATABASE_SUSPEND", false)
                                  : QEL_CString("YES");
    QEL_TRACE(APPLICATION_MIN, "suspendType.data() = " << value.data());
    const int32_t suspend = indexIn(kSuspendTypes, value);
    if (suspend < 0) {
        throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "TARGET_DATABASE_SUSPEND", value.data()));
    }
    return suspend;
}

// Settles the freeze setting from the volume manager, the stored word and the suspend type. The
// result may still be "AUTO", so callers must be ready for three answers. A VMWARE section has
// suspend type 0: its AUTO becomes "NO", while an explicit YES throws 8367.
QEL_CString QEL_VexpointProfileClient::getLvmFreeze()
{
    if (getVolumeManager() == 1) {
        return "NO";
    }
    QEL_CString freeze = getSingleProperty("LVM_FREEZE_THAW", false);
    if (freeze != "YES" && freeze != "NO" && freeze != "AUTO") {
        throw QEL_Exception(QEL_MsgString(8330, "VQM8330E", "LVM_FREEZE_THAW"));
    }
    const int32_t type = getApplicationType();
    if (freeze == "AUTO") {
        // The type test comes first, so for GENERIC the suspend type is not evaluated and AUTO is
        // kept. GENERIC_DURNEL is not included and goes by its suspend type.
        if (type == GENERIC || getSuspendType() != 0) {
            QEL_TRACE(APPLICATION_MIN, "suspend required -> freeze is better choice, but not required");
            QEL_TRACE(APPLICATION_MIN, "keeping AUTO_FREEZE");
        } else {
            QEL_TRACE(APPLICATION_MIN, "no suspend -> freeze not allowed");
            freeze = "NO";
        }
    }
    // An AUTO that lacks a suspend has already become "NO" above, so what is caught here is an
    // explicit YES without a suspend. This test has to stay behind the AUTO step, or a plain AUTO
    // would be refused as well.
    if (freeze != "NO" && type != GENERIC && getSuspendType() == 0) {
        throw QEL_Exception(QEL_MsgString(8367, "VQM8367E"));
    }
    QEL_TRACE(APPLICATION_MIN, "QEL_VexpointProfileClient::getLvmFreeze() returning: " << freeze.data());
    return freeze;
}

bool QEL_VexpointProfileClient::isLvmFreezeAuto()
{
    return getLvmFreeze() == "AUTO";
}

int32_t QEL_VexpointProfileClient::getVolumeManager()
{
    QEL_CString value;
    if (hasProperty("VOLUME_MGR")) {
        value = getSingleProperty("VOLUME_MGR", false);
    } else if (readOverride("VOLUME_MGR", value)) {
        // The override is consulted when nothing is stored, and is then kept in the profile so
        // that later calls see the same value.
        setParameter("VOLUME_MGR", ValueList{value});
    } else {
        // With neither a stored value nor an override, the answer is position 0, which is LVM.
        return 0;
    }
    const int32_t manager = indexIn(kVolumeManagers, value);
    if (manager < 0) {
        throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "VOLUME_MGR", value.data()));
    }
    return manager;
}

// Determines a timeout in seconds. Unlike the other readers that consult the environment, this one
// lets the override win over a stored value. The result is greater than zero, as other values
// throw.
int32_t QEL_VexpointProfileClient::getTimeout(const QEL_CString& keyword)
{
    QEL_CString value = keyword == "TIMEOUT_FLASH" ? "120" : "3600";
    if (hasProperty(keyword)) {
        value = getSingleProperty(keyword, false);
    }
    if (readOverride(keyword, value)) {
        // Replaces instead of setting, because a value may already be stored when the override is
        // taken.
        replaceParameter(keyword, ValueList{value});
    }
    // Text after the digits is ignored, so "90s" gives 90, while "abc" gives 0 and is refused by
    // the next test. Huge numbers arrive as the largest 32-bit value and do not wrap around.
    const int32_t seconds = static_cast<int32_t>(leadingNumber(value));
    if (seconds <= 0) {
        throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", keyword.data(), value.data()));
    }
    // A flash timeout from 1 to 4 seconds is accepted just when the freeze setting comes out as
    // "NO". getLvmFreeze is evaluated last, so its own errors surface here for such short timeouts
    // and not for longer ones.
    if (keyword == "TIMEOUT_FLASH" && seconds < 5 && getLvmFreeze() != "NO") {
        throw QEL_Exception(
            QEL_MsgString(8327, "VQM8327E", keyword.data(), QEL_System::toString(int64_t(seconds)).data()));
    }
    QEL_TRACE(APPLICATION_MIN, "timeout for phase " << keyword.data() << " is: " << seconds);
    return seconds;
}

// Returns a SID that is not empty, or throws. An explicit SID in the profile wins; a missing or
// empty one and the word GET_FROM_ENV both lead to the ORACLE_SID environment variable.
QEL_CString QEL_VexpointProfileClient::getOracleSID()
{
    QEL_CString sid;
    if (hasProperty("ORACLE_SID")) {
        sid = getSingleProperty("ORACLE_SID", false);
    }
    // Must be remembered now, because sid is overwritten below and the choice of error message
    // needs to know what was asked for.
    const bool fromEnvironment = sid == "GET_FROM_ENV";
    if (sid.isEmpty() || fromEnvironment) {
        sid = QEL_System::getenv("ORACLE_SID");
        QEL_TRACE(APPLICATION_MIN, "QEL_VexpointProfileClient::getOracleSID(): ORACLE_SID retrieved from environment.");
    }
    if (sid.isEmpty()) {
        // Two messages tell the cases apart: 8546 when the profile asked for the environment but
        // nothing was found there, 8307 when no SID was given at all.
        if (fromEnvironment) {
            throw QEL_Exception(QEL_MsgString(8546, "VQM8546E", "ORACLE_SID"));
        }
        throw QEL_Exception(QEL_MsgString(8307, "VQM8307E", "ORACLE_SID"));
    }
    QEL_TRACE(APPLICATION_MIN, "sid.data() = " << sid.data());
    return sid;
}

bool QEL_VexpointProfileClient::isExplicitOracleSid(const QEL_CString& text)
{
    return !text.isEmpty() && text != "GET_FROM_ENV";
}

QEL_CString QEL_VexpointProfileClient::getOffloadSectionType()
{
    if (hasProperty("OFFLOAD_SECTION_TYPE")) {
        return getSingleProperty("OFFLOAD_SECTION_TYPE", false);
    }
    return "OFFLOAD";
}

// Answers for ORACLE sections; for the other application types the name is empty even if the
// keyword is stored. getOracleSectionName follows the same rule.
QEL_CString QEL_VexpointProfileClient::getOffloadSectionName()
{
    if (getApplicationType() == ORACLE && hasProperty("OFFLOAD_SECTION_NAME")) {
        return getSingleProperty("OFFLOAD_SECTION_NAME", false);
    }
    return QEL_CString();
}

QEL_CString QEL_VexpointProfileClient::getOracleSectionName()
{
    if (getApplicationType() == ORACLE && hasProperty("ORACLE_SECTION_NAME")) {
        return getSingleProperty("ORACLE_SECTION_NAME", false);
    }
    return QEL_CString();
}

// Moves the two section references out of the keywords and into members, which writeObject saves
// from version 3 on. A later call reads the keywords anew and overwrites both members, so names
// resolved earlier are not preserved.
void QEL_VexpointProfileClient::resolveReferencedSections()
{
    mReferencedOffloadSectionName = getOffloadSectionName();
    QEL_TRACE(APPLICATION_MIN, "mReferencedOffloadSectionName.data() = " << mReferencedOffloadSectionName.data());
    mReferencedOracleSectionName = getOracleSectionName();
    QEL_TRACE(APPLICATION_MIN, "mReferencedOracleSectionName.data() = " << mReferencedOracleSectionName.data());
    // The removal must come after both names have been fetched, since the getters read these very
    // properties.
    removeProperty("OFFLOAD_SECTION_NAME", false);
    removeProperty("ORACLE_SECTION_NAME", false);
}

// The value is either one of the words NO_CHECK, WARN and ERROR or the path of a file. The
// predicates below upper-case a copy before comparing, so "warn" counts as WARN while the stored
// text keeps its form.
QEL_CString QEL_VexpointProfileClient::getNegativeList()
{
    if (hasProperty("NEGATIVE_LIST")) {
        return getSingleProperty("NEGATIVE_LIST", true);
    }
    return "NO_CHECK";
}

bool QEL_VexpointProfileClient::isNegativeListNoCheck()
{
    QEL_CString value = getNegativeList();
    return value.toUpper() == "NO_CHECK";
}

bool QEL_VexpointProfileClient::isNegativeListWarn()
{
    QEL_CString value = getNegativeList();
    return value.toUpper() == "WARN";
}

bool QEL_VexpointProfileClient::isNegativeListError()
{
    QEL_CString value = getNegativeList();
    return value.toUpper() == "ERROR";
}

bool QEL_VexpointProfileClient::isNegativeListFile()
{
    QEL_CString value = getNegativeList();
    value.toUpper();
    // Whatever is not one of the three words counts as a file, an empty text included;
    // getNegativeListPath has a separate answer for that case.
    return value != "NO_CHECK" && value != "WARN" && value != "ERROR";
}

QEL_CString QEL_VexpointProfileClient::getNegativeListPath()
{
    // The caller must have established with isNegativeListFile that the value is a path. Calling
    // this for NO_CHECK, WARN or ERROR is a programming error and is raised as one.
    if (!isNegativeListFile()) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    if (getNegativeList().isEmpty()) {
        return QEL_CString();
    }
    return getPathValue("NEGATIVE_LIST", 1, 1, QEL_CString(), QEL_CString());
}

void QEL_VexpointProfileClient::setNegativeList(const QEL_CString& value)
{
    replaceParameter("NEGATIVE_LIST", ValueList{value});
}

bool QEL_VexpointProfileClient::hasPartitionGroup() const
{
    return hasProperty("PARTITION_GROUP");
}

// Finds the group that lists this object's partition. In each statement the first value is the
// group name and the rest are partition numbers. With mDbPartition 3 and the statements "G1 0 1"
// and "G2 2 3", the 3 matches while group is "G2", so "G2" is returned.
QEL_CString QEL_VexpointProfileClient::getPartitionGroupName()
{
    QEL_CString result;
    if (hasProperty("PARTITION_GROUP")) {
        ValueIterator values = getValueIterator("PARTITION_GROUP", false);
        QEL_CString group;
        bool first = true;
        while (values.hasNext()) {
            const QEL_CString value = values.next();
            if (isUndefinedValue(value)) {
                // A separator ends the statement, so the next value is a group name again.
                first = true;
                continue;
            }
            if (first) {
                group = value;
                first = false;
                continue;
            }
            if (!QEL_Profile::isDecimalNumber(value)) {
                throw QEL_Exception(QEL_MsgString(8407, "VQM8407E", "PARTITION_GROUP", group.data()));
            }
            if (leadingNumber(value) == mDbPartition) {
                // The walk goes on after a match in order to notice a second one. A partition
                // listed twice is refused, even when both entries stand in the same group.
                if (!result.isEmpty()) {
                    throw QEL_Exception(QEL_MsgString(8406, "VQM8406E", "PARTITION_GROUP", mDbPartition));
                }
                result = group;
            }
        }
    }
    // No group lists the partition, or there are no groups: a name is made up from the application
    // type. ORACLE gives "ORACLE", and GENERIC with mGenericAsOrdex gives "NODE0000" whatever the
    // partition number.
    if (result.isEmpty()) {
        const int32_t type = getApplicationType();
        if (type == AUTO || type == SAP || type == ORDEX) {
            result = "NODE" + QEL_System::toString(int64_t(mDbPartition), 4);
        } else if (type == GENERIC && mGenericAsOrdex) {
            result = "NODE0000";
        } else {
            result = kApplicationTypes[type];
        }
    }
    return result;
}

// The reverse of getPartitionGroupName: collects the numbers listed for a group. Statements that
// repeat the same group name are merged, and numbers listed twice stay twice in the result.
// Non-numeric members are passed over here, whereas getPartitionGroupName throws for them.
std::vector<uint16_t> QEL_VexpointProfileClient::getNodesForNodeGrpName(const QEL_CString& groupName)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(APPLICATION_MIN, "QEL_VexpointProfileClient::getNodesForNodeGrpName(" << groupName.data() << ")");
    std::vector<uint16_t> nodes;
    if (hasProperty("PARTITION_GROUP")) {
        ValueIterator values = getValueIterator("PARTITION_GROUP", false);
        bool collecting = false;
        while (values.hasNext()) {
            const QEL_CString value = values.next();
            if (isUndefinedValue(value)) {
                collecting = false;
            } else if (collecting) {
                if (QEL_Profile::isDecimalNumber(value)) {
                    // The result type holds 16 bits, so node numbers are expected to lie between 0
                    // and 65535.
                    const uint16_t node = static_cast<uint16_t>(leadingNumber(value));
                    QEL_TRACE(APPLICATION_MIN,
                              "appending node " << node << " for partition group: " << groupName.data());
                    nodes.push_back(node);
                }
            } else if (value == groupName) {
                collecting = true;
            }
        }
    }
    // An unknown group and a group without numbers end in the same error, so a returned list has
    // at least one node.
    if (nodes.empty()) {
        throw QEL_Exception(QEL_MsgString(8407, "VQM8407E", "PARTITION_GROUP", groupName.data()));
    }
    return nodes;
}

QEL_CString QEL_VexpointProfileClient::getInfile()
{
    if (hasProperty("INFILE")) {
        return getPathValue("INFILE", 1, 1, QEL_CString(), QEL_CString());
    }
    return QEL_CString();
}

QEL_CString QEL_VexpointProfileClient::getExternalLvmPlugin()
{
    // An empty value means that no plugin is configured, and it is answered before getPathValue is
    // asked to treat it as a path.
    if (getSingleProperty("EXTERNAL_LVM_PLUGIN", true).isEmpty()) {
        return QEL_CString();
    }
    return getPathValue("EXTERNAL_LVM_PLUGIN", 1, 1, QEL_CString(), QEL_CString());
}

QEL_CString QEL_VexpointProfileClient::getIgnoreLvmMirrorCheckError()
{
    return getSingleProperty("IGNORE_LVM_MIRROR_CHECK_ERROR", false);
}

QEL_CString QEL_VexpointProfileClient::getPreFlashCommand()
{
    return hasProperty("PRE_FLASH_CMD") ? getCommandValue("PRE_FLASH_CMD") : QEL_CString();
}

QEL_CString QEL_VexpointProfileClient::getPostFlashCommand()
{
    return hasProperty("POST_FLASH_CMD") ? getCommandValue("POST_FLASH_CMD") : QEL_CString();
}

QEL_CString QEL_VexpointProfileClient::getHdbKeystoreEntry()
{
    QEL_CString key;
    if (hasProperty("HDB_KEYSTORE_ENTRY")) {
        key = getSingleProperty("HDB_KEYSTORE_ENTRY", false);
    }
    QEL_TRACE(APPLICATION_MIN, "keyName.data() = " << key.data());
    return key;
}

// Just the exact word YES counts as true; other values mean false and raise no error here.
// isEnhancedPartitioning works the same way.
bool QEL_VexpointProfileClient::isDeleteForce()
{
    return getSingleProperty("DELETE_FORCE", false) == "YES";
}

bool QEL_VexpointProfileClient::isEnhancedPartitioning()
{
    return getSingleProperty("ENHANCED_PARTITIONING", false) == "YES";
}

// Tries the stored value, then the environment, then falls back to "NO". The text is returned
// without comparing it with YES and NO; isFullFileBackupAllowed takes whatever is not "YES" as a
// no.
QEL_CString QEL_VexpointProfileClient::getAllowFullFileBackup()
{
    if (hasProperty("ALLOW_FULL_FILE_BACKUP")) {
        return getSingleProperty("ALLOW_FULL_FILE_BACKUP", false);
    }
    QEL_CString value;
    if (readOverride("ALLOW_FULL_FILE_BACKUP", value)) {
        setParameter("ALLOW_FULL_FILE_BACKUP", ValueList{value});
        return value;
    }
    return "NO";
}

bool QEL_VexpointProfileClient::isFullFileBackupAllowed()
{
    return getAllowFullFileBackup() == "YES";
}

// ---- storage-server backup statements -------------------------------------------

QEL_CString QEL_VexpointProfileClient::getZarnBackupKeyword()
{
    // The snapshot keyword is for SAP_ORACLE in objects whose class name differs from this class's
    // own. The name is compared first, so an object of this class gets its keyword without
    // reading, or failing on, the application type.
    if (getClassName() != kClassName && getApplicationType() == SAP_ORACLE) {
        return "ZARN_BACKUP_FROM_SNAPSHOT";
    }
    return "ZARN_BACKUP";
}

// Must follow the same condition as getZarnBackupKeyword, so that an object uses either both
// snapshot keywords or neither.
QEL_CString QEL_VexpointProfileClient::getMaxVersionsKeyword()
{
    if (getClassName() != kClassName && getApplicationType() == SAP_ORACLE) {
        return "MAX_SNAPSHOT_VERSIONS";
    }
    return "MAX_VERSIONS";
}

// Gives the words of a keyword's statements in sequence, with undefined values left in as
// separators. If nothing is stored, the text of getValueString is split instead; for a backup
// keyword that is "NO", so getZarnBackupType has a word to work on.
QEL_Profile::ValueList QEL_VexpointProfileClient::getStatementWords(const QEL_CString& keyword, bool keepCase)
{
    ValueList words;
    if (hasProperty(keyword)) {
        ValueIterator values = getValueIterator(keyword, keepCase);
        while (values.hasNext()) {
            words.push_back(values.next());
        }
    } else {
        QEL_Profile::Parser tokenizer;
        tokenizer.tokenize(getValueString(keyword, 0, nullptr), words);
    }
    return words;
}

// Gives the option bits for a device class, whose name must carry the "DEVICE_CLASS:" prefix. A
// statement naming the class in USE_FOR wins over the one without USE_FOR. With "YES MANDATE
// USE_FOR GOLD" and "NO", DEVICE_CLASS:GOLD gets ZARN_YES and ZARN_MANDATE, while another class
// finds no match and gets 0 from the second statement.
int32_t QEL_VexpointProfileClient::getZarnBackupType(const QEL_CString& deviceClass)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(APPLICATION_MIN, "getZarnBackupType(" << deviceClass.data() << ")");
    const QEL_CString keyword = getZarnBackupKeyword();
    const ValueList statementWords = getStatementWords(keyword, false);

    ValueList current;
    ValueList global;
    bool inUseFor = false;
    bool found = false;
    for (const QEL_CString& word : statementWords) {
        if (isUndefinedValue(word)) {
            // A statement must name at least one option before it ends; "USE_FOR GOLD" by itself
            // arrives here with current empty.
            if (current.empty()) {
                throw QEL_Exception(QEL_MsgString::Deferred(8309, "VQM8309E", keyword.data()));
            }
            if (!inUseFor) {
                // One statement without USE_FOR is allowed as the general rule. A second one would
                // leave it open which applies to unnamed classes.
                if (!global.empty()) {
                    throw QEL_Exception(QEL_MsgString::Deferred(8403, "VQM8403E", keyword.data(), "USE_FOR"));
                }
                global = current;
            }
            current.clear();
            inUseFor = false;
        } else if (inUseFor) {
            if (makeDeviceClassKey(word) == deviceClass) {
                found = true;
                // Leaving the loop here keeps the options of the matching statement in current and
                // inUseFor true, so the code after the loop does not take them for the general
                // statement. Statements behind the match are not examined.
                break;
            }
        } else if (word == "USE_FOR") {
            inUseFor = true;
        } else if (indexIn(kZarnOptions, word) < 0) {
            throw QEL_Exception(
                QEL_MsgString::Deferred(8603, "INVALID_OPTION_FOR_ZARN_BACKUP", word.data(), keyword.data()));
        } else {
            current.push_back(word);
        }
    }
    // No separator follows the last statement, so the checks made at a separator are repeated for
    // it here.
    if (current.empty()) {
        throw QEL_Exception(QEL_MsgString::Deferred(8309, "VQM8309E", keyword.data()));
    }
    if (!inUseFor) {
        if (!global.empty()) {
            throw QEL_Exception(QEL_MsgString::Deferred(8403, "VQM8403E", keyword.data(), "USE_FOR"));
        }
        global = current;
    }
    if (!found) {
        QEL_TRACE(APPLICATION_MIN,
                  "no specific USE_FOR statement for deviceClass " << deviceClass.data() << " -> using global Flags");
        // If there is no general statement either, global is empty and the bits stay 0, the same
        // as NO.
        current = global;
    }

    // Rebuilds the statement as text for the conflict message below; the bits do not depend on it.
    QEL_CString statement = keyword;
    for (const QEL_CString& option : current) {
        statement.append(' ');
        statement.append(option);
    }
    int32_t bits = 0;
    for (const QEL_CString& option : current) {
        const int32_t position = indexIn(kZarnOptions, option);
        // The position cannot be -1, since unknown words were refused while the statements were
        // read. For the first three words it is also the bit value. "YES ZARN_ONLY" sets 1 for the
        // first word, finds it set at the second and throws 8404.
        if (position <= 2) {
            if ((bits & 3) == ZARN_YES || (bits & 3) == ZARN_ONLY) {
                throw QEL_Exception(QEL_MsgString::Deferred(8404, "VQM8404E", statement.data()));
            }
            bits |= position;
        } else if (position == 3) {
            bits |= ZARN_MANDATE;
        } else {
            bits |= ZARN_LATEST;
        }
    }
    // MANDATE or LATEST without a request word implies YES, so a bare "LATEST" gives ZARN_YES
    // together with ZARN_LATEST.
    if ((bits & 3) == 0 && (bits & (ZARN_MANDATE | ZARN_LATEST)) != 0) {
        bits |= ZARN_YES;
    }
    return bits;
}

bool QEL_VexpointProfileClient::isZarnBackupRequested(const QEL_CString& deviceClass)
{
    // The mask leaves the request itself and drops the MANDATE and LATEST bits, which would spoil
    // the comparisons.
    const int32_t option = getZarnBackupType(deviceClass) & 3;
    return option == ZARN_YES || option == ZARN_ONLY;
}

// Turns option bits back into the words of a statement, without the keyword and without a USE_FOR
// part. ZARN_YES with ZARN_LATEST gives "YES LATEST".
QEL_CString QEL_VexpointProfileClient::zarnBackupTypeToString(int32_t bits)
{
    // Both request words at once cannot come from a statement; they are
    // written as they stand, which reads back as the conflict it is.
    static const char* const kWords[] = {"NO", "YES", "ZARN_ONLY", "YES ZARN_ONLY"};
    QEL_CString text = kWords[bits & 3];
    if (bits & ZARN_MANDATE) {
        text.append(" MANDATE");
    }
    if (bits & ZARN_LATEST) {
        text.append(" LATEST");
    }
    return text;
}

// Sets the flag that getPropertyNames consults and brings the statement into line with it.
// Switching off removes the statement, so switching on again yields the plain "LATEST" and not
// what stood there before.
void QEL_VexpointProfileClient::setZarnBackupEnabled(bool enabled)
{
    mZarnBackupEnabled = enabled;
    const QEL_CString keyword = getZarnBackupKeyword();
    if (enabled) {
        // An existing statement is kept. The one added otherwise consists of LATEST alone, which
        // getZarnBackupType reads as YES with LATEST.
        if (getValues().count(keyword) == 0) {
            setParameter(keyword, ValueList{QEL_CString("LATEST")});
        }
    } else {
        removeProperty(keyword, false);
    }
}

// ---- version-limit statements -----------------------------------------------------

QEL_Profile::ValueList QEL_VexpointProfileClient::getMaxVersions()
{
    // Joins the words of each statement with single blanks and returns one text per statement. The
    // values 5, USE_FOR, STD, a separator and 3 give "5 USE_FOR STD" and "3". A missing keyword
    // throws 8307, so callers need no test of their own for that.
    const QEL_CString keyword = getMaxVersionsKeyword();
    if (!hasProperty(keyword)) {
        throw QEL_Exception(QEL_MsgString::Deferred(8307, "VQM8307E", keyword.data()));
    }
    ValueList entries;
    QEL_CString entry;
    ValueIterator values = getValueIterator(keyword, false);
    while (values.hasNext()) {
        const QEL_CString value = values.next();
        if (isUndefinedValue(value)) {
            entries.push_back(strip(entry));
            entry = QEL_CString();
        } else {
            // A blank goes in front of the first word as well; strip removes it when the entry is
            // stored.
            entry.append(' ');
            entry.append(value);
        }
    }
    // The last statement has no separator behind it and is added here. The list thus has at least
    // one entry, which is empty if there were no words.
    entries.push_back(strip(entry));
    return entries;
}

bool QEL_VexpointProfileClient::isMaxVersionsAdaptive()
{
    const ValueList entries = getMaxVersions();
    return entries.size() == 1 && entries.front() == "ADAPTIVE";
}

// Tells whether some statement applies without naming a device class, be it a plain number or
// ADAPTIVE.
bool QEL_VexpointProfileClient::hasDefaultMaxVersions()
{
    for (const QEL_CString& entry : getMaxVersions()) {
        const QEL_CString stripped = strip(entry);
        if (isVersionsDefault(stripped) || isAdaptive(stripped)) {
            return true;
        }
    }
    return false;
}

// Checks the form of the version statements and how they go together; it returns true or throws.
// Allowed are one plain number, one number for each named class, and ADAPTIVE as the first
// statement.
bool QEL_VexpointProfileClient::checkMaxVersions()
{
    const QEL_CString keyword = getMaxVersionsKeyword();
    const ValueList entries = getMaxVersions();
    ValueList classes;
    bool defaultSeen = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QEL_CString entry = strip(entries[i]);
        if (isVersionsForClass(entry)) {
            const QEL_CString deviceClass = words(entry)[2];
            // Each class may have one limit: "5 USE_FOR STD" followed by "7 USE_FOR STD" throws
            // 8471 at the second, as STD is already in classes.
            if (contains(classes, deviceClass)) {
                throw QEL_Exception(QEL_MsgString::Deferred(8471, "VQM8471E", deviceClass.data(), keyword.data()));
            }
            classes.push_back(deviceClass);
        } else if (isVersionsDefault(entry)) {
            if (defaultSeen) {
                throw QEL_Exception(QEL_MsgString::Deferred(8472, "VQM8472E", keyword.data()));
            }
            defaultSeen = true;
        } else if (isAdaptiveForClass(entry)) {
            throw QEL_Exception(QEL_MsgString::Deferred(8473, "VQM8473E", keyword.data()));
        } else if (!isAdaptive(entry)) {
            throw QEL_Exception(QEL_MsgString::Deferred(8327, "VQM8327E", keyword.data(), entry.data()));
        } else if (i > 0) {
            throw QEL_Exception(QEL_MsgString::Deferred(8474, "VQM8474E", keyword.data()));
        } else {
            // Writes the setting back to the profile. The loop is not disturbed, since entries is
            // a separate list made before it.
            setValue(keyword, "ADAPTIVE");
        }
    }
    return true;
}

// Gives the version limit for a class, with 0 standing for ADAPTIVE. With "5 USE_FOR STD" and "3",
// the name STD gives 5, GOLD gives 3, and an empty name gives the general 3.
int32_t QEL_VexpointProfileClient::getMaxVersionsForDeviceClass(const QEL_CString& deviceClass)
{
    if (isMaxVersionsAdaptive()) {
        return 0;
    }
    QEL_CString name = deviceClass;
    // Version statements name the class without its prefix, so a key such as "DEVICE_CLASS:STD" is
    // cut down to "STD" before the comparison.
    if (!name.isEmpty() && name.indexOf(':') >= 0) {
        removeSectionTypePrefix(name);
    }
    QEL_TRACE(APPLICATION_MIN, "statement to search for device class: <number> USE_FOR " << name.data());
    int64_t versions = -1;
    for (const QEL_CString& entry : getMaxVersions()) {
        if (!name.isEmpty() && isVersionsStatementFor(entry, name)) {
            // leadingNumber stops at the blank, so "5 USE_FOR STD" gives 5.
            return static_cast<int32_t>(leadingNumber(entry));
        }
        if (entry.indexOf(' ') >= 0) {
            // The entry has several words but is not for this class. Before it is skipped, the
            // statements are checked as a whole, so a malformed one is reported and not silently
            // passed over.
            checkMaxVersions();
            continue;
        }
        // The general limit is remembered and the search goes on, because a statement for the
        // class may still follow and takes precedence.
        versions = leadingNumber(entry);
        if (name.isEmpty()) {
            return static_cast<int32_t>(versions);
        }
    }
    // Still -1 when there is neither a statement for this class nor a general one, so no limit can
    // be given. hasDefaultMaxVersions lets a caller find out beforehand whether a general one
    // exists.
    if (versions == -1) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return static_cast<int32_t>(versions);
}

// The names come without the "DEVICE_CLASS:" prefix, unlike the keys from
// getReferencedDeviceClasses; pass them through makeDeviceClassKey before comparing the two.
QEL_Profile::ValueList QEL_VexpointProfileClient::getMaxVersionsDeviceClasses()
{
    ValueList classes;
    for (const QEL_CString& entry : getMaxVersions()) {
        if (isVersionsForClass(entry)) {
            classes.push_back(words(entry)[2]);
        }
    }
    return classes;
}

// Two sections agree when both are adaptive or both hold the same statements in whatever order,
// and their freeze settings are equal. The readers used here may store overrides, which is why
// neither object is const. If either section lacks the version keyword, getMaxVersions throws.
bool QEL_VexpointProfileClient::hasSameVersioning(QEL_VexpointProfileClient& other)
{
    const bool adaptive = isMaxVersionsAdaptive();
    if (adaptive != other.isMaxVersionsAdaptive()) {
        return false;
    }
    if (adaptive) {
        return getLvmFreeze() == other.getLvmFreeze();
    }
    const ValueList mine = getMaxVersions();
    const ValueList theirs = other.getMaxVersions();
    for (const QEL_CString& entry : mine) {
        if (!contains(theirs, entry)) {
            return false;
        }
    }
    // The second direction is needed: if mine is "3" and theirs is "3" and "5 USE_FOR STD", the
    // first loop finds no difference and this one does.
    for (const QEL_CString& entry : theirs) {
        if (!contains(mine, entry)) {
            return false;
        }
    }
    return getLvmFreeze() == other.getLvmFreeze();
}

// ---- device-class statements ------------------------------------------------------

QEL_CString QEL_VexpointProfileClient::makeDeviceClassKey(const QEL_CString& name)
{
    // "STANDARD" becomes "DEVICE_CLASS:STANDARD", and a name that already has the prefix is
    // returned as it is, so applying this twice does no harm. The prefix is recognised in any case
    // but keeps its spelling, which matters because keys are compared exactly.
    if (name.index(kDeviceClassPrefix, 0, QEL_CString::ignoreCase) == 0) {
        return name;
    }
    return kDeviceClassPrefix + name;
}

// Fetches the iterators of the DEVICE_CLASS occurrences in one call, so that a loop over the
// statements need not look each one up separately. count is the number of occurrences the caller
// has already determined.
std::vector<QEL_Profile::ValueIterator> QEL_VexpointProfileClient::getDeviceClassStatements(int32_t count)
{
    return count == 0 ? std::vector<ValueIterator>() : getEachOccurrenceValues("DEVICE_CLASS", false);
}

// Splits one DEVICE_CLASS statement into parameters. "A B ON_DBPARTITIONNUMS 0 1" gives
// DEVICE_CLASS with A and B, and ON_DBPARTITIONNUMS with 0 and 1. The caller owns the returned
// section.
std::unique_ptr<QEL_VexpointProfileClient::DeviceClassSection> QEL_VexpointProfileClient::buildDeviceClassSection(
    const std::vector<ValueIterator>& statements, int32_t occurrence)
{
    const size_t at = static_cast<size_t>(occurrence);
    ValueIterator values =
        at < statements.size() ? statements[at] : getOccurrenceValues("DEVICE_CLASS", false, occurrence);
    auto section = std::make_unique<DeviceClassSection>();
    QEL_CString current = "DEVICE_CLASS";
    ValueList collected;
    while (values.hasNext()) {
        const QEL_CString value = values.next();
        if (isUndefinedValue(value)) {
            break;
        }
        if (isDeviceSubKeyword(value)) {
            // A sub-keyword closes the group before it, so what was collected is stored under the
            // previous name before the new one takes over.
            section->setParameter(current, collected);
            current = value;
            collected.clear();
        } else {
            collected.push_back(value);
        }
    }
    // The last group has no sub-keyword behind it and is stored here; for a statement without
    // sub-keywords this is the list of class names.
    section->setParameter(current, collected);
    return section;
}

// Returns the class keys of the one statement that applies at the given time and to this object's
// partition. No match throws 8402, and a second match throws 8565.
QEL_Profile::ValueList QEL_VexpointProfileClient::getEligibleDeviceClasses(const std::tm& time)
{
    const int32_t count = getOccurrenceCount("DEVICE_CLASS");
    const std::vector<ValueIterator> each = getDeviceClassStatements(count);
    bool chosen = false;
    ValueList classes;
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<DeviceClassSection> section = buildDeviceClassSection(each, i);
        if (section->isEligible(time, mDbPartition)) {
            // The loop does not stop at the first match, because a second one has to be found and
            // reported instead of letting the order of the statements decide.
            if (chosen) {
                throw QEL_Exception(QEL_MsgString::Deferred(8565, "MULTIPLE_DEVICE_CLASS_ELIGIBLE_ERROR"));
            }
            classes = section->getDeviceClasses();
            chosen = true;
        }
    }
    if (!chosen) {
        throw QEL_Exception(QEL_MsgString::Deferred(8402, "VQM8402E"));
    }
    return classes;
}

// Checks the DEVICE_CLASS statements: each must name at least one class and none twice, and no two
// may apply at the same time on the same partition. Without statements there is nothing to check.
void QEL_VexpointProfileClient::checkDeviceClasses()
{
    const int32_t count = getOccurrenceCount("DEVICE_CLASS");
    if (count == 0) {
        return;
    }
    const std::vector<ValueIterator> each = getDeviceClassStatements(count);
    std::vector<std::unique_ptr<DeviceClassSection>> sections;
    for (int32_t i = 0; i < count; ++i) {
        sections.push_back(buildDeviceClassSection(each, i));
        // Besides the empty list reported here, getDeviceClasses itself throws when a class is
        // named twice within the statement.
        if (sections.back()->getDeviceClasses().empty()) {
            throw QEL_Exception(QEL_MsgString::Deferred(8309, "VQM8309E", "DEVICE_CLASS"));
        }
    }
    if (count == 1) {
        // With one statement there is no pair to compare, yet its partition numbers and times
        // would otherwise go unread. Comparing it with itself makes overlaps evaluate them and
        // throw on invalid ones; the result is of no interest.
        sections.front()->overlaps(*sections.front());
        return;
    }
    // A Schedule keeps the partition numbers once they have been read, so a statement is parsed
    // once however many pairs it takes part in.
    std::vector<DeviceClassSection::Schedule> schedules;
    schedules.reserve(sections.size());
    for (const std::unique_ptr<DeviceClassSection>& section : sections) {
        schedules.emplace_back(*section);
    }
    // Each statement's text once: looking an occurrence up walks the value
    // list from its start, which for every pair would make a long profile
    // cubic.
    // The pairs are gathered in a standard string, which grows by doubling:
    // with many overlapping statements the text is large.
    std::vector<QEL_CString> statements;
    std::string text;
    for (int32_t j = 0; j < count; ++j) {
        // Starting at j + 1 visits each pair once and leaves out a statement paired with itself;
        // four statements make six comparisons.
        for (int32_t k = j + 1; k < count; ++k) {
            if (DeviceClassSection::overlaps(schedules[static_cast<size_t>(j)], schedules[static_cast<size_t>(k)])) {
                // The texts are fetched at the first overlap, so a valid profile does not pay for
                // them.
                if (statements.empty()) {
                    for (int32_t i = 0; i < count; ++i) {
                        statements.push_back(getValueString("DEVICE_CLASS", i, nullptr));
                    }
                }
                const QEL_CString& first = statements[static_cast<size_t>(j)];
                const QEL_CString& second = statements[static_cast<size_t>(k)];
                if (!text.empty()) {
                    text.append("\n\n");
                }
                text.append(first.data(), first.length());
                text.push_back('\n');
                text.append(second.data(), second.length());
            }
        }
    }
    // Thrown after the loops have finished, so the message shows the full set of conflicting
    // pairs, with a blank line between one pair and the next.
    if (!text.empty()) {
        throw QEL_Exception(QEL_MsgString::Deferred(8566, "AMBIGUOUS_DEVICE_CLASS_SPECIFICATION_ERROR", text.c_str()));
    }
}

// Collects the class keys named in the statements of one keyword. For DEVICE_CLASS the names stand
// at the start, up to a sub-keyword; for the backup keyword they stand behind USE_FOR. A class
// named in two statements is listed twice.
QEL_Profile::ValueList QEL_VexpointProfileClient::getReferencedDeviceClasses(const QEL_CString& keyword)
{
    ValueList classes;
    if (keyword == "DEVICE_CLASS") {
        ValueIterator values = getValueIterator(keyword, false);
        bool names = true;
        while (values.hasNext()) {
            const QEL_CString value = values.next();
            if (isUndefinedValue(value)) {
                names = true;
            } else if (names) {
                if (isDeviceSubKeyword(value)) {
                    names = false;
                } else {
                    classes.push_back(makeDeviceClassKey(value));
                }
            }
        }
        return classes;
    }
    // The backup keyword that is not in force for this object is refused like an unrelated one, so
    // callers should obtain the name from getZarnBackupKeyword.
    if (keyword != getZarnBackupKeyword()) {
        throw QEL_IllegalParameterException(keyword.data(), "supported statement", __FILE__, __LINE__);
    }
    if (!hasProperty(keyword)) {
        return classes;
    }
    ValueIterator values = getValueIterator(keyword, false);
    bool names = false;
    while (values.hasNext()) {
        const QEL_CString value = values.next();
        if (isUndefinedValue(value)) {
            names = false;
        } else if (value == "USE_FOR") {
            names = true;
        } else if (names) {
            classes.push_back(makeDeviceClassKey(value));
        }
    }
    return classes;
}

// Checks that the device classes named in both kinds of statement have a section. knownSectionKeys
// must hold keys with the "DEVICE_CLASS:" prefix, as they are compared exactly with the results of
// makeDeviceClassKey; text goes into the heading of the message.
void QEL_VexpointProfileClient::checkDeviceSectionsExist(const ValueList& knownSectionKeys, const QEL_CString& text)
{
    QEL_MsgString message(8601, "MISSING_DEVICE_SECTIONS", text.data());
    bool missing = false;
    auto report = [&](const QEL_CString& keyword) {
        for (const QEL_CString& key : getReferencedDeviceClasses(keyword)) {
            if (!contains(knownSectionKeys, key)) {
                // The findings are added to one message and thrown at the end, so the user sees
                // the missing sections together and not one per attempt.
                message = message + QEL_MsgString(8602, "MISSING_DEVICE_SECTION_REFERRED_FROM_DEVICE_CLASS",
                                                  keyword.data(), key.data())
                                        .getText();
                missing = true;
            }
        }
    };
    report("DEVICE_CLASS");
    report(getZarnBackupKeyword());
    if (missing) {
        throw QEL_Exception(message);
    }
}

// ---- QEL_VexpointProfileClient::DeviceClassSection -----------------------------------

QEL_VexpointProfileClient::DeviceClassSection::DeviceClassSection() : QEL_SerializableClass("DEVICE_CLASS") {}

QEL_VexpointProfileClient::DeviceClassSection::DeviceClassSection(const DeviceClassSection& other) = default;

QEL_VexpointProfileClient::DeviceClassSection& QEL_VexpointProfileClient::DeviceClassSection::operator=(
    const DeviceClassSection& other)
{
    // Follows the rule of the enclosing class: self-assignment does nothing, and assignment from
    // another section is raised as an illegal access.
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_VexpointProfileClient::DeviceClassSection::~DeviceClassSection() = default;

void QEL_VexpointProfileClient::DeviceClassSection::writeObject(QEL_Serialization& serialization) const
{
    QEL_UseatParameter::writeObject(serialization);
    // This class adds no fields to the base part, but its header is still written, and readObject
    // must consume it so that whatever follows in the stream is read from the right place.
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_VexpointProfileClient::DeviceClassSection::readObject(QEL_Serialization& serialization)
{
    QEL_UseatParameter::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

QEL_Profile::ValueList QEL_VexpointProfileClient::DeviceClassSection::getDeviceClasses()
{
    ValueList classes;
    ValueIterator values = getProperties("DEVICE_CLASS", false);
    while (values.hasNext()) {
        const QEL_CString value = values.next();
        const QEL_CString key = makeDeviceClassKey(value);
        // The keys are compared, not the words as written, so "STD" next to "DEVICE_CLASS:STD" is
        // also found to be a duplicate. The message shows the word in its original form.
        if (contains(classes, key)) {
            throw QEL_Exception(QEL_MsgString::Deferred(8401, "VQM8401E", value.data()));
        }
        classes.push_back(key);
    }
    return classes;
}

std::vector<int32_t> QEL_VexpointProfileClient::DeviceClassSection::getPartitionNumbers()
{
    std::vector<int32_t> partitions;
    // An empty list means that the statement is not restricted to certain partitions; the overlap
    // test depends on this meaning.
    if (!hasProperty("ON_DBPARTITIONNUMS")) {
        return partitions;
    }
    ValueIterator values = getProperties("ON_DBPARTITIONNUMS", false);
    while (values.hasNext()) {
        const QEL_CString value = values.next();
        if (!QEL_Profile::isDecimalNumber(value)) {
            throw QEL_Exception(QEL_MsgString::Deferred(8400, "VQM8400E", "DEVICE_CLASS", "ON_DBPARTITIONNUMS"));
        }
        partitions.push_back(static_cast<int32_t>(leadingNumber(value)));
    }
    return partitions;
}

// A statement applies when its time matches and, if it has an ON_DBPARTITIONNUMS clause, the
// partition is listed there. With the numbers 0 and 1, partition 2 is not eligible at whatever
// time.
bool QEL_VexpointProfileClient::DeviceClassSection::isEligible(const std::tm& time, int32_t partition)
{
    const bool active = isActiveAt(time);
    if (!hasProperty("ON_DBPARTITIONNUMS")) {
        return active;
    }
    bool member = false;
    for (int32_t number : getPartitionNumbers()) {
        member = member || number == partition;
    }
    return member && active;
}

// Compares a single pair with fresh schedules. When many pairs are compared, keep the Schedule
// objects and use the other overload, otherwise the partition numbers are parsed again for each
// pair.
bool QEL_VexpointProfileClient::DeviceClassSection::overlaps(DeviceClassSection& other)
{
    Schedule mine(*this);
    Schedule theirs(other);
    return overlaps(mine, theirs);
}

// Reads the partition numbers at the first call and keeps them. The test asks whether mPartitions
// has been filled, not whether it holds numbers, so an empty list is remembered as well. The
// returned reference belongs to this Schedule and must not outlive it.
const std::vector<int32_t>& QEL_VexpointProfileClient::DeviceClassSection::Schedule::partitions()
{
    if (!mPartitions) {
        mPartitions = mSection.getPartitionNumbers();
    }
    return *mPartitions;
}

// Two statements collide when they share a partition and their times overlap. The lists 0 1 and 1
// 2 share 1, so the times decide; 0 1 and 2 3 share nothing, so the answer is false without
// looking at the times.
bool QEL_VexpointProfileClient::DeviceClassSection::overlaps(Schedule& first, Schedule& second)
{
    const std::vector<int32_t>& mine = first.partitions();
    const std::vector<int32_t>& theirs = second.partitions();
    // A statement without partition numbers applies to all partitions and so shares one with the
    // other statement; the times alone decide.
    if (mine.empty() || theirs.empty()) {
        return QEL_UseatParameter::overlaps(first, second);
    }
    for (int32_t number : mine) {
        if (std::find(theirs.begin(), theirs.end(), number) != theirs.end()) {
            // The first common number settles it, because the comparison of times does not depend
            // on which partition is shared.
            return QEL_UseatParameter::overlaps(first, second);
        }
    }
    return false;
}
