// The order in which the pipeline's allocators wrap each other, whatever
// the order the properties were inserted in, and the tables that make no
// chain.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/pipeline/qel-aligneddatablockallocator.h"
#include "common/pipeline/qel-fakecompressiondatablockallocator.h"
#include "common/pipeline/qel-fakerestoredatablockallocator.h"
#include "common/pipeline/qel-perfmonallocator.h"
#include "common/pipeline/qel-throttleddatablockallocator.h"
#include "library/util/qel-stopwatch.h"
#include "pipeline-test-support.h"
#include "recording-task.h"

namespace {

using pipetest::numberOf;
using Property = QEL_DataBlockAllocator::Property;

// Walks from the outermost allocator inwards through getNext. The parameter is a copy, so moving
// it along leaves the caller's pointer alone. Aligned allocators end the walk, and a null pointer
// gives an empty list.
std::vector<std::string> chainOf(QEL_CountedPointer<QEL_DataBlockAllocator> pc)
{
    std::vector<std::string> names;
    while (pc.get() != nullptr) {
        if (auto* p = dynamic_cast<QEL_ThrottledDataBlockAllocator*>(pc.get())) {
            names.push_back("throttled");
            pc = p->getNext();
        } else if (auto* p = dynamic_cast<QEL_PerfMonAllocator*>(pc.get())) {
            names.push_back("monitor");
            pc = p->getNext();
        } else if (auto* p = dynamic_cast<QEL_FakeRestoreDataBlockAllocator*>(pc.get())) {
            names.push_back("restore");
            pc = p->getNext();
        } else if (auto* p = dynamic_cast<QEL_FakeCompressionDataBlockAllocator*>(pc.get())) {
            names.push_back("compression");
            pc = p->getNext();
        } else if (dynamic_cast<QEL_AlignedDataBlockAllocator*>(pc.get()) != nullptr) {
            names.push_back("aligned");
            break;
        } else {
            // Reached by elimination: any class not tested above is reported as plain, so a new
            // kind of allocator needs its own branch before this one.
            names.push_back("plain");
            break;
        }
    }
    return names;
}

struct ChainCase {
    const char* name;
    std::vector<std::string> inserted;  // in this order
    std::vector<std::string> chain;     // outermost first; empty when refused
    // Message number expected from createDefaultInstance, 0 when the chain is built.
    int32_t error;
};

void PrintTo(const ChainCase& c, std::ostream* os)
{
    *os << c.name;
}

class AllocatorChainTest : public pipetest::PipelineTest, public ::testing::WithParamInterface<ChainCase> {
protected:
    // Turns a name from the case table into a property. A name that matches no branch, "plain"
    // among them, yields the base Property, so a misspelt kind also ends up as one.
    QEL_OnlyPointer<Property> make(const std::string& kind)
    {
        if (kind == "throttled") {
            return QEL_OnlyPointer<Property>(new QEL_ThrottledDataBlockAllocator::Property(0, 0, {}));
        }
        if (kind == "monitor") {
            // The monitor gets only a weak reference to the owner and the bare address of the
            // stopwatch. Both are therefore fixture members, which outlive the table and the chain
            // local to the test body.
            return QEL_OnlyPointer<Property>(
                new QEL_PerfMonAllocator::Property(mpcOwner->getWeakReference(), &mWatch, nullptr));
        }
        if (kind == "restore") {
            return QEL_OnlyPointer<Property>(new QEL_FakeRestoreDataBlockAllocator::Property({}, 0));
        }
        if (kind == "compression") {
            return QEL_OnlyPointer<Property>(new QEL_FakeCompressionDataBlockAllocator::Property(0.5, 1));
        }
        if (kind == "aligned") {
            return QEL_OnlyPointer<Property>(new QEL_AlignedDataBlockAllocator::Property(4096, 20));
        }
        return QEL_OnlyPointer<Property>(new Property());
    }

    QEL_CountedPointer<pipetest::RecordingTask> mpcOwner{new pipetest::RecordingTask(QEL_Task::BACKUP)};
    QEL_Stopwatch mWatch;
};

TEST_P(AllocatorChainTest, FixedOrderOrRefusal)
{
    const ChainCase& c = GetParam();
    QEL_DataBlockAllocator::PropertyTable table;
    for (const std::string& kind : c.inserted) {
        // Inserting happens outside numberOf, so a refusal has to come from building the chain and
        // not from filling the table.
        table.insert(make(kind));
    }
    // Declared outside the lambda so that the chain outlives the call. When the call throws,
    // nothing is assigned, and the expected chain is not compared.
    QEL_CountedPointer<QEL_DataBlockAllocator> pcChain;
    EXPECT_EQ(numberOf([&] { pcChain = table.createDefaultInstance(); }), c.error);
    if (c.error == 0) {
        EXPECT_EQ(chainOf(pcChain), c.chain);
    }
}

// The first row inserts its properties from the inside out and still gets throttled outermost.
// Rows without an end property show that the chain supplies one: three properties go into
// restore_onto_plain and four names come out, the last being "plain". Of the refused rows, one
// pairs restore with compression, one puts compression on aligned, and one gives the plain
// property explicitly beside throttled; all three raise 2033.
INSTANTIATE_TEST_SUITE_P(
    Tables, AllocatorChainTest,
    ::testing::Values(ChainCase{"restore_onto_aligned",
                                {"aligned", "restore", "monitor", "throttled"},
                                {"throttled", "monitor", "restore", "aligned"},
                                0},
                      ChainCase{"restore_onto_plain",
                                {"restore", "throttled", "monitor"},
                                {"throttled", "monitor", "restore", "plain"},
                                0},
                      ChainCase{"compression_onto_plain",
                                {"compression", "monitor", "throttled"},
                                {"throttled", "monitor", "compression", "plain"},
                                0},
                      ChainCase{"monitor_onto_aligned", {"aligned", "monitor"}, {"monitor", "aligned"}, 0},
                      ChainCase{"restore_with_compression", {"restore", "compression"}, {}, 2033},
                      ChainCase{"compression_with_aligned", {"compression", "aligned"}, {}, 2033},
                      ChainCase{"throttled_before_plain_property", {"throttled", "plain"}, {}, 2033}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

}  // namespace
