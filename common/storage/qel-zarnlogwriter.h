#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-brevik-sessionimpl.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-logwriter.h"

class QEL_ZarnApi;

// Copies the system's error messages into the activity log of a storage
// server: each message that passes the level and is an error in the message
// catalogue (or missing from it) goes out as one event, "SID: <sid> <text>",
// through a session of the writer's own. The constructor opens and closes an
// API session once as a connection test and registers the writer with the
// process's QEL_ZarnApi, which closes it before the API is cleaned up; after
// close nothing is sent and no API call is made.
//
// A writer never raises into the log: a fan-out log stops at the first
// member that raises, so the writers after it would lose the message. A
// failure to send (the session cannot be opened at that moment) is traced
// and the message dropped for this writer.
//
// Threading: messages come from any thread; mMutex (the base's) serialises
// the sends and close and guards mpcSession. mpRegisteredWith is guarded by
// QEL_ZarnApi's log-writer lock, which is taken before mMutex, never after.
class QEL_ZarnLogWriter : public QEL_LogWriter {
public:
    // level: 1 sends information and above, 2 warnings and errors, 3 errors
    // only, 4 or more nothing; callers that name no level get 1. A server
    // that cannot be opened raises the session's QEL_Brevik::Exception, and
    // the writer is not registered.
    QEL_ZarnLogWriter(const QEL_WString& node, const QEL_WString& password, const QEL_WString& server,
                      const QEL_WString& sid, const QEL_WString& optionFile, int32_t level = 1);
    QEL_ZarnLogWriter(const QEL_ZarnLogWriter&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ZarnLogWriter& operator=(const QEL_ZarnLogWriter& other);
    // Leaves QEL_ZarnApi's list, then drops the session.
    ~QEL_ZarnLogWriter() override;

    void info(const QEL_MsgString& message) override;
    void warning(const QEL_MsgString& message) override;
    void error(const QEL_MsgString& message) override;

    // Drops the session; afterwards the writer sends nothing.
    void close();
    bool isClosed();

    int32_t getLevel() const { return mLevel; }

private:
    friend class QEL_ZarnApi;

    // Sends when the level is at most threshold and the session remains.
    void send(const QEL_MsgString& message, int32_t threshold);

    QEL_WString mNode;
    QEL_WString mServer;
    QEL_WString mSid;
    QEL_WString mOptionFile;
    int32_t mLevel;
    QEL_CountedPointer<QEL_Brevik::Session> mpcSession;  // guarded by mMutex; empty after close
    QEL_ZarnApi* mpRegisteredWith = nullptr;             // guarded by QEL_ZarnApi's log-writer lock
};
