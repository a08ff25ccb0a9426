#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/datamover/qel-datamoverapplication.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-version.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "library/communication/qel-portal.h"
#include "library/thread/qel-mutex.h"
#include "mmapi/korvane-sbt.h"
#include "mmapi/qel-sbtapplication.h"
#include "mmapi/qel-sbtlogwriter.h"
#include "mmapi/qel-sbtpiecefile.h"
#include "mmapi/rmancontext.h"

// The application object of morsk, one per kind of SBT call of a session.
// On its first operation it connects its data mover to the daemon in the
// library mode; each backup, restore, information and removal request then
// becomes an open request to the daemon. The first object of a session
// opens the log file that RMAN named through sbtinit.
//
// The data mover's library-mode calls are reached through four hooks
// (startLibraryMode, openPiece, inquirePiece, deletePiece); everything
// around them (modes, names, the init message, item lists, error reporting)
// is this class's.
//
// Threading: mOperationLock serialises setLogFile, backup, restore, info2,
// remove2 and releaseInfoItems; objects of different sessions run in
// parallel, each with its own data mover. The log writer that setLogFile
// installs belongs to the thread that called it.
class QEL_RMANApplication : public QEL_DatamoverApplication, public QEL_SbtApplication {
public:
    QEL_RMANApplication();
    ~QEL_RMANApplication() override;

    // "QEL_RMANApplication" 8.1.9.1.
    const QEL_Version& getVersion() const override;
    // The library's own protocol classes, once per process.
    void registerSerializables() override;
    QEL_OnlyPointer<QEL_InitMessage> createInitMessage() override;

    void setLogFile() override;
    int32_t backup(RMANContext& context, const char* pName, uint64_t blockSize, uint64_t maxSize) override;
    int32_t restore(RMANContext& context, const char* pName, uint64_t blockSize) override;
    int32_t info2(RMANContext& context, char** ppNames, sbt_item** ppItems) override;
    int32_t remove2(RMANContext& context, char** ppNames) override;
    void releaseInfoItems();

    // Reads the environment and the profile, fills the init message and
    // sets the data mover's library mode up over a new connection.
    void init(int32_t operation, int32_t mode, const QEL_CString& profileName);
    // Loopback, or the host that the profile's daemon keyword names; an
    // empty port is the service "lumor3ora64". The listener reached must
    // pass the daemon-peer check.
    QEL_CountedPointer<QEL_Portal> createPortal(const QEL_CString& host, const QEL_CString& port);

    // The open mode of a backup: 4 (archive) when BR_CALLER is "BRARCHIVE",
    // else 3. A restore always opens with 2.
    static int32_t backupMode();
    // "backup", "restore", ... for the modes 2 to 7; empty for others.
    static QEL_WString functionWord(int32_t mode);
    // "ZARN_disk" for media class 16, else "ZARN_tape_<volume>".
    static QEL_CString mediaLabel(bool disk, uint32_t volume);

protected:
    // The data mover's library mode: set up once, then open, inquire and
    // delete requests to the daemon.
    // Connects to the daemon at host and port, sends the filled init message
    // and switches the data mover into its library mode.
    virtual void startLibraryMode(QEL_InitMessage& message, const QEL_CString& host, const QEL_CString& port);
    virtual QEL_CountedPointer<QEL_SbtPieceFile> openPiece(const QEL_SormiOpenMessage& request);
    virtual QEL_OnlyPointer<QEL_InquiredMessage> inquirePiece(const QEL_SormiOpenMessage& request);
    virtual QEL_List<QEL_WString> deletePiece(const QEL_SormiOpenMessage& request);

private:
    int32_t open(RMANContext& context, const char* pName, uint64_t blockSize, int32_t mode, int64_t value);
    void ensureSetUp(int32_t operation, int32_t mode, const QEL_CString& profileName);
    void addInfoItems(const char* pName, const QEL_InquiredMessage* pAnswer);
    // Runs the work; a failure goes to the default log and becomes the
    // session's error (7501 and its text), and the answer is false.
    template <class Work>
    bool reported(RMANContext& context, int32_t line, Work work);

    QEL_OnlyPointer<QEL_Version> mpVersion;
    QEL_CountedPointer<QEL_ClientSocketFactory> pcSocketFactory;
    // The copies that the last info2 handed to RMAN: names, labels (null for
    // a file not found), three words per file and the item list itself.
    std::vector<std::unique_ptr<char[]>> mItemNames;
    std::vector<std::unique_ptr<char[]>> mItemLabels;
    std::vector<uint32_t> mInfoWords;
    std::vector<sbt_item> mItems;
    std::shared_ptr<QEL_SbtLogWriter> pcLogWriter;  // owns the log file's stream
    bool mLibraryModeSetUp = false;                 // mOperationLock
    QEL_Mutex mOperationLock;
};
