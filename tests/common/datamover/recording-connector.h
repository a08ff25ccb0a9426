#pragma once

// A daemon connector without a connection that records what it is asked to
// send, for the classes that only send through it.

#include <mutex>
#include <string>
#include <vector>

#include "common/datamover/qel-dravikconnector.h"
#include "common/messages/numbered/infomessage.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-unknownexception.h"
#include "library/communication/qel-messagestreamexception.h"
#include "library/communication/qel-portalcommunicator.h"
#include "tests/common/storage/zarn-test-support.h"

namespace dmtest {

using zarntest::str;

// Records the objects, messages and syncs; once broken every send raises as a
// broken stream does, and is still counted as attempted.
class RecordingConnector : public QEL_DravikConnector {
public:
    RecordingConnector() : QEL_DravikConnector(QEL_CountedPointer<QEL_Portal>()) {}

    void postSerializable(QEL_Serializable* object) override
    {
        std::lock_guard<std::mutex> lock(mLock);
        ++mAttempts;
        if (mBroken) {
            throw QEL_MessageStreamException("connection reset");
        }
        mSent.push_back(str(object->getClassName()));
    }
    // A broken stream of a numbered message raises VQM9204E, as the
    // communicator does.
    void postMessage(QEL_MessageBlock& message) override
    {
        std::lock_guard<std::mutex> lock(mLock);
        ++mAttempts;
        if (mBroken) {
            throw QEL_UnknownException(QEL_MsgString(9204, QEL_WString(u"VQM9204E connection reset"), nullptr));
        }
        std::string line = std::to_string(QEL_PortalCommunicator::getMessageType(message));
        if (const auto* pInfo = dynamic_cast<const InfoMessage*>(&message)) {
            line.append(" ").append(str(pInfo->getInfoText())).append("|").append(str(pInfo->getSecondText()));
        }
        mSent.push_back(line);
    }
    void sync() override
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mBroken) {
            throw QEL_MessageStreamException("connection reset");
        }
        ++mSyncs;
    }

    void breakConnection()
    {
        std::lock_guard<std::mutex> lock(mLock);
        mBroken = true;
    }
    std::vector<std::string> sent()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mSent;
    }
    int32_t syncs()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mSyncs;
    }
    int32_t attempts()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mAttempts;
    }

private:
    std::mutex mLock;
    std::vector<std::string> mSent;
    int32_t mSyncs = 0;
    int32_t mAttempts = 0;
    bool mBroken = false;
};

}  // namespace dmtest
