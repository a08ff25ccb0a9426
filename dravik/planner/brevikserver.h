#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/profiles/qel-trevleserverprofile.h"
#include "dravik/planner/mgmtclass.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// One storage server of an operation: filled from its profile section,
// completed by the probe, then consulted by the work distribution for
// sessions and management classes. Class lookups compare exactly with the
// stored upper-case names and stop at the first match, except the
// set...Used pair and setMgmtClassAvailable, which treat every match.
//
// Threading: no lock of its own; used on the thread of its planner.
class Brevikserver : public QEL_TrevleServerProfile::Brevikserver {
public:
    Brevikserver();
    ~Brevikserver() override;

    // The section reader's slots, in its order.
    // The name in upper case; the entry is reset (one session, no grant yet,
    // every weekday usable). The flag is not used.
    void setServerName(const QEL_CString& serverName, int32_t flag) override;
    void setNodeName(const QEL_CString& nodeName) override;
    void setAsNode(const QEL_CString& asNode) override;
    void setSessions(int32_t count) override;
    void addBackupMgmtClass(const QEL_CString& className) override;
    bool isNewBackupMgmtClass(const QEL_CString& className) override;
    void addArchiveMgmtClass(const QEL_CString& className) override;
    bool isNewArchiveMgmtClass(const QEL_CString& className) override;
    // The name becomes the key of the present server part and the address,
    // so a second address replaces the first.
    void setTcpAddress(const QEL_CString& address) override;
    // A weekday above 6 (or below 0) is ignored.
    void setUseAtDay(int32_t day, bool usable) override;
    // The profile reader's name for the first slot.
    void init(const QEL_CString& serverName, int32_t flag) { setServerName(serverName, flag); }

    // First fit in list order: available, unused unless iuc is 1, and of the
    // requested copy (copy 0 or flag accept any). Its use count goes up;
    // the empty text when none fits.
    QEL_WString getnextBackupMgmtclass(int32_t iuc, int32_t copy, bool flag);
    QEL_WString getnextArchiveMgmtclass(int32_t iuc, int32_t copy, bool flag);
    // The new use count, or -1 for an unknown name.
    int32_t freeBackupMgmtclass(const QEL_WString& className);
    int32_t freeArchiveMgmtclass(const QEL_WString& className);
    int32_t getBackupMgmtClassUsed(const QEL_WString& className);
    int32_t getArchiveMgmtClassUsed(const QEL_WString& className);
    void setBackupMgmtClassUsed(const QEL_WString& className, int32_t count);
    void setArchiveMgmtClassUsed(const QEL_WString& className, int32_t count);
    // The use count before the change, or -1.
    int32_t incrementBackupMgmtClassUse(const QEL_WString& className);
    int32_t incrementArchiveMgmtClassUse(const QEL_WString& className);
    int32_t decrementBackupMgmtClassUse(const QEL_WString& className);
    int32_t decrementArchiveMgmtClassUse(const QEL_WString& className);
    MgmtClass* findBackupMgmtClass(const QEL_WString& className);
    MgmtClass* findArchiveMgmtClass(const QEL_WString& className);
    // The copy of the first available archive class of that name, or -1.
    int32_t getArchiveCopyNumber(const QEL_WString& className);
    // "NAME " for an available class, "[NAME] " for another; "[]" for none.
    QEL_WString listBackupMgmtClasses() const;
    QEL_WString listArchiveMgmtClasses() const;
    void setMgmtClassAvailable(const QEL_WString& className);
    // Message 5023 for a class the profile names; a trace line otherwise.
    void warnNoArchiveCopyGroup(const QEL_WString& className);

    // Function numbers of the planner (1 backup ... 8 retrieve).
    bool usable(int32_t function) const;
    // With the operation's BI_BACKUP kind (3: archive).
    bool usable(int32_t function, int32_t kind) const;
    bool isUsableToday() const;
    // Weekday 0 (Sunday) to 6; false outside.
    bool isUsableOnDay(int32_t day) const;

    QEL_WString getBREVIKServername() const { return mName; }
    QEL_WString getNodeName() const { return mNodeName; }
    QEL_CString getAsNode() const { return mAsNode; }
    QEL_WString getPassword() const { return mPassword; }
    void setPassword(const QEL_WString& password) { mPassword = password; }
    int32_t getSessionsCfg() const { return mSessions; }
    int32_t getSessions() const { return mGrantedSessions; }
    void setGrantedSessions(int32_t count) { mGrantedSessions = count; }
    bool getAvailable() const { return mAvailable; }
    void setAvailable(bool available) { mAvailable = available; }
    bool isUsableForBackup() const { return mUsableForBackup; }
    void setUsableForBackup(bool usable) { mUsableForBackup = usable; }
    bool isUsableForArchive() const { return mUsableForArchive; }
    void setUsableForArchive(bool usable) { mUsableForArchive = usable; }
    int32_t getSessionUseCount() const { return mSessionUseCount; }
    void setSessionUseCount(int32_t count) { mSessionUseCount = count; }
    std::vector<MgmtClass>& getBackupMgmtClasses() { return mBackupClasses; }
    std::vector<MgmtClass>& getArchiveMgmtClasses() { return mArchiveClasses; }

    // What the probe reports of the server.
    struct Reported {
        int32_t version = 0;
        int32_t release = 0;
        int32_t level = 0;
        int32_t sublevel = 0;
        QEL_WString versionText;
        int32_t compression = 0;
        int32_t archiveDelete = 0;
        QEL_WString signedOnNode;  // at most 64 characters
        QEL_WString serverHost;    // at most 64
        QEL_WString serverName;    // at most 64
        QEL_WString serverType;    // at most 32
    };
    Reported& getReported() { return mReported; }
    const Reported& getReported() const { return mReported; }

private:
    QEL_WString mName;
    QEL_WString mNodeName;
    QEL_CString mAsNode;
    int32_t mSessions;
    std::array<bool, 7> mWeekdays;
    std::vector<MgmtClass> mBackupClasses;
    std::vector<MgmtClass> mArchiveClasses;
    QEL_WString mPassword;
    int32_t mGrantedSessions;
    bool mAvailable;
    bool mUsableForBackup;
    bool mUsableForArchive;
    int32_t mSessionUseCount;
    Reported mReported;
};
