/*
 * Lets four threads create 64 objects each from the same registered prototype and counts how many
 * come back with the right class. The test runs once for each class name listed at the end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializable.h"
#include "tests/common/messages/protocol-test-support.h"

namespace {

// A program with two connections reads on two service threads, and both
// build what they read from the one registered prototype of its class.
class PrototypeClones : public ::testing::TestWithParam<const char*> {
protected:
    // The fixture does not derive from ProtocolTest, so it fills the registry itself, before a
    // worker thread starts.
    void SetUp() override { prototest::registerProtocolClasses(); }
};

TEST_P(PrototypeClones, AreMadeFromSeveralThreadsAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kClones = 64;
    // One slot per thread and no resizing later, so the counters need no lock.
    std::vector<int> made(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it; the rest is captured by reference and outlives
        // the threads, which are joined below.
        threads.emplace_back([&, t] {
            // A text is one thread's: each builds its own name.
            const QEL_WString className(GetParam());
            for (int i = 0; i < kClones; ++i) {
                std::unique_ptr<QEL_Serializable> object(QEL_Serializable::createByClassName(className));
                if (object != nullptr && object->getClassName().equals(className)) {
                    ++made[t];
                }
            }
        });
    }
    // The counters may be read only after these joins.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(made[t], kClones) << "thread " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Protocol, PrototypeClones,
                         ::testing::Values("QEL_VersionResponseMessage", "QEL_ConfigMessage",
                                           "QEL_FileInformationMessage", "QEL_BackupMessage", "QEL_RestoreMessage",
                                           "QEL_ServiceMessage", "QEL_RestoreResponseMessage", "QEL_Version"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Cuts the four characters QEL_ off: QEL_Version gives the test name
                             // suffix Version.
                             return std::string(info.param).substr(4);
                         });

}  // namespace
