#pragma once

#include <cstdint>

#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-servicekey.h"
#include "common/messages/qel-servicemessage.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The first request the daemon sends a data mover for an operation: block
// size, the server entry, the front-end and back-end commands, the backup id,
// the session limit, the buffer-copy mode and further planner values the
// data mover carries without using.
//
// Two planner values are held in 64 bits but travel as their low 32 bits
// (the peers' long is 32 bits): the sessions limit comes back zero-extended,
// planner value 2 sign-extended.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_ConfigMessage : public QEL_SerializableClass<QEL_ConfigMessage, QEL_ServiceMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ConfigMessage";
    static constexpr int32_t kClassVersion = 1;
    static constexpr uint32_t kDefaultBlockSize = 32768;

    // Takes the key (may be null); every field at its default.
    explicit QEL_ConfigMessage(QEL_ServiceKey* pServiceKey = nullptr);
    QEL_ConfigMessage(const QEL_ConfigMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ConfigMessage& operator=(const QEL_ConfigMessage& other);
    ~QEL_ConfigMessage() override;

    QEL_ConfigMessage* clone() const override { return new QEL_ConfigMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_ConfigMessage& asConfigMessage(QEL_Serializable& object) { return castFrom(object); }

    uint32_t getBlockSize() const { return mBlockSize; }
    void setBlockSize(uint32_t value) { mBlockSize = value; }
    const QEL_ServerInfo& getServerInfo() const { return mServerInfo; }
    // Copies the entry into the message.
    void setServerInfo(const QEL_ServerInfo& serverInfo) { mServerInfo = serverInfo; }
    int32_t getServerLogValue() const { return mServerLogValue; }
    void setServerLogValue(int32_t value) { mServerLogValue = value; }
    int32_t getFrontEndValue() const { return mFrontEndValue; }
    void setFrontEndValue(int32_t value) { mFrontEndValue = value; }
    uint32_t getPlannerValue1() const { return mPlannerValue1; }
    void setPlannerValue1(uint32_t value) { mPlannerValue1 = value; }
    QEL_WString getPlannerText1() const { return mPlannerText1; }
    void setPlannerText1(const QEL_WString& value) { mPlannerText1 = value; }
    int64_t getPlannerValue2() const { return mPlannerValue2; }
    void setPlannerValue2(int64_t value) { mPlannerValue2 = value; }
    bool getPerformanceMonitor() const { return mPerformanceMonitor; }
    void setPerformanceMonitor(bool value) { mPerformanceMonitor = value; }
    int32_t getCommandFlagValue() const { return mCommandFlagValue; }
    void setCommandFlagValue(int32_t value) { mCommandFlagValue = value; }
    QEL_WString getFrontend() const { return mFrontend; }
    void setFrontend(const QEL_WString& value) { mFrontend = value; }
    QEL_WString getBackend() const { return mBackend; }
    void setBackend(const QEL_WString& value) { mBackend = value; }
    QEL_WString getBid() const { return mBid; }
    void setBid(const QEL_WString& value) { mBid = value; }
    QEL_WString getPlannerText2() const { return mPlannerText2; }
    void setPlannerText2(const QEL_WString& value) { mPlannerText2 = value; }
    uint64_t sessionsLimit() const { return mSessionsLimit; }
    void setSessionsLimit(uint64_t value) { mSessionsLimit = value; }
    uint32_t getPlannerValue3() const { return mPlannerValue3; }
    void setPlannerValue3(uint32_t value) { mPlannerValue3 = value; }
    uint32_t getPlannerValue4() const { return mPlannerValue4; }
    void setPlannerValue4(uint32_t value) { mPlannerValue4 = value; }
    QEL_WString getBuffCopyMode() const { return mBuffCopyMode; }
    void setBuffCopyMode(const QEL_WString& value) { mBuffCopyMode = value; }
    uint32_t getDirectIoValue() const { return mDirectIoValue; }
    void setDirectIoValue(uint32_t value) { mDirectIoValue = value; }
    bool getLogFlag() const { return mLogFlag; }
    void setLogFlag(bool value) { mLogFlag = value; }

private:
    // The wire carries it as an int; the reader refuses a negative one.
    uint32_t mBlockSize;
    QEL_ServerInfo mServerInfo;
    int32_t mServerLogValue;
    int32_t mFrontEndValue;
    uint32_t mPlannerValue1;
    QEL_WString mPlannerText1;
    int64_t mPlannerValue2;
    bool mPerformanceMonitor;
    int32_t mCommandFlagValue;
    QEL_WString mFrontend;
    QEL_WString mBackend;
    QEL_WString mBid;
    QEL_WString mPlannerText2;
    uint64_t mSessionsLimit;
    uint32_t mPlannerValue3;
    uint32_t mPlannerValue4;
    QEL_WString mBuffCopyMode;  // "SIMPLE", "PREVENT" or "AUTO"
    uint32_t mDirectIoValue;
    bool mLogFlag;
};
