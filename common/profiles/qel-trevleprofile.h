#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "common/profiles/qel-trevleserverprofile.h"
#include "common/profiles/qel-vexpointprofileclient.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The profile of the backup interface: the keyword file that trevle reads at
// start and that the daemon's planner reads for every operation. It holds
// the snapshot keywords of a CLIENT section (its base), the keywords of the
// backup interface, and one storage-server section per SERVER line:
//
//     <global keywords>
//     SERVER <name>
//     <keywords of that server>
//     SERVER <name>
//     ...
//     END                  (every later line is ignored)
//
// Every global keyword has to stand before the first SERVER line; a keyword
// after it belongs to the server section it follows.
//
// The interface mode is a bit set: 1 file mode (the ordinary interface), 2
// volume mode. Volume mode makes PLENK_DIR mandatory and tests the snapshot
// keywords; file mode makes CONFIG_FILE mandatory.
//
// The typed readers return what the planner's operation parameters take: a
// keyword that is absent gives the parameter's initial value, a number is
// clamped to its range with warning VQM1003W, and the two keywords whose
// range reaches 4294967295 (TCPWAIT, ORDEX_NUMBUFF) are read as unsigned
// 32-bit numbers, so their values never turn negative on the way.
//
// Threading: one thread at a time, as every profile.
class QEL_TrevleProfile : public QEL_SerializableClass<QEL_TrevleProfile, QEL_VexpointProfileClient> {
public:
    enum InterfaceMode : int32_t { FILE_MODE = 1, VOLUME_MODE = 2 };
    enum IncrementalType : int32_t { INCREMENTAL_NO = 0, INCREMENTAL_CUMULATIVE = 1, INCREMENTAL_DIFFERENTIAL = 2 };
    // Log levels of LOG_SERVER.
    enum LogLevel : int32_t { LOG_DETAIL = 1, LOG_WARNING = 2, LOG_ERROR = 3 };

    // A profile always needs its interface mode: QEL_IllegalAccessException
    // VQM9201E.
    QEL_TrevleProfile();
    QEL_TrevleProfile(int32_t interfaceMode, const QEL_CString& ordexNodeName);
    // Every server section is cloned; lines that a copy receives after the
    // first SERVER line go to its last section.
    QEL_TrevleProfile(const QEL_TrevleProfile& other);
    // Assigning another object raises QEL_IllegalAccessException VQM9201E.
    QEL_TrevleProfile& operator=(const QEL_TrevleProfile& other);
    ~QEL_TrevleProfile() override;

    QEL_TrevleProfile* clone() const override { return new QEL_TrevleProfile(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    ValueList getPropertyNames(int32_t categories, int32_t tolerant) override;
    // The profile's lines, then each server section's. A section is written
    // even when the profile's own part ends in its missing-value error,
    // which is raised after the last section.
    void writeProfile(QEL_File& out, int32_t categories, const ValueList& omitWhenUnset) override;
    // Routes one line: SERVER opens a section, END ends the profile,
    // ENFORCE_TLS12 is read as ENFORCE_TLSMAX.
    void setParameter(const QEL_CString& keyword, const ValueList& values) override;
    // Runs the keyword's reader for the interface mode.
    void validateParameter(const QEL_CString& keyword) override;
    // A SERVER keyword of the profile itself came from a line in another
    // case; an occurrence without value has the empty text.
    QEL_CString getValueString(const QEL_CString& keyword, int32_t occurrence, bool* pDerived) override;

    // The server sections in file order (owned by the profile).
    std::vector<QEL_TrevleServerProfile*> serverProfiles() const;
    int32_t getInterfaceMode() const { return mInterfaceMode; }
    // Only a password run can create the server-entry file, so on a new
    // installation CONFIG_FILE names a file that does not exist yet: in a
    // password run the check asks only that its directory exists.
    void setPasswordRun(bool passwordRun) { mPasswordRun = passwordRun; }
    bool isEnded() const { return mEnded; }
    bool hasServerSections() const { return mInSections; }
    const QEL_CString& getOrdexNodeName() const { return mOrdexNodeName; }

    // Names of every keyword of the profile and of a server section, one a
    // line, into "keywords.8191.qrv" in the current directory or on
    // standard output.
    static void exportKeywordNames(bool toFile);

    static QEL_TrevleProfile* assertClass(QEL_Serializable* object) { return castFrom(object); }
    static QEL_OnlyPointer<QEL_TrevleProfile> castToTrevleProfile(QEL_OnlyPointer<QEL_Serializable> object)
    {
        return takeFrom(object);
    }

    // ---- trace, programs, addresses and paths ------------------------------
    // Trace-class bits of TRACE; 0 without TRACEFILE.
    uint32_t getTraceFlags();
    // Bytes: TRACEMAX (4096..1073741824, default 52428800) times 1024.
    int64_t getTraceMax();
    // TRACEFILE with every "%BID" replaced; its directory must exist. Empty
    // when absent.
    QEL_CString getTraceFile(const QEL_CString& backupId);
    QEL_CString getTraceFileForNewBid();
    QEL_CString getFrontend();
    QEL_CString getBackend();
    QEL_CString getVendorBin();
    QEL_CString getVendorProfile();
    // PLENK_DIR, an existing directory; its "logs" and "shared" are created.
    QEL_CString getPlenkDir();
    QEL_CString getPlenkdPort();
    QEL_CString getVxcFipsMode();
    bool isTlsMaxEnforced();
    QEL_CString getConfigFile();
    QEL_CString getConfigFileForNode(const QEL_CString& node);
    QEL_CString getDravikHost();
    QEL_CString getDravikPort(const QEL_CString& defaultPort);
    QEL_CString getBrviConfig();
    QEL_CString getBrviDir();
    QEL_CString getBrviLog();
    // Bytes; the unit MB, GB (default) or TB. 0 when absent. A negative
    // number or a size beyond 64 bits is refused.
    uint64_t getSegmentSize();
    QEL_CString getSegmentSizeText();

    // ---- incremental backups -------------------------------------------------
    IncrementalType getIncrementalType();
    // QEL_IllegalParameterException VQM9206E for a value other than 0, 1, 2.
    void setIncrementalType(int32_t type);
    int32_t getIncrementalChannels();
    // The INCREMENTAL_LEVEL occurrence that applies at the time.
    int64_t getIncrementalLevel(const std::tm& time);
    QEL_CString getIncrementalCatalogUser();
    QEL_CString getIncrementalCatalogConnectString();
    // As written; an absent keyword raises VQM8307E. Hides the CLIENT
    // section's reader of the same name, which its own checks keep using.
    QEL_CString getHdbKeystoreEntry();
    QEL_CString getIncrementalBackupOptions();
    bool isRestoreFileAttributes();

    // ---- operation parameters -------------------------------------------------
    // Each gives the parameter's initial value when the keyword is absent.
    int32_t getRedologCopies();   // 1..9, 1
    int32_t getBatch();           // switch 1/0, -1
    int32_t getReport();          // switch 1/0 or 0..100, 0
    int32_t getBackupVersions();  // MAX_VERSIONS 0..9999, 0
    int32_t getRetry();           // 0..100, 3
    uint32_t getTcpWait();        // 0..4294967295, 1
    int32_t getExitOnError();     // YES 1, NO -1, 0..100 with 0 as -1; -1
    bool isUserPrompt();          // switch, false
    int32_t getRlCompression();   // YES 4, NO 0, 0..1 times 4; 0
    // 4096..33554432 rounded up to a multiple of 4, then of the page size
    // the caller gives (0: no page rounding); 32768.
    uint32_t getBuffSize(uint32_t pageSize);
    int32_t getMultiplexing();   // 1..32, 1
    int32_t getFileRetries();    // 0..100, 3
    bool isTimestamps();         // switch; profile default NO
    uint32_t getOrdexNumBuff();  // 0..4294967295, 2
    QEL_CString getBuffCopy();   // SIMPLE, AUTO, PREVENT; SIMPLE
    int32_t getZarnNumBuff();    // 0..4096, 0
    // MAX_SESSIONS, MAX_CONTROL_SESSIONS, MAX_ARCH_SESSIONS,
    // MAX_BACK_SESSIONS or MAX_RESTORE_SESSIONS: 1..32, -1.
    int32_t getSessionLimit(const QEL_CString& keyword);
    QEL_CString getFcsFile();    // existing file; empty when absent
    QEL_CString getSortFile();   // existing file; empty when absent
    QEL_CString getComprInfo();  // its directory must exist; empty when absent
    // LOG_SERVER resolved against the server sections: false when absent;
    // VQM8365E when no section matches, VQM8327E for an unknown level.
    bool getLogServer(QEL_CString& server, int32_t& level);
    // QEL_Exception VQM1017E when two sections have the same server name
    // and address.
    void checkServerSections();

    static constexpr const char16_t* kClassName = u"QEL_TrevleProfile";
    static constexpr int32_t kClassVersion = 1;

protected:
    // SERVER of the profile itself is written in lower case: the reader
    // stores that as the same keyword, where SERVER would open a section.
    QEL_CString writtenKeyword(const QEL_CString& keyword, int32_t occurrence) override;

private:
    // YES or ON gives 1, NO or OFF 0; another word -1 (the caller decides).
    int32_t readSwitch(const QEL_CString& keyword);
    bool readStrictSwitch(const QEL_CString& keyword);
    // The path of an existing file or directory; empty when absent.
    QEL_CString readOptionalPath(const QEL_CString& keyword, int32_t fileKind, int32_t check);
    // The values of a host-and-port keyword as written (VQM8311E for more
    // than two).
    ValueList readAddress(const QEL_CString& keyword);
    void clearSections();
    void copySections(const QEL_TrevleProfile& other);

    int32_t mInterfaceMode;
    bool mPasswordRun = false;
    bool mEnded;
    bool mInSections;
    std::vector<std::unique_ptr<QEL_TrevleServerProfile>> mServerSections;
    QEL_TrevleServerProfile* mpCurrentSection;  // not owned: the last section
    QEL_CString mOrdexNodeName;
};
