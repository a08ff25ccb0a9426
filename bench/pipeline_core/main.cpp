// Throughput of the pipeline core against memcpy: 4 GiB pushed through one
// asynchronous task and through a chain of three into a sink, in blocks of
// 32 KiB, 256 KiB, 1 MiB and 8 MiB. The producer copies each payload from a
// source buffer into a new data message and the sink copies it out into a
// destination buffer, so the pipeline does the same two copies per block as
// the reference: one thread doing both copies with memcpy through one reused
// buffer, in the same run. Each figure is the best of the rounds. Prints
// MB/s (10^6 bytes), the peak of live blocks and the ratio; goal: at least
// 0.9 from 256 KiB up.
//
// Run by hand: pipeline_core_bench [--gib N] [--rounds N] [--block KiB] [--stages N]
// (--block and --stages run that one case only).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/pipeline/qel-asynctask.h"
#include "common/pipeline/qel-datablock.h"
#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-datamessage.h"
#include "common/pipeline/qel-task.h"
#include "library/base/qel-exception.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kRing = 64 * kMiB;  // source and destination, reused cyclically

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The end of the line: copies each payload out and drops the block.
class CopyingSink : public QEL_Task {
public:
    explicit CopyingSink(char* destination)
        : QEL_Task(BACKUP, QEL_WString(u"pcCopyingSink"), 0, 0),
          mpDestination(destination)
    {}
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override
    {
        const QEL_DataBlock& block = pMessage->getDataBlock();
        const uint32_t length = pMessage->getPayloadLength();
        std::memcpy(mpDestination + mOffset, block.getDataStart(), length);
        mOffset = (mOffset + length) % kRing;
    }
    QEL_OnlyPointer<QEL_DataMessage> doRead() override { return QEL_OnlyPointer<QEL_DataMessage>(); }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
    char* mpDestination;
    uint64_t mOffset = 0;  // only the dispatcher thread writes blocks here
};

struct Buffers {
    std::vector<char> source;
    std::vector<char> destination;
    std::vector<char> scratch;
};

// Seconds to push total bytes in blocks of blockSize through `stages`
// asynchronous tasks, and the peak of live blocks meanwhile.
double pipelineRun(Buffers& buffers, uint64_t total, uint32_t blockSize, int stages, int64_t& peakBlocks)
{
    QEL_CountedPointer<QEL_Task> pcSink(new CopyingSink(buffers.destination.data()));
    QEL_CountedPointer<QEL_Task> pcNext = pcSink;
    std::vector<QEL_CountedPointer<QEL_AsyncTask>> tasks;
    for (int i = 0; i < stages; ++i) {
        QEL_CountedPointer<QEL_AsyncTask> pcTask(new QEL_AsyncTask(
            std::make_shared<QEL_ThreadServicePolicy>(), QEL_Task::BACKUP, 256, 512, QEL_WString(u"pcQEL_AsyncTask")));
        pcTask->setSuccessor(pcNext);
        tasks.push_back(pcTask);
        pcNext = QEL_CountedPointer<QEL_Task>(pcTask.get());
    }
    QEL_Task& head = *pcNext;
    // As every producer: the head's wishes copied into a table of its own.
    QEL_DataBlockAllocator::PropertyTable table;
    table.addProperties(head.getPropertyTable());
    const QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = createAllocator(table);

    const int64_t baseline = QEL_DataBlock::getLiveCount();
    QEL_DataBlock::resetPeak();
    const Clock::time_point begin = Clock::now();
    head.start();
    uint64_t offset = 0;
    dsStruct64_t sequence{0, 0};
    for (uint64_t done = 0; done < total; done += blockSize) {
        QEL_OnlyPointer<QEL_DataMessage> pMessage(new QEL_DataMessage(blockSize, pcAllocator));
        pMessage->setMuxIndex(0);
        pMessage->setSequence(sequence);
        sequence = addStruct64Uint32(sequence, 1);
        pMessage->append(buffers.source.data() + offset, blockSize);
        offset = (offset + blockSize) % kRing;
        head.write(std::move(pMessage));
    }
    head.closeBackup();
    const Clock::time_point end = Clock::now();
    peakBlocks = QEL_DataBlock::getPeakLiveCount() - baseline;
    for (auto& pcTask : tasks) {
        pcTask->releaseResource();
    }
    return seconds(begin, end);
}

// Seconds for one thread to do the same two copies per block.
double memcpyRun(Buffers& buffers, uint64_t total, uint32_t blockSize)
{
    char* const scratch = buffers.scratch.data();
    const Clock::time_point begin = Clock::now();
    uint64_t offset = 0;
    for (uint64_t done = 0; done < total; done += blockSize) {
        std::memcpy(scratch, buffers.source.data() + offset, blockSize);
        std::memcpy(buffers.destination.data() + offset, scratch, blockSize);
        offset = (offset + blockSize) % kRing;
    }
    const Clock::time_point end = Clock::now();
    // Keeps the copies from being optimised away.
    volatile char sink = buffers.destination[static_cast<size_t>(total % kRing)];
    (void)sink;
    return seconds(begin, end);
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: pipeline_core_bench [--gib N] [--rounds N] [--block KiB] [--stages N]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    QEL_StackTraceMark::initialize();
    uint64_t gib = 4;
    int rounds = 3;
    std::vector<uint32_t> blockSizes = {32 * 1024, 256 * 1024, 1024 * 1024, 8 * 1024 * 1024};
    std::vector<int> topologies = {1, 3};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--gib" && i + 1 < argc) {
            gib = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--block" && i + 1 < argc) {
            const uint64_t kib = std::strtoull(argv[++i], nullptr, 10);
            if (kib == 0 || kib > 64 * 1024 || kRing % (kib * 1024) != 0) {
                usage();
            }
            blockSizes = {static_cast<uint32_t>(kib * 1024)};
        } else if (arg == "--stages" && i + 1 < argc) {
            const int stages = std::atoi(argv[++i]);
            if (stages < 1 || stages > 64) {
                usage();
            }
            topologies = {stages};
        } else {
            usage();
        }
    }
    if (gib == 0 || rounds < 1) {
        usage();
    }
    const uint64_t total = gib * 1024 * kMiB;

    Buffers buffers;
    buffers.source.resize(kRing);
    buffers.destination.assign(kRing, 0);
    buffers.scratch.assign(*std::max_element(blockSizes.begin(), blockSizes.end()), 0);
    std::mt19937_64 random(20261227);
    for (size_t i = 0; i + 8 <= buffers.source.size(); i += 8) {
        const uint64_t word = random();
        std::memcpy(buffers.source.data() + i, &word, 8);
    }

    std::printf("pipeline core: %llu GiB per run, producer and sink each copy the payload; best of %d\n",
                static_cast<unsigned long long>(gib), rounds);
    std::printf("reference: one thread, memcpy source -> buffer -> destination\n");
    std::printf("%-22s %10s %12s %12s %8s %12s\n", "topology", "block", "MB/s", "memcpy MB/s", "ratio", "peak blocks");
    bool goalMet = true;
    try {
        for (const int stages : topologies) {
            for (const uint32_t blockSize : blockSizes) {
                double bestPipeline = 1e30;
                double bestMemcpy = 1e30;
                int64_t peak = 0;
                for (int r = 0; r < rounds; ++r) {
                    int64_t roundPeak = 0;
                    bestPipeline = std::min(bestPipeline, pipelineRun(buffers, total, blockSize, stages, roundPeak));
                    peak = std::max(peak, roundPeak);
                    bestMemcpy = std::min(bestMemcpy, memcpyRun(buffers, total, blockSize));
                }
                const double pipelineRate = static_cast<double>(total) / bestPipeline / 1e6;
                const double memcpyRate = static_cast<double>(total) / bestMemcpy / 1e6;
                const double ratio = pipelineRate / memcpyRate;
                if (blockSize >= 256 * 1024 && ratio < 0.9) {
                    goalMet = false;
                }
                const std::string topology =
                    std::to_string(stages) + (stages == 1 ? " asynchronous task" : " asynchronous tasks");
                std::printf("%-22s %7u KiB %12.0f %12.0f %8.2f %12lld\n", topology.c_str(), blockSize / 1024,
                            pipelineRate, memcpyRate, ratio, static_cast<long long>(peak));
            }
        }
    } catch (const QEL_Exception& e) {
        std::fprintf(stderr, "pipeline_core_bench: %s\n", e.getMessage().toAscii().data());
        QEL_Thread::joinAllThreads();
        return 1;
    }
    std::printf("goal: ratio at least 0.9 from 256 KiB up: %s\n", goalMet ? "met" : "not met");
    QEL_Thread::joinAllThreads();
    return 0;
}
