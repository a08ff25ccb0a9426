/*
 * Holds the settings of the backup interface: it stores parsed lines, streams and writes them, and
 * offers typed readers that check values and supply defaults. Lines reach setParameter, which
 * keeps them in the profile itself until the first SERVER line and from then on in the newest
 * server section, until END stops the storing. Defaults lie in a parent profile that the
 * constructor fills. Validation calls the readers and drops their results, so a check and a later
 * read fail in the same way. The interface mode decides which keywords are mandatory and which are
 * checked.
 */
#include "common/profiles/qel-trevleprofile.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "common/profiles/qel-backupidentifier.h"
#include "common/profiles/qel-incrementallevelparam.h"
#include "common/messages/qel-messagecast.h"
#include "common/messages/qel-productversion.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

using ValueList = QEL_Profile::ValueList;

// The keywords this class declares, in the order they are registered.
constexpr const char* kDescriptorKeywords[] = {"TRACEFILE",
                                               "FRONTEND",
                                               "BACKEND",
                                               "VENDOR_BIN",
                                               "VENDOR_PROFILE",
                                               "CONFIG_FILE",
                                               "DRAVIK",
                                               "BRVI_CONFIG",
                                               "BRVI_DIR",
                                               "BRVI_LOG",
                                               "SEGMENTSIZE",
                                               "REDOLOG_COPIES",
                                               "BATCH",
                                               "REPORT",
                                               "MAX_VERSIONS",
                                               "RETRY",
                                               "TCPWAIT",
                                               "TRACEMAX",
                                               "EXITONERROR",
                                               "USERPROMPT",
                                               "RL_COMPRESSION",
                                               "BUFFSIZE",
                                               "MULTIPLEXING",
                                               "FCS_FILE",
                                               "LOG_SERVER",
                                               "RESTORE_FILE_ATTRIBUTES",
                                               "FILE_RETRIES",
                                               "SORT_FILE",
                                               "TIMESTAMPS",
                                               "COMPR_INFO",
                                               "ORDEX_NUMBUFF",
                                               "BUFFCOPY",
                                               "ZARN_NUMBUFF",
                                               "MAX_SESSIONS",
                                               "MAX_CONTROL_SESSIONS",
                                               "MAX_ARCH_SESSIONS",
                                               "MAX_BACK_SESSIONS",
                                               "MAX_RESTORE_SESSIONS",
                                               "SERVER",
                                               "END"};

// The optional keywords of the backup interface after CONFIG_FILE, in the
// order they are listed.
constexpr const char* kOptionalKeywords[] = {"DRAVIK",
                                             "BRVI_CONFIG",
                                             "BRVI_DIR",
                                             "BRVI_LOG",
                                             "SEGMENTSIZE",
                                             "REDOLOG_COPIES",
                                             "BATCH",
                                             "REPORT",
                                             "MAX_VERSIONS",
                                             "RETRY",
                                             "TCPWAIT",
                                             "TRACEMAX",
                                             "EXITONERROR",
                                             "USERPROMPT",
                                             "RL_COMPRESSION",
                                             "BUFFSIZE",
                                             "MULTIPLEXING",
                                             "FCS_FILE",
                                             "LOG_SERVER",
                                             "FILE_RETRIES",
                                             "SORT_FILE",
                                             "TIMESTAMPS",
                                             "COMPR_INFO",
                                             "ORDEX_NUMBUFF",
                                             "BUFFCOPY",
                                             "ZARN_NUMBUFF",
                                             "MAX_SESSIONS",
                                             "MAX_CONTROL_SESSIONS",
                                             "MAX_ARCH_SESSIONS",
                                             "MAX_BACK_SESSIONS",
                                             "MAX_RESTORE_SESSIONS",
                                             "SERVER",
                                             "INCREMENTAL",
                                             "INCREMENTAL_CHANNELS",
                                             "INCREMENTAL_LEVEL",
                                             "INCREMENTAL_CATALOG_USER",
                                             "INCREMENTAL_CATALOG_CONNECT_STRING",
                                             "INCREMENTAL_BACKUP_OPTIONS",
                                             "HDB_KEYSTORE_ENTRY",
                                             "RESTORE_FILE_ATTRIBUTES"};

// getSessionLimit accepts only the names in this list, so a new session keyword has to be added
// here as well as to the two tables above.
constexpr const char* kSessionKeywords[] = {"MAX_SESSIONS", "MAX_CONTROL_SESSIONS", "MAX_ARCH_SESSIONS",
                                            "MAX_BACK_SESSIONS", "MAX_RESTORE_SESSIONS"};

// Bits of one trace class: its name, then the name with _MIN or _MAX.
struct TraceClass {
    const char* mName;
    // Chosen by the plain class name as well as by the name with _MIN.
    uint32_t mMinBits;
    // Includes the bits of mMinBits, so the _MAX form switches on what the _MIN form does and one
    // bit more: MUX_MIN is 0x10 and MUX_MAX is 0x30.
    uint32_t mMaxBits;
};

// Each class has two neighbouring bits that no other class uses, so the bits of several words can
// be combined with OR. The highest bit used here is 0x200000, below the bits of EXTENDED and
// SOCKET_DATA.
constexpr TraceClass kTraceClasses[] = {
    {"FILEIO", 0x1, 0x3},         {"COMPR", 0x4, 0xC},          {"MUX", 0x10, 0x30},
    {"ZARN", 0x40, 0xC0},         {"ASYNC", 0x100, 0x300},      {"APPLICATION", 0x400, 0xC00},
    {"SYSCALL", 0x1000, 0x3000},  {"COMM", 0x4000, 0xC000},     {"DEADLOCK", 0x10000, 0x30000},
    {"DRAVIK", 0x40000, 0xC0000}, {"SORMI", 0x100000, 0x300000}};

// What TRACE YES or ON switches on: the minimum bits of FILEIO (0x1), APPLICATION (0x400) and COMM
// (0x4000).
constexpr uint32_t kTraceYes = 0x4401;
// Has two uses: as the part of CONFIG_FILE that a node name replaces, and as a node name of its
// own that asks getConfigFileForNode for the directory above that part.
constexpr const char* kNodePlaceholder = "%ORDEXNODE";

// Translates one word of TRACE into its bits. For an unknown word it returns false and leaves the
// bits untouched; getTraceFlags then tries to read the word as a number.
bool traceClassBits(const QEL_CString& word, uint32_t& bits)
{
    if (word == "ALL") {
        bits = 0xFFFFFFFFu;
        return true;
    }
    if (word == "EXTENDED") {
        bits = 0x1000000;
        return true;
    }
    if (word == "SOCKET_DATA") {
        bits = 0x2000000;
        return true;
    }
    for (const TraceClass& traceClass : kTraceClasses) {
        const QEL_CString name(traceClass.mName);
        if (word == name || word == name + "_MIN") {
            bits = traceClass.mMinBits;
            return true;
        }
        if (word == name + "_MAX") {
            bits = traceClass.mMaxBits;
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- construction ------------------------------------------------------------

QEL_TrevleProfile::QEL_TrevleProfile() : QEL_SerializableClass(1, -1), mInterfaceMode(0)
{
    // A profile needs an interface mode, so construction without one is refused.
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_TrevleProfile::QEL_TrevleProfile(int32_t interfaceMode, const QEL_CString& ordexNodeName)
    : QEL_SerializableClass(1, -1),
      mInterfaceMode(interfaceMode),
      mEnded(false),
      mInSections(false),
      mpCurrentSection(nullptr),
      mOrdexNodeName(ordexNodeName)
{
    // The client section's keywords, then the program's own over them.
    static const std::shared_ptr<const DescriptorMap> table = makeSharedDescriptors([this] {
        // Runs once, for the first profile constructed, and later profiles share the finished
        // table. Nothing in here may therefore depend on the mode or the node name of one profile.
        DescriptorMap descriptors = std::as_const(*this).getParameterDescriptors();
        for (const char* keyword : kDescriptorKeywords) {
            const QEL_CString name(keyword);
            const int32_t type = name == "ORDEX_NUMBUFF" || name == "ZARN_NUMBUFF" ? 1 : 0;
            // Replaces a descriptor that the client section already declared under this name; a
            // plain insert would keep the old one.
            descriptors.insert_or_assign(name, ParameterDescriptor(name, type, QEL_CString(), 1));
        }
        return descriptors;
    }());
    shareParameterDescriptors(table);
    // The defaults go into a clone, so the parent object it was made from keeps its own values.
    QEL_OnlyPointer<QEL_Profile> defaults(getParent().clone());
    const std::pair<const char*, const char*> kDefaults[] = {
        {"APPLICATION_TYPE", "SAP_ORACLE"}, {"TRACE", "NO"},          {"TIMESTAMPS", "NO"},
        {"VXC_FIPS_MODE", "AUTO"},          {"ENFORCE_TLSMAX", "NO"}, {"INCREMENTAL", "NO"},
        {"RESTORE_FILE_ATTRIBUTES", "YES"}};
    for (const auto& [keyword, value] : kDefaults) {
        defaults->setParameter(keyword, ValueList{QEL_CString(value)});
    }
    // A variable that is not set leaves its keyword absent, and the matching reader then returns
    // an empty path instead of checking one.
    for (const char* variable : {"BRVI_CONFIG", "BRVI_DIR", "BRVI_LOG"}) {
        if (QEL_System::isEnvSet(variable)) {
            defaults->setParameter(variable, ValueList{QEL_System::getenv(variable)});
        }
    }
    insertParent(QEL_OnlyPointer<QEL_Profile>(defaults.release()), 0);
}

QEL_TrevleProfile::QEL_TrevleProfile(const QEL_TrevleProfile& other)
    : QEL_SerializableClass(other),
      mInterfaceMode(other.mInterfaceMode),
      mPasswordRun(other.mPasswordRun),
      mEnded(other.mEnded),
      mInSections(other.mInSections),
      mpCurrentSection(nullptr),
      mOrdexNodeName(other.mOrdexNodeName)
{
    // Clones the sections and points mpCurrentSection at the copy's own last one. Taking over the
    // other profile's pointer would send later lines of the copy into the other profile.
    copySections(other);
}

QEL_TrevleProfile& QEL_TrevleProfile::operator=(const QEL_TrevleProfile& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_TrevleProfile::~QEL_TrevleProfile() = default;

void QEL_TrevleProfile::clearSections()
{
    mServerSections.clear();
    // The pointer refers to an element of the list just emptied and would dangle if it were kept.
    mpCurrentSection = nullptr;
}

void QEL_TrevleProfile::copySections(const QEL_TrevleProfile& other)
{
    clearSections();
    for (const auto& section : other.mServerSections) {
        // The clone stays owned here until its class has been checked, so it is freed if the check
        // throws. Only then does the list take it over.
        std::unique_ptr<QEL_Serializable> copy(section->clone());
        QEL_TrevleServerProfile* server = QEL_TrevleServerProfile::assertClass(copy.get());
        copy.release();
        mServerSections.emplace_back(server);
    }
    // The newest section is the one that takes further lines, so a copy goes on where its source
    // stood.
    mpCurrentSection = mServerSections.empty() ? nullptr : mServerSections.back().get();
}

void QEL_TrevleProfile::writeObject(QEL_Serialization& serialization) const
{
    QEL_VexpointProfileClient::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mInterfaceMode);
    serialization.writeInt(mEnded ? 1 : 0);
    serialization.writeInt(mInSections ? 1 : 0);
    // The count goes ahead of the sections because the reader needs it to know how many objects
    // follow. mPasswordRun is not streamed, and reading leaves it as it was.
    serialization.writeInt(static_cast<int32_t>(mServerSections.size()));
    for (const auto& section : mServerSections) {
        serialization.writeObject(section.get());
    }
    serialization.writeCString(mOrdexNodeName);
}

void QEL_TrevleProfile::readObject(QEL_Serialization& serialization)
{
    QEL_VexpointProfileClient::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mInterfaceMode = serialization.readInt();
    mEnded = serialization.readInt() == 1;
    mInSections = serialization.readInt() == 1;
    // Reading replaces the sections already held and does not add to them.
    clearSections();
    const int32_t count = serialization.readInt();
    for (int32_t i = 0; i < count; ++i) {
        // Holds the object until its class is confirmed, as in copySections, so that a wrong
        // object is freed.
        std::unique_ptr<QEL_Serializable> object(serialization.readObject());
        QEL_TrevleServerProfile* section = QEL_TrevleServerProfile::assertClass(object.get());
        object.release();
        mServerSections.emplace_back(section);
    }
    // The current section is not streamed; it is derived again as the last one read.
    mpCurrentSection = mServerSections.empty() ? nullptr : mServerSections.back().get();
    mOrdexNodeName = serialization.readCString();
}

// ---- lines and keyword lists -------------------------------------------------------

void QEL_TrevleProfile::setParameter(const QEL_CString& keyword, const ValueList& values)
{
    // Once END has been seen, further lines are dropped without an error. Their source position is
    // still taken, as it is for the END line.
    if (mEnded) {
        takeParseSource();
        return;
    }
    // Both spellings are stored under one name, so isTlsMaxEnforced has a single keyword to read.
    const QEL_CString name = keyword == "ENFORCE_TLS12" ? QEL_CString("ENFORCE_TLSMAX") : keyword;
    // There is no return in this branch: the SERVER line opens a section and then falls through to
    // be stored in it. For "SERVER A" followed by "MAX_SESSIONS 2", both lines end up in the
    // section of A.
    if (name == "SERVER") {
        mServerSections.push_back(std::make_unique<QEL_TrevleServerProfile>());
        mpCurrentSection = mServerSections.back().get();
        mInSections = true;
    } else if (name == "END") {
        takeParseSource();
        mEnded = true;
        return;
    }
    // Nothing but a new profile or readObject clears mInSections, so a general keyword placed
    // behind the first SERVER line goes to that section and not to the profile.
    if (!mInSections) {
        QEL_Profile::setParameter(name, values);
        return;
    }
    if (mpCurrentSection == nullptr) {
        // A copy that took over the section flag but no section.
        mServerSections.push_back(std::make_unique<QEL_TrevleServerProfile>());
        mpCurrentSection = mServerSections.back().get();
    }
    // The position belongs to this line, so it is passed on to the section that stores the line
    // before the value is set there.
    const SourcePosition source = takeParseSource();
    mpCurrentSection->setParseSource(source.mFile, source.mLine);
    mpCurrentSection->setParameter(name, values);
}

QEL_Profile::ValueList QEL_TrevleProfile::getPropertyNames(int32_t categories, int32_t tolerant)
{
    // The mode moves two keywords between the categories: PLENK_DIR is mandatory in volume mode
    // and CONFIG_FILE in file mode, and each is optional otherwise. The two conditions exclude
    // each other for a given mode, so a call that asks for both categories gets each name from
    // this method once.
    const bool volume = (mInterfaceMode & VOLUME_MODE) != 0;
    const bool file = (mInterfaceMode & FILE_MODE) != 0;
    ValueList names;
    if (categories & OPTIONAL) {
        for (const char* keyword : {"TRACE", "TRACEFILE", "FRONTEND", "BACKEND", "VENDOR_BIN", "VENDOR_PROFILE"}) {
            names.push_back(keyword);
        }
    }
    if ((volume && (categories & MANDATORY)) || (!volume && (categories & OPTIONAL))) {
        names.push_back("PLENK_DIR");
    }
    if (categories & OPTIONAL) {
        names.push_back("PLENKD");
        names.push_back("ENFORCE_TLSMAX");
    }
    // Outside volume mode a call for MANDATORY alone skips the client section's keywords, so none
    // of them is demanded there. In volume mode the base decides by the categories which names it
    // returns.
    if (volume || (categories & (OPTIONAL | WRITTEN_WHEN_SET))) {
        for (const QEL_CString& name : QEL_VexpointProfileClient::getPropertyNames(categories, tolerant)) {
            names.push_back(name);
        }
    }
    if (categories & WRITTEN_WHEN_SET) {
        names.push_back("VXC_FIPS_MODE");
    }
    if ((file && (categories & MANDATORY)) || (!file && (categories & OPTIONAL))) {
        names.push_back("CONFIG_FILE");
    }
    if (categories & OPTIONAL) {
        for (const char* keyword : kOptionalKeywords) {
            names.push_back(keyword);
        }
    }
    return names;
}

void QEL_TrevleProfile::writeProfile(QEL_File& out, int32_t categories, const ValueList& omitWhenUnset)
{
    // Keeps the first illegal-state failure while the remaining sections are still written, and
    // throws it at the end. The output is therefore as complete as it can be when the caller
    // learns of the failure. Exceptions of other classes are not held back and end the writing at
    // once.
    std::unique_ptr<QEL_IllegalStateException> pending;
    try {
        QEL_VexpointProfileClient::writeProfile(out, categories, omitWhenUnset);
    } catch (const QEL_IllegalStateException& exception) {
        pending = std::make_unique<QEL_IllegalStateException>(exception);
    }
    for (const auto& section : mServerSections) {
        try {
            section->writeProfile(out, categories, omitWhenUnset);
        } catch (const QEL_IllegalStateException& exception) {
            if (pending == nullptr) {
                pending = std::make_unique<QEL_IllegalStateException>(exception);
            }
        }
    }
    if (pending != nullptr) {
        throw QEL_IllegalStateException(*pending);
    }
}

QEL_CString QEL_TrevleProfile::getValueString(const QEL_CString& keyword, int32_t occurrence, bool* pDerived)
{
    // A SERVER keyword that has values, but none for this occurrence, yields an empty text here
    // instead of going on to the base's lookup.
    if (keyword == "SERVER" && getValues().count(keyword) != 0 && !hasOccurrenceValue(keyword, occurrence)) {
        return QEL_CString();
    }
    return QEL_VexpointProfileClient::getValueString(keyword, occurrence, pDerived);
}

QEL_CString QEL_TrevleProfile::writtenKeyword(const QEL_CString& keyword, int32_t /*occurrence*/)
{
    return keyword == "SERVER" ? QEL_CString("server") : keyword;
}

// The pointers stay owned by the profile. They remain valid when further sections are added, since
// the list holds each section by its own pointer, but not after the sections are cleared or the
// profile is destroyed.
std::vector<QEL_TrevleServerProfile*> QEL_TrevleProfile::serverProfiles() const
{
    std::vector<QEL_TrevleServerProfile*> sections;
    for (const auto& section : mServerSections) {
        sections.push_back(section.get());
    }
    return sections;
}

void QEL_TrevleProfile::exportKeywordNames(bool toFile)
{
    QEL_TrevleProfile profile(FILE_MODE, "0");
    QEL_TrevleServerProfile section;
    ValueList names = profile.getPropertyNames(7, 0);
    // The section's names follow the profile's own and are not compared with them, so a keyword
    // known to both is listed twice.
    for (const QEL_CString& name : section.getPropertyNames(7, 0)) {
        names.push_back(name);
    }
    if (toFile) {
        char fileName[64];
        // The four numbers are joined without separators: version 9, release 1, level 2, sublevel
        // 0 would give "keywords.9120.qrv". The name has no directory part.
        std::snprintf(fileName, sizeof(fileName), "keywords.%d%d%d%d.qrv", QEL_ProductVersion::kVersion,
                      QEL_ProductVersion::kRelease, QEL_ProductVersion::kLevel, QEL_ProductVersion::kSublevel);
        QEL_File out(fileName, "wb+");
        for (const QEL_CString& name : names) {
            out.write(name + "\n");
        }
        return;
    }
    for (const QEL_CString& name : names) {
        std::cout << name.data() << '\n';
    }
    std::cout.flush();
}

// ---- validation ----------------------------------------------------------------------

void QEL_TrevleProfile::validateParameter(const QEL_CString& keyword)
{
    // A check consists of calling the keyword's reader, whose exception is the finding. The
    // keywords down to VENDOR_PROFILE are checked in either mode and return at once; the others
    // are checked only under their mode bit.
    if (keyword == "TRACE") {
        getTraceFlags();
        return;
    }
    if (keyword == "TRACEFILE") {
        getTraceFileForNewBid();
        return;
    }
    if (keyword == "FRONTEND") {
        getFrontend();
        return;
    }
    if (keyword == "BACKEND") {
        getBackend();
        return;
    }
    if (keyword == "VENDOR_BIN") {
        getVendorBin();
        return;
    }
    if (keyword == "VENDOR_PROFILE") {
        getVendorProfile();
        return;
    }
    if (mInterfaceMode & VOLUME_MODE) {
        if (keyword == "PLENKD") {
            getPlenkdPort();
        } else if (keyword == "PLENK_DIR") {
            getPlenkDir();
        } else if (keyword == "VXC_FIPS_MODE") {
            getVxcFipsMode();
        } else if (keyword == "ENFORCE_TLSMAX") {
            isTlsMaxEnforced();
        } else {
            // In volume mode the base gets every keyword not handled above, including those that
            // the file-mode block below checks.
            QEL_VexpointProfileClient::validateParameter(keyword);
        }
    }
    // Not an alternative to the volume block: with both bits set, a keyword passes through both.
    if (mInterfaceMode & FILE_MODE) {
        if (keyword == "DRAVIK") {
            // The two calls together cover the number of values: none fails in getDravikHost and
            // more than two fail in readAddress. The default port passed next is only a filler,
            // since the result is dropped.
            getDravikHost();
            getDravikPort("dummy");
        } else if (keyword == "CONFIG_FILE") {
            // Without a node name, a password run asks getPathValue for check 2 where
            // getConfigFile asks for 1. With a node name, the path is first resolved for that
            // node.
            if (mOrdexNodeName.isEmpty() && mPasswordRun) {
                getPathValue(keyword, 1, 2, QEL_CString(), QEL_CString());
            } else if (mOrdexNodeName.isEmpty()) {
                getConfigFile();
            } else {
                getConfigFileForNode(mOrdexNodeName);
            }
        } else if (keyword == "BRVI_CONFIG") {
            getBrviConfig();
        } else if (keyword == "BRVI_DIR") {
            getBrviDir();
        } else if (keyword == "BRVI_LOG") {
            getBrviLog();
        } else if (keyword == "SEGMENTSIZE") {
            getSegmentSize();
        } else if (keyword == "INCREMENTAL") {
            getIncrementalType();
        } else if (keyword == "INCREMENTAL_CHANNELS") {
            getIncrementalChannels();
        }
    }
}

// ---- readers: trace, programs, addresses, paths ------------------------------------------

uint32_t QEL_TrevleProfile::getTraceFlags()
{
    ValueIterator values = getProperties("TRACE", false);
    if (!values.hasNext()) {
        throw QEL_Exception(QEL_MsgString(8363, "VQM8363E", "''"));
    }
    uint32_t bits = 0;
    const QEL_CString first = values.next();
    if (first == "NO" || first == "OFF" || first == "YES" || first == "ON") {
        // YES, NO, ON and OFF have to stand alone, so "YES MUX" fails with VQM8362E.
        if (values.hasNext()) {
            throw QEL_Exception(QEL_MsgString(8362, "VQM8362E"));
        }
        bits = first == "YES" || first == "ON" ? kTraceYes : 0;
    } else {
        // The first word was taken only to test for a switch, so the iterator starts again and the
        // loop sees that word too.
        values.reset();
        while (values.hasNext()) {
            const QEL_CString word = values.next();
            uint32_t classBits = 0;
            if (traceClassBits(word, classBits)) {
                // Words add up: "MUX COMM_MAX" gives 0x10 | 0xC000 = 0xC010. Names and numbers may
                // be mixed.
                bits |= classBits;
                continue;
            }
            bool number = QEL_Profile::isDecimalNumber(word);
            if (number) {
                try {
                    bits |= static_cast<uint32_t>(QEL_System::parseUInt64(word));
                } catch (const QEL_Exception&) {
                    // A number that cannot be parsed is treated like an unknown word and ends in
                    // VQM8363E below.
                    number = false;
                }
            }
            if (!number) {
                throw QEL_Exception(QEL_MsgString(8363, "VQM8363E", word.data()));
            }
        }
    }
    // Without a trace file there is nothing to write to, so the answer is 0. The words have been
    // checked by then, so a wrong one is reported even when TRACEFILE is not set.
    return getTraceFileForNewBid().isEmpty() ? 0 : bits;
}

int64_t QEL_TrevleProfile::getTraceMax()
{
    // The profile counts in units of 1024: a value of 4096 gives 4194304. The largest value,
    // 1073741824, gives 1099511627776 and needs the 64-bit result.
    return getIntProperty("TRACEMAX", 4096, 1073741824, 52428800) * 1024;
}

QEL_CString QEL_TrevleProfile::getTraceFile(const QEL_CString& backupId)
{
    if (!hasProperty("TRACEFILE")) {
        return QEL_CString();
    }
    return getPathValue("TRACEFILE", 1, 2, "%BID", backupId);
}

QEL_CString QEL_TrevleProfile::getTraceFileForNewBid()
{
    // Without a trace file the answer is empty whatever the identifier, so
    // none is made: making one takes 125 ms.
    if (!hasProperty("TRACEFILE")) {
        return QEL_CString();
    }
    return getTraceFile(CreateBID(getBackupIdPrefix(), 0).toAscii());
}

QEL_CString QEL_TrevleProfile::getFrontend()
{
    return hasProperty("FRONTEND") ? getCommandValue("FRONTEND") : QEL_CString();
}

QEL_CString QEL_TrevleProfile::getBackend()
{
    return hasProperty("BACKEND") ? getCommandValue("BACKEND") : QEL_CString();
}

// An empty result means that the keyword is not set; a path that is set goes through getPathValue
// with the caller's file kind and check. BRVI_DIR and BRVI_LOG pass kind 2, the other callers kind
// 1.
QEL_CString QEL_TrevleProfile::readOptionalPath(const QEL_CString& keyword, int32_t fileKind, int32_t check)
{
    if (!hasProperty(keyword)) {
        return QEL_CString();
    }
    return getPathValue(keyword, fileKind, check, QEL_CString(), QEL_CString());
}

QEL_CString QEL_TrevleProfile::getVendorBin()
{
    return readOptionalPath("VENDOR_BIN", 1, 1);
}

QEL_CString QEL_TrevleProfile::getVendorProfile()
{
    return readOptionalPath("VENDOR_PROFILE", 1, 1);
}

QEL_CString QEL_TrevleProfile::getPlenkDir()
{
    const QEL_CString directory = getPathValue("PLENK_DIR", 2, 1, QEL_CString(), QEL_CString());
    // Both subdirectories are tested on each call, before the caller gets the path, and not only
    // during validation.
    requirePrivateDirectory(QEL_System::makeAbsolutePath("logs", directory));
    requirePrivateDirectory(QEL_System::makeAbsolutePath("shared", directory));
    return directory;
}

// Reads an address of at most two values and fails with VQM8311E on more. Fewer are passed on as
// they are, and the callers decide what a missing host or port means.
QEL_Profile::ValueList QEL_TrevleProfile::readAddress(const QEL_CString& keyword)
{
    ValueList values;
    ValueIterator iterator = getProperties(keyword, true);
    while (iterator.hasNext()) {
        values.push_back(iterator.next());
    }
    if (values.size() > 2) {
        throw QEL_IllegalAccessException(QEL_MsgString(8311, "VQM8311E", keyword.data()));
    }
    return values;
}

QEL_CString QEL_TrevleProfile::getPlenkdPort()
{
    const ValueList values = readAddress("PLENKD");
    // Only a second value is a port. With a single value, or none, the default port applies.
    return values.size() == 2 ? values[1] : QEL_CString("57328");
}

QEL_CString QEL_TrevleProfile::getVxcFipsMode()
{
    const QEL_CString value = getSingleProperty("VXC_FIPS_MODE", false);
    QEL_TRACE(APPLICATION_MIN, "value.data() = " << value.data());
    if (value != "YES" && value != "NO" && value != "AUTO") {
        throw QEL_Exception(QEL_MsgString(8330, "VQM8330E", "VXC_FIPS_MODE"));
    }
    return value;
}

bool QEL_TrevleProfile::isTlsMaxEnforced()
{
    // There is no test for an absent keyword because the constructor supplies the default NO.
    // VXC_FIPS_MODE with AUTO and RESTORE_FILE_ATTRIBUTES with YES rely on the constructor in the
    // same way.
    const QEL_CString value = getSingleProperty("ENFORCE_TLSMAX", false);
    QEL_TRACE(APPLICATION_MIN, "value.data() = " << value.data());
    if (value != "YES" && value != "NO") {
        throw QEL_Exception(QEL_MsgString(8354, "VQM8354E", "ENFORCE_TLSMAX"));
    }
    return value == "YES";
}

QEL_CString QEL_TrevleProfile::getConfigFile()
{
    return getPathValue("CONFIG_FILE", 1, 1, QEL_CString(), QEL_CString());
}

QEL_CString QEL_TrevleProfile::getConfigFileForNode(const QEL_CString& node)
{
    // Uses check 0, where getConfigFile uses 1, because the path may still contain the
    // placeholder. The directory is tested further down instead.
    const QEL_CString path = getPathValue("CONFIG_FILE", 1, 0, QEL_CString(), QEL_CString());
    QEL_TRACE(APPLICATION_MIN, "CONFIG_FILE: " << path.data() << ", ORDEX node name: " << node.data());
    if (node == kNodePlaceholder) {
        const int32_t position = path.index(kNodePlaceholder);
        if (position < 0) {
            return path;
        }
        // Cuts off the placeholder and the one character before it, which is taken to be the
        // separator. In "/cfg/%ORDEXNODE/init.utl" the placeholder is at position 5, so the first
        // 4 characters, "/cfg", remain.
        const QEL_CString directory = path.subString(0, static_cast<size_t>(position > 0 ? position - 1 : 0));
        if (!QEL_System::isDirectory(directory)) {
            throw QEL_Exception(QEL_MsgString(8364, "VQM8364E", directory.data(), node.data()));
        }
        return directory;
    }
    // With node "n1", "/cfg/%ORDEXNODE/init.utl" becomes "/cfg/n1/init.utl". Only the directory
    // "/cfg/n1" has to exist; the file itself is not tested here.
    const QEL_CString result = path.replaceAll(kNodePlaceholder, node);
    const QEL_CString directory = QEL_System::dirName(result);
    if (!QEL_System::isDirectory(directory)) {
        throw QEL_Exception(QEL_MsgString(8364, "VQM8364E", directory.data(), node.data()));
    }
    return result;
}

QEL_CString QEL_TrevleProfile::getDravikHost()
{
    if (!hasProperty("DRAVIK")) {
        return QEL_CString();
    }
    const ValueList values = readAddress("DRAVIK");
    // The keyword is present but has no value. That is an error, while an absent keyword just
    // gives an empty host.
    if (values.empty()) {
        throw QEL_IllegalAccessException(QEL_MsgString(8311, "VQM8311E", "DRAVIK"));
    }
    QEL_TRACE(APPLICATION_MIN, "iter.key().data() = " << values.front().data());
    return values.front();
}

QEL_CString QEL_TrevleProfile::getDravikPort(const QEL_CString& defaultPort)
{
    if (!hasProperty("DRAVIK")) {
        return defaultPort;
    }
    const ValueList values = readAddress("DRAVIK");
    QEL_CString port = defaultPort;
    // Two values are host and port. A single value counts as the port only if the caller gave no
    // default: "DRAVIK 5000" yields "5000" for an empty default, but the default itself when there
    // is one. getDravikHost returns that same single value as the host.
    if (values.size() == 2) {
        port = values[1];
    } else if (values.size() == 1 && defaultPort.isEmpty()) {
        port = values[0];
    }
    QEL_TRACE(APPLICATION_MIN, "port.data() = " << port.data());
    return port;
}

QEL_CString QEL_TrevleProfile::getBrviConfig()
{
    return readOptionalPath("BRVI_CONFIG", 1, 1);
}

QEL_CString QEL_TrevleProfile::getBrviDir()
{
    return readOptionalPath("BRVI_DIR", 2, 1);
}

QEL_CString QEL_TrevleProfile::getBrviLog()
{
    return readOptionalPath("BRVI_LOG", 2, 1);
}

uint64_t QEL_TrevleProfile::getSegmentSize()
{
    if (!hasProperty("SEGMENTSIZE")) {
        return 0;
    }
    ValueIterator values = getProperties("SEGMENTSIZE", false);
    if (!values.hasNext()) {
        throw QEL_Exception(QEL_MsgString(8309, "VQM8309E", "SEGMENTSIZE"));
    }
    const QEL_CString number = values.next();
    // A leading "-" would read as a huge unsigned size: refused like any
    // other text that is no size.
    if (!QEL_Profile::isDecimalNumber(number) || number[0] == '-') {
        throw QEL_Exception(QEL_MsgString(8352, "VQM8352E", "SEGMENTSIZE"));
    }
    uint64_t count = 0;
    try {
        count = QEL_System::parseUInt64(number);
    } catch (const QEL_Exception&) {
        throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "SEGMENTSIZE", number.data()));
    }
    // A number without a unit counts in GB: "2" gives 2147483648 bytes, while "500 MB" gives
    // 524288000.
    double unit = 1073741824.0;
    if (values.hasNext()) {
        const QEL_CString word = values.next();
        if (word == "MB") {
            unit = 1048576.0;
        } else if (word == "GB") {
            unit = 1073741824.0;
        } else if (word == "TB") {
            unit = 1099511627776.0;
        } else {
            throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "SEGMENTSIZE", word.data()));
        }
    }
    // Only a number and one unit are allowed; a third value is refused.
    if (values.hasNext()) {
        throw QEL_Exception(QEL_MsgString(8368, "VQM8368E", "SEGMENTSIZE", getSegmentSizeText().data(),
                                          QEL_MsgString(8377, "").toAscii().data()));
    }
    // Multiplied as floating point because a 64-bit integer product could wrap round to a small
    // size unnoticed. 16777216 TB is exactly 2^64 and is refused below; 16777215 TB still passes.
    const double size = static_cast<double>(count) * unit;
    // 2^64 itself no longer fits: the conversion back would be undefined.
    if (size >= 18446744073709551616.0) {
        throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "SEGMENTSIZE", getSegmentSizeText().data()));
    }
    return static_cast<uint64_t>(size);
}

// Gives the size in the form shown in messages, without checking it, so getSegmentSize can call it
// while it reports a wrong value. "500 mb" becomes "500 MB".
QEL_CString QEL_TrevleProfile::getSegmentSizeText()
{
    if (!hasProperty("SEGMENTSIZE")) {
        return QEL_CString();
    }
    QEL_CString text;
    size_t count = 0;
    ValueIterator values = getProperties("SEGMENTSIZE", true);
    while (values.hasNext()) {
        text.append(values.next());
        if (++count == 1) {
            text.append(' ');
        }
    }
    // The blank behind the number has already been added, so a lone "2" becomes "2 GB", matching
    // the default unit of getSegmentSize.
    if (count == 1) {
        text.append("GB");
    }
    text.toUpper();
    return text;
}

// ---- readers: incremental backups -----------------------------------------------------

QEL_TrevleProfile::IncrementalType QEL_TrevleProfile::getIncrementalType()
{
    if (!hasProperty("INCREMENTAL")) {
        return INCREMENTAL_NO;
    }
    const QEL_CString value = getSingleProperty("INCREMENTAL", false);
    if (value == "NO") {
        return INCREMENTAL_NO;
    }
    if (value == "CUMULATIVE") {
        return INCREMENTAL_CUMULATIVE;
    }
    if (value == "DIFFERENTIAL") {
        return INCREMENTAL_DIFFERENTIAL;
    }
    // A word outside the three known ones is an error and does not fall back to INCREMENTAL_NO.
    throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "INCREMENTAL", value.data()));
}

void QEL_TrevleProfile::setIncrementalType(int32_t type)
{
    // Indexed by the type's number, so the order has to match IncrementalType, and the words have
    // to match those that getIncrementalType compares.
    static const char* const kWords[] = {"NO", "CUMULATIVE", "DIFFERENTIAL"};
    // The parameter is a plain integer, so its range has to be checked before it is used as an
    // index.
    if (type < 0 || type > 2) {
        throw QEL_IllegalParameterException(QEL_System::toString(int64_t(type)),
                                            QEL_CString("unknown QEL_TrevleProfile::IncrementalType"), __FILE__,
                                            __LINE__);
    }
    replaceParameter("INCREMENTAL", ValueList{QEL_CString(kWords[type])});
}

int32_t QEL_TrevleProfile::getIncrementalChannels()
{
    return static_cast<int32_t>(getIntProperty("INCREMENTAL_CHANNELS", 1, 32, 1));
}

int64_t QEL_TrevleProfile::getIncrementalLevel(const std::tm& time)
{
    return QEL_IncrementalLevelParam::getLevel(*this, "INCREMENTAL_LEVEL", time);
}

QEL_CString QEL_TrevleProfile::getIncrementalCatalogUser()
{
    return getSingleProperty("INCREMENTAL_CATALOG_USER", true);
}

QEL_CString QEL_TrevleProfile::getIncrementalCatalogConnectString()
{
    return getSingleProperty("INCREMENTAL_CATALOG_CONNECT_STRING", true);
}

QEL_CString QEL_TrevleProfile::getHdbKeystoreEntry()
{
    return getSingleProperty("HDB_KEYSTORE_ENTRY", true);
}

QEL_CString QEL_TrevleProfile::getIncrementalBackupOptions()
{
    QEL_CString options;
    if (!hasProperty("INCREMENTAL_BACKUP_OPTIONS")) {
        return options;
    }
    ValueIterator values = getProperties("INCREMENTAL_BACKUP_OPTIONS", true);
    while (values.hasNext()) {
        // Each option gets a blank in front, the first one included: the values A and B give " A
        // B". The result can be put directly behind other text, and without options it adds
        // nothing.
        options.append(' ');
        options.append(values.next());
    }
    return options;
}

bool QEL_TrevleProfile::isRestoreFileAttributes()
{
    return readStrictSwitch("RESTORE_FILE_ATTRIBUTES");
}

// ---- readers: operation parameters --------------------------------------------------------

int32_t QEL_TrevleProfile::readSwitch(const QEL_CString& keyword)
{
    // Returns 1 for YES or ON, 0 for NO or OFF and -1 for another word. The -1 lets getReport,
    // getExitOnError and getRlCompression go on to read a number, while readStrictSwitch turns it
    // into VQM8327E.
    const QEL_CString value = getSingleProperty(keyword, false);
    if (value == "YES" || value == "ON") {
        return 1;
    }
    if (value == "NO" || value == "OFF") {
        return 0;
    }
    return -1;
}

bool QEL_TrevleProfile::readStrictSwitch(const QEL_CString& keyword)
{
    const int32_t value = readSwitch(keyword);
    if (value < 0) {
        throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", keyword.data(), getSingleProperty(keyword, false).data()));
    }
    return value == 1;
}

int32_t QEL_TrevleProfile::getRedologCopies()
{
    return hasProperty("REDOLOG_COPIES") ? static_cast<int32_t>(getIntValue("REDOLOG_COPIES", 1, 9)) : 1;
}

int32_t QEL_TrevleProfile::getBatch()
{
    // -1 stands for a keyword that is not set, so a caller can tell it from an explicit NO, which
    // gives 0.
    return hasProperty("BATCH") ? (readStrictSwitch("BATCH") ? 1 : 0) : -1;
}

int32_t QEL_TrevleProfile::getReport()
{
    if (!hasProperty("REPORT")) {
        return 0;
    }
    const int32_t word = readSwitch("REPORT");
    // YES gives 1 and NO gives 0, the same as the numbers 1 and 0; higher levels up to 100 can
    // only be given as numbers.
    return word >= 0 ? word : static_cast<int32_t>(getIntValue("REPORT", 0, 100));
}

int32_t QEL_TrevleProfile::getBackupVersions()
{
    return hasProperty("MAX_VERSIONS") ? static_cast<int32_t>(getIntValue("MAX_VERSIONS", 0, 9999)) : 0;
}

int32_t QEL_TrevleProfile::getRetry()
{
    return hasProperty("RETRY") ? static_cast<int32_t>(getIntValue("RETRY", 0, 100)) : 3;
}

uint32_t QEL_TrevleProfile::getTcpWait()
{
    // The upper limit is the largest value of the result type, so the conversion loses nothing.
    // ORDEX_NUMBUFF is read with the same limit.
    return hasProperty("TCPWAIT") ? static_cast<uint32_t>(getIntValue("TCPWAIT", 0, UINT32_MAX)) : 1;
}

int32_t QEL_TrevleProfile::getExitOnError()
{
    if (!hasProperty("EXITONERROR")) {
        return -1;
    }
    const int32_t word = readSwitch("EXITONERROR");
    if (word >= 0) {
        // The result is never 0: an absent keyword, NO, OFF and the number 0 all give -1. YES
        // gives 1, and a number from 1 to 100 is returned unchanged.
        return word == 1 ? 1 : -1;
    }
    const int32_t value = static_cast<int32_t>(getIntValue("EXITONERROR", 0, 100));
    return value == 0 ? -1 : value;
}

bool QEL_TrevleProfile::isUserPrompt()
{
    return hasProperty("USERPROMPT") && readStrictSwitch("USERPROMPT");
}

int32_t QEL_TrevleProfile::getRlCompression()
{
    if (!hasProperty("RL_COMPRESSION")) {
        return 0;
    }
    const int32_t word = readSwitch("RL_COMPRESSION");
    if (word >= 0) {
        // The result is either 0 or 4: YES, ON and the number 1 give 4, while NO, OFF, 0 and an
        // absent keyword give 0.
        return word * 4;
    }
    return static_cast<int32_t>(getIntValue("RL_COMPRESSION", 0, 1)) * 4;
}

uint32_t QEL_TrevleProfile::getBuffSize(uint32_t pageSize)
{
    if (!hasProperty("BUFFSIZE")) {
        // The default is returned as it stands, without rounding to the page size.
        return 32768;
    }
    int64_t size = getIntValue("BUFFSIZE", 4096, 33554432);
    // Rounds up to a multiple of 4 and then, if a page size is given, to whole pages: 4097 becomes
    // 4100, and with pages of 4096 bytes 8192. A page size of 0 skips the second step, which would
    // otherwise divide by zero.
    size = (size + 3) / 4 * 4;
    if (pageSize > 0) {
        size = (size + pageSize - 1) / pageSize * pageSize;
    }
    return static_cast<uint32_t>(size);
}

int32_t QEL_TrevleProfile::getMultiplexing()
{
    return hasProperty("MULTIPLEXING") ? static_cast<int32_t>(getIntValue("MULTIPLEXING", 1, 32)) : 1;
}

int32_t QEL_TrevleProfile::getFileRetries()
{
    return hasProperty("FILE_RETRIES") ? static_cast<int32_t>(getIntValue("FILE_RETRIES", 0, 100)) : 3;
}

bool QEL_TrevleProfile::isTimestamps()
{
    return hasProperty("TIMESTAMPS") && readStrictSwitch("TIMESTAMPS");
}

uint32_t QEL_TrevleProfile::getOrdexNumBuff()
{
    return hasProperty("ORDEX_NUMBUFF") ? static_cast<uint32_t>(getIntValue("ORDEX_NUMBUFF", 0, UINT32_MAX)) : 2;
}

QEL_CString QEL_TrevleProfile::getBuffCopy()
{
    if (!hasProperty("BUFFCOPY")) {
        return "SIMPLE";
    }
    const QEL_CString value = getSingleProperty("BUFFCOPY", false);
    if (value != "SIMPLE" && value != "AUTO" && value != "PREVENT") {
        throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "BUFFCOPY", value.data()));
    }
    return value;
}

int32_t QEL_TrevleProfile::getZarnNumBuff()
{
    return hasProperty("ZARN_NUMBUFF") ? static_cast<int32_t>(getIntValue("ZARN_NUMBUFF", 0, 4096)) : 0;
}

int32_t QEL_TrevleProfile::getSessionLimit(const QEL_CString& keyword)
{
    // A name outside kSessionKeywords is a caller's mistake and raises
    // QEL_IllegalParameterException, unlike a wrong value in the profile. For a known name -1
    // means no limit is set, which cannot be confused with the allowed 1 to 32.
    bool known = false;
    for (const char* name : kSessionKeywords) {
        known = known || keyword == name;
    }
    if (!known) {
        throw QEL_IllegalParameterException(keyword, QEL_CString("MAX_SESSIONS"), __FILE__, __LINE__);
    }
    return hasProperty(keyword) ? static_cast<int32_t>(getIntValue(keyword, 1, 32)) : -1;
}

QEL_CString QEL_TrevleProfile::getFcsFile()
{
    return readOptionalPath("FCS_FILE", 1, 1);
}

QEL_CString QEL_TrevleProfile::getSortFile()
{
    return readOptionalPath("SORT_FILE", 1, 1);
}

QEL_CString QEL_TrevleProfile::getComprInfo()
{
    return readOptionalPath("COMPR_INFO", 1, 2);
}

// Returns false and leaves both results untouched when LOG_SERVER is not set. Otherwise it looks
// for a server section that matches the first value and reads an optional level from the second.
bool QEL_TrevleProfile::getLogServer(QEL_CString& server, int32_t& level)
{
    if (!hasProperty("LOG_SERVER")) {
        return false;
    }
    ValueIterator values = getProperties("LOG_SERVER", true);
    if (!values.hasNext()) {
        throw QEL_Exception(QEL_MsgString(8309, "VQM8309E", "LOG_SERVER"));
    }
    const QEL_CString first = values.next();
    // "srv1@hosta" is split into "srv1" and "hosta"; without "@" the whole value is the server
    // name.
    const int32_t at = first.indexOf('@');
    QEL_CString serverPart = at < 0 ? first : first.subString(0, static_cast<size_t>(at));
    const QEL_CString addressPart = at < 0 ? QEL_CString() : first.subString(static_cast<size_t>(at) + 1);
    // Only the name is put into capitals for the comparison; the address has to match the
    // section's text as written.
    serverPart.toUpper();
    bool found = false;
    for (const auto& section : mServerSections) {
        if (section->getServerName() != serverPart) {
            continue;
        }
        // A bare name takes the first section of that name and adds the section's address if it
        // has one: "srv1" can become "SRV1@hosta". If several sections share the name, their order
        // in the profile decides.
        if (at < 0) {
            server = serverPart;
            if (section->hasTcpAddress()) {
                server.append('@');
                server.append(section->getTcpAddress());
            }
            found = true;
            break;
        }
        // With an address, name and address must both match, so a section that has the name but no
        // address is passed over. The result is then the profile's own spelling.
        if (section->hasTcpAddress() && section->getTcpAddress() == addressPart) {
            server = first;
            found = true;
            break;
        }
    }
    if (!found) {
        throw QEL_Exception(QEL_MsgString(8365, "VQM8365E", first.data()));
    }
    // Applies when no level word follows.
    level = LOG_WARNING;
    if (values.hasNext()) {
        QEL_CString word = values.next();
        word.toUpper();
        if (word == "ERROR") {
            level = LOG_ERROR;
        } else if (word == "WARNING" || word == "WARN") {
            level = LOG_WARNING;
        } else if (word == "DETAIL") {
            level = LOG_DETAIL;
        } else {
            throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "LOG_SERVER", (server + " " + word).data()));
        }
    }
    return true;
}

void QEL_TrevleProfile::checkServerSections()
{
    // Sections are told apart by name and address together. Two sections SRV1 with the addresses
    // hosta and hostb pass, while two with the same address, or two without one, fail with
    // VQM1017E.
    ValueList keys;
    for (const auto& section : mServerSections) {
        QEL_CString key = section->getServerName();
        if (section->hasTcpAddress()) {
            key.append(section->getTcpAddress());
        }
        // The key is compared with the earlier ones before it is added, so a section is never
        // matched against itself.
        for (const QEL_CString& earlier : keys) {
            if (earlier == key) {
                throw QEL_Exception(QEL_MsgString(1017, "VQM1017E", section->getServerName().data()));
            }
        }
        keys.push_back(key);
    }
}
