#pragma once

#include <cstdint>
#include <memory>

#include "common/messages/qel-fileinformationmessage.h"
#include "dravik/planner/qel-para.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-serializable.h"

// The planner of a backup-interface run: a QEL_Para that talks back to the
// client over the client's connection. Errors, the stop request and the file
// information go to the client; the files of the input list are checked for
// the client's user, who reads them.
//
// Threading: as QEL_Para; the connection's own posting is the
// connection's business.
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

    int64_t getPendingRestoreMessages() const { return mPendingRestoreMessages; }
    int64_t getEndTime() const { return mEndTime; }
    Client& getClient() { return *mpcClient; }

protected:
    // Log record 1204 with the file name: the client prints it as its
    // "#ERROR " line. Not for a library run, whose client is not told.
    void sendErrorRecord(const QEL_WString& fileName) override;

private:
    void deliver(const QEL_MsgString& message, bool toClient);

    int64_t mPendingRestoreMessages = 0;
    std::shared_ptr<Client> mpcClient;
};
