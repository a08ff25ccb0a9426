// Unique identifiers: numbers in the order of construction, copies, the
// wire form and its version check, and construction on several threads.

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "dravik/acceptor/qel-guid.h"
#include "library/communication/qel-serialization.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/dravik/acceptor/acceptor-test-support.h"

namespace {

// Constructing a QEL_Guid takes the next number from a count shared by the whole process, so the
// tests compare numbers with each other and expect no fixed value. Copies and clones carry the
// number of their source, and readObject replaces the number an object was built with by the one
// in the stream.
TEST(Guid, NumbersFollowTheOrderOfConstruction)
{
    const QEL_Guid first;
    const QEL_Guid second;
    const QEL_Guid third;
    // If first has n, second has n + 1 and third n + 2. This holds only while no other guid is
    // constructed in between.
    EXPECT_EQ(second.getId(), first.getId() + 1);
    EXPECT_EQ(third.getId(), first.getId() + 2);
    const QEL_Guid copy(second);
    EXPECT_EQ(copy.getId(), second.getId());
    // The caller owns what clone() returns, hence the unique_ptr.
    const std::unique_ptr<QEL_Guid> clone(second.clone());
    EXPECT_EQ(clone->getId(), second.getId());
    EXPECT_TRUE(second.isInstanceOf(QEL_WString(u"QEL_Guid")));
    EXPECT_TRUE(second.isInstanceOf(QEL_WString(u"QEL_Serializable")));
    EXPECT_FALSE(second.isInstanceOf(QEL_WString(u"QEL_Number")));
}

TEST(Guid, RoundTripKeepsTheNumber)
{
    const QEL_Guid written;
    QEL_StringSerialization writer;
    written.writeObject(writer);
    QEL_Guid read;
    // The object to read into has drawn a number of its own, so the match further down can come
    // only from readObject.
    ASSERT_NE(read.getId(), written.getId());
    QEL_StringSerialization reader(writer.getString());
    read.readObject(reader);
    EXPECT_EQ(read.getId(), written.getId());
    EXPECT_TRUE(read.equals(written));
}

// Writes itself with a class version above the reader's.
class FutureGuid : public QEL_Guid {
public:
    void writeObject(QEL_Serialization& serialization) const override
    {
        // Calls the base writer past QEL_Guid's own, so that the class header with version 2 is
        // the one the reader meets.
        QEL_Serializable::writeObject(serialization);
        serialization.writeClassHeader(QEL_WString(u"QEL_Guid"), 2);
        serialization.writeInt(getId());
    }
};

TEST(Guid, ALaterVersionIsRefused)
{
    // These tests have no fixture whose SetUp would do this.
    cattest::openCatalogue();
    const FutureGuid future;
    QEL_StringSerialization writer;
    future.writeObject(writer);
    QEL_Guid read;
    QEL_StringSerialization reader(writer.getString());
    EXPECT_EQ(acceptortest::raisedId([&] { read.readObject(reader); }), "VQM9206E");
}

TEST(Guid, ThreadsGetDistinctNumbers)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::barrier start(kThreads);
    // Sized before the threads start: each thread appends only to its own inner vector, so no lock
    // is needed.
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it; what is captured by reference lives
        // until after the joins.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                ids[t].push_back(QEL_Guid().getId());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<int32_t> all;
    for (const std::vector<int32_t>& some : ids) {
        all.insert(some.begin(), some.end());
    }
    // A set drops duplicates, so one number given out twice would leave fewer than 4 * 200 = 800.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
