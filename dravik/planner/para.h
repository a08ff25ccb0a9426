#pragma once

#include <cstdint>
#include <memory>

#include "common/messages/qel-fileinformationmessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "dravik/planner/qel-para.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-serializable.h"

// The planner of a backup-interface run: a QEL_Para that talks back to the
// client over the client's connection. Errors, the stop request and the file
// information go to the client; the files of the input list are checked for
// the client's user, who reads them.
//
// Threading: as QEL_Para; the connection's own posting is the
// connection's business. The restore requests and answers run on the service
// thread of the connection that receives the answers; the supervisor guards
// its own data with its lock.
class Para : public QEL_Para {
public:
    // What the planner needs of the client's connection.
    class Client {
    public:
        virtual ~Client();
        // One-way; the caller keeps the object.
        virtual void postMessage(QEL_MessageBlock& message) = 0;
        virtual void postSerializable(QEL_Serializable* pObject) = 0;
        // The user behind the connection.
        virtual uint32_t getPeerUid() const = 0;
    };

    Para(const std::shared_ptr<Client>& pcClient, const QEL_WString& profilePath);
    ~Para() override;

    // Sets the return code; unless the operation is a library client's,
    // sends the error to the client, records the end time and, with stop,
    // the stop request.
    void error(const QEL_WString& text, int32_t rc, bool stop) override;
    void error(const QEL_CString& text, int32_t rc, bool stop) override;
    // The first call frees every server's sessions and sends the stop
    // request; a later call sends nothing.
    void send_stop_msg(int32_t rc) override;

    // The file records of the operation: for a backup the files numbered by
    // name in list order (a name seen before keeps its number), for a
    // restore the restore list as numbered; other copies are left out.
    QEL_OnlyPointer<QEL_FileInformationMessage> buildFileInformation();
    void sendFileInformation(Client& target);

    // The parameter echo after the profile checks: each line to the default
    // log or to the client, as its message travels.
    void send_parameters();
    // The file report, then the end time, the average rates (VQM1215I) and,
    // for a backup, the compression factor (VQM1227I), to the client and as
    // performance "info" records.
    void writeEndOfLog();
    void writeFileReport();

    // ---- restore requests and their answers ---------------------------------
    // The run's restore supervisor; the planner holds a share of it.
    void setRestoreSupervisor(const QEL_CountedPointer<QEL_RestoreSupervisor>& pcSupervisor);
    const QEL_CountedPointer<QEL_RestoreSupervisor>& getRestoreSupervisor() const { return mpcSupervisor; }
    // A file record for every stored location the inquiry found (its name,
    // backup id, key text, size and restore information), each offered to
    // the inquired list as addInquireinfo takes it.
    void addInquiredLocations(const QEL_InquiredMessage& inquired);
    // Frees every server, builds the restore list and hands the inquiry to
    // the supervisor: true when it found something to restore.
    bool addInquiredData(const QEL_InquiredMessage& inquired);
    // The builders mark the request's files RESTORING (the other copies
    // OTHER_COPY) with session index + 1, report each file's start and count
    // the request as pending. A data key without an entry of its copy raises
    // VQM9211E. None when nothing is to be sent; a session asked for a
    // request that is not built is given back.
    QEL_OnlyPointer<QEL_RestoreMessage> getRestoreMessage(int32_t sessionIndex);
    QEL_OnlyPointer<QEL_RestoreMessage> getRestoreMessageForServer(const QEL_ServerInfo& server);
    // One file at a time over the servers in configuration order, for SAP
    // HANA. With nothing pending, a file no session can serve becomes
    // NO_SESSION, and a request short of sessions for its copies raises 8650.
    QEL_OnlyPointer<QEL_RestoreMessage> getNextFileRestoreMessage();
    // One answer: its sessions back, the supervisor's verdict, the file
    // modes (without withModes the caller applies them itself); true while
    // more requests may follow. After the stop only the pending count falls.
    bool handleRestore(const QEL_RestoreResponseMessage& response, bool withModes = true);
    // The answer's file modes, when the profile asks for them.
    void applyRestoredModes(const QEL_RestoreResponseMessage& response);
    bool hasPendingRestoreMessages() const { return mPendingRestoreMessages != 0; }
    QEL_RestoreSupervisor::ServerIterator getRestoreServers();
    // The entry of that copy becomes RESTORING, the others of the name
    // OTHER_COPY; null when no entry has the copy.
    Fileinfo* setFileinfoRestoring(const QEL_DataKey& key, int32_t copy);
    // Only a file of the restore list, at its restore destination: its
    // permission bits become the mode given unless they are so already; a
    // symbolic link there is never followed. Owner and group are not set.
    void setFileAttrib(const QEL_CString& fileName, int64_t mode, int64_t uid, int64_t gid);

    int64_t getPendingRestoreMessages() const { return mPendingRestoreMessages; }
    int64_t getEndTime() const { return mEndTime; }
    Client& getClient() { return *mpcClient; }

protected:
    // Log record 1204 with the file name: the client prints it as its
    // "#ERROR " line. Not for a library run, whose client is not told.
    void sendErrorRecord(const QEL_WString& fileName) override;
    // Shuts the supervisor down and asks it whether every file came back;
    // false without one.
    bool finishRestore() override;

private:
    void deliver(const QEL_MsgString& message, bool toClient);
    QEL_RestoreSupervisor& supervisor(int32_t line);
    // Marks one file of a request; VQM9211E when no entry has the copy.
    void markRestoring(const QEL_DataKey& key, const QEL_MuxKey& muxKey, int32_t sessionIndex, int32_t muxKeys);
    void markRequest(const QEL_RestoreMessage& message);

    int64_t mPendingRestoreMessages = 0;
    std::shared_ptr<Client> mpcClient;
    QEL_CountedPointer<QEL_RestoreSupervisor> mpcSupervisor;
};
