#pragma once

// A data mover against the stand-in daemon over a stand-in storage root: the
// callback records what the data mover asks of it, the default log is
// recorded, and each test connects a fresh portal to its own stand-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "standin-dravik/standin-dravik.h"
#include "tests/common/storage/zarn-test-support.h"

namespace dmtest {

using zarntest::str;

// Keeps every factory it made, so a test can tell them apart without
// comparing the address of one that is gone.
class RecordingCallback : public QEL_DataMover::Callback {
public:
    QEL_DataMover::SessionFactoryPtr createSessionFactory(QEL_DataMover& dataMover,
                                                          const QEL_ConfigMessage& config) override
    {
        QEL_DataMover::SessionFactoryPtr factory = QEL_DataMover::Callback::createSessionFactory(dataMover, config);
        std::lock_guard<std::mutex> lock(mLock);
        mFactories.push_back(factory);
        return factory;
    }
    QEL_WString getPassword(const QEL_WString& /*server*/, const QEL_WString& /*node*/) override
    {
        return QEL_WString(u"secret");
    }
    bool confirmContinue() override { return true; }
    void onSessionCreated(const QEL_CountedPointer<QEL_SessionManager>& pcManager, QEL_DataMover& dataMover) override
    {
        QEL_DataMover::Callback::onSessionCreated(pcManager, dataMover);
        std::lock_guard<std::mutex> lock(mLock);
        ++mSessionsCreated;
    }
    int32_t sessionsCreated()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mSessionsCreated;
    }

    std::vector<QEL_DataMover::SessionFactoryPtr> factories()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mFactories;
    }

private:
    std::mutex mLock;
    std::vector<QEL_DataMover::SessionFactoryPtr> mFactories;
    int32_t mSessionsCreated = 0;
};

// Counts what it is told; answers as asked or throws.
class CountingListener : public QEL_DataMover::EntryExitListener {
public:
    enum Answer { YES, NO, THROW };
    explicit CountingListener(Answer answer = YES) : mAnswer(answer) {}
    bool onEntry(const QEL_ConfigMessage& /*config*/) override { return answer(mEntries); }
    bool onExit(int32_t /*code*/) override { return answer(mExits); }

    int32_t entries()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mEntries;
    }
    int32_t exits()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mExits;
    }

private:
    bool answer(int32_t& counter)
    {
        {
            std::lock_guard<std::mutex> lock(mLock);
            ++counter;
        }
        if (mAnswer == THROW) {
            throw QEL_Exception(0);
        }
        return mAnswer == YES;
    }
    std::mutex mLock;
    Answer mAnswer;
    int32_t mEntries = 0;
    int32_t mExits = 0;
};

class DataMoverTest : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        standin::StandinDravik::registerClasses();
    }
    void TearDown() override
    {
        mpDataMover = QEL_CountedPointer<QEL_DataMover>();
        mpStandin.reset();
        zarntest::ZarnTest::TearDown();
    }

    standin::StandinDravik& startStandin(const standin::Settings& settings)
    {
        mpStandin = std::make_unique<standin::StandinDravik>(settings);
        return *mpStandin;
    }
    QEL_CountedPointer<QEL_Portal> connect()
    {
        QEL_ClientSocketFactory factory;
        return factory.mConnect(mpStandin->port(), QEL_CString("127.0.0.1"), 0);
    }
    QEL_CountedPointer<QEL_DataMover::Callback> callback()
    {
        return QEL_CountedPointer<QEL_DataMover::Callback>(mpCallback.get());
    }
    QEL_DataMover& dataMover()
    {
        if (mpDataMover.get() == nullptr) {
            mpDataMover = new QEL_DataMover();
        }
        return *mpDataMover;
    }
    // The data mover started over the stand-in and run for the function
    // (the init message's further values set by `prepare`); the daemon's
    // code, or -1 and failures that show the library exception, the
    // stand-in's transcript and the log.
    int32_t runInit(const QEL_WString& function, const std::function<void(QEL_TrevleInitMessage&)>& prepare = {})
    {
        dataMover().init(callback(), connect());
        QEL_TrevleInitMessage init;
        init.setFunction(function);
        if (prepare) {
            prepare(init);
        }
        try {
            return dataMover().run(init);
        } catch (const QEL_Exception& e) {
            ADD_FAILURE() << str(e.getMessage());
            for (const std::string& line : mpStandin->transcript()) {
                ADD_FAILURE() << line;
            }
            for (int32_t n : mpLog->numbers()) {
                for (const std::string& t : mpLog->texts(n)) {
                    ADD_FAILURE() << t;
                }
            }
            return -1;
        }
    }
    // Drops the data mover (its connector with it) and waits until the
    // stand-in has seen the connection end.
    void endDataMover()
    {
        mpDataMover = QEL_CountedPointer<QEL_DataMover>();
        ASSERT_TRUE(mpStandin->waitFor("connection ended"));
    }
    bool logged(int32_t number) const
    {
        const std::vector<int32_t> numbers = mpLog->numbers();
        return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
    }
    size_t count(int32_t number) const
    {
        const std::vector<int32_t> numbers = mpLog->numbers();
        return static_cast<size_t>(std::count(numbers.begin(), numbers.end(), number));
    }

    QEL_CountedPointer<RecordingCallback> mpCallback{new RecordingCallback()};
    std::unique_ptr<standin::StandinDravik> mpStandin;
    QEL_CountedPointer<QEL_DataMover> mpDataMover;
};

}  // namespace dmtest
