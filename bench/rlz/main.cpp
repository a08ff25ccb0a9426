// Rate of the compression task against memcpy of the same bytes in the same
// run. Per algorithm (RLZ_8, RLZ_32), data kind and block size, 1 GiB of
// plain blocks (block size + 20 bytes each, as the pipeline's allocators make
// them) is written through a compressing task into a sink, and the stored
// blocks are read back through an expanding task; memcpy copies the same
// plain buffers into a block of the same size. Encoding counts the time in
// the task's write (making and filling each plain block from the sample is
// left out); decoding counts the reads, the stored blocks being handed over
// without a copy. The data is a 64 MiB sample gone through again until
// 1 GiB is done; the first pass is checked to decode to the sample exactly.
// zstd -1 of the sample (one thread, a file in the temporary directory) is
// shown beside it for reference, when the tool is on the PATH.
//
// Goals: RLZ_32 at 1 MiB blocks encodes and decodes data without zero words
// at no less than 0.5 of memcpy's rate, and encodes 90 % zero pages at no
// less than memcpy's rate.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "common/pipeline/qel-compresstask.h"
#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-datamessage.h"
#include "common/pipeline/qel-task.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-files.h"
#include "platform/korvane-toolrunner.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint64_t kHeader = 20;
constexpr uint64_t kSample = 64ull << 20;
constexpr uint64_t kPage = 4096;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}
double mbps(uint64_t bytes, double s)
{
    return s > 0 ? bytes / 1e6 / s : 0;
}

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "rlz_bench: %s\n", what.c_str());
    std::exit(1);
}

enum class Kind { NoZeros, ZeroPages50, ZeroPages90, Alternating };
const char* kindName(Kind k)
{
    switch (k) {
    case Kind::NoZeros:
        return "no zero units";
    case Kind::ZeroPages50:
        return "50% zero pages";
    case Kind::ZeroPages90:
        return "90% zero pages";
    default:
        return "alternating units";
    }
}

struct Random {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    uint64_t next()
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

// Random bytes without a zero byte, so no unit of either size is zero.
void fillNonZero(uint8_t* p, uint64_t n, Random& r)
{
    for (uint64_t i = 0; i < n; i += 8) {
        uint64_t w = r.next();
        for (int b = 0; b < 8 && i + b < n; ++b) {
            const uint8_t v = static_cast<uint8_t>(w >> (8 * b));
            p[i + b] = v == 0 ? 0x5A : v;
        }
    }
}

std::vector<uint8_t> makeSample(Kind kind, uint64_t unit)
{
    std::vector<uint8_t> data(kSample);
    Random r;
    fillNonZero(data.data(), data.size(), r);
    if (kind == Kind::ZeroPages50 || kind == Kind::ZeroPages90) {
        const uint64_t percent = kind == Kind::ZeroPages50 ? 50 : 90;
        for (uint64_t page = 0; page < kSample; page += kPage) {
            if (r.next() % 100 < percent) {
                std::memset(data.data() + page, 0, kPage);
            }
        }
    } else if (kind == Kind::Alternating) {
        for (uint64_t i = 0; i < kSample; i += 2 * unit) {
            std::memset(data.data() + i, 0, unit);
        }
    }
    return data;
}

// The compressed blocks of one stream, as the storage task would keep them.
struct Stored {
    uint64_t blockSize = 0;
    std::vector<QEL_OnlyPointer<QEL_DataMessage>> blocks;
    uint64_t streamBytes = 0;
};

// The storage end of a backup line: drops what it is written, or keeps it in
// the checked first pass.
class SinkTask : public QEL_Task {
public:
    SinkTask() : QEL_Task(BACKUP, QEL_WString(u"pcSinkTask"), 64, 128) {}
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }
    Stored* pKeep = nullptr;
    uint64_t streamBytes = 0;

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override
    {
        streamBytes += pMessage->getPayloadLength();
        if (pKeep != nullptr) {
            pKeep->blocks.push_back(std::move(pMessage));
        }
    }
    QEL_OnlyPointer<QEL_DataMessage> doRead() override { return QEL_OnlyPointer<QEL_DataMessage>(); }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
};

// Hands out the buffers of the stored blocks in turn without copying them,
// so that a restore reads the stored stream as from a server object.
class ReplayAllocator : public QEL_DataBlockAllocator {
public:
    explicit ReplayAllocator(const Stored& stored) : mStored(stored) {}
    char* allocateBuffer(uint32_t) override
    {
        char* p = mStored.blocks[mNext]->getDataBlock().getBuffer();
        mNext = (mNext + 1) % mStored.blocks.size();
        return p;
    }
    void freeBuffer(char*) override {}

private:
    const Stored& mStored;
    size_t mNext = 0;
};

// The storage end of a restore line: the stored stream again and again
// until `total` plain bytes have been asked for.
class ReplayTask : public QEL_Task {
public:
    ReplayTask(const Stored& stored, uint64_t passes)
        : QEL_Task(RESTORE, QEL_WString(u"pcReplayTask"), 64, 128),
          mpcAllocator(new ReplayAllocator(stored)),
          mLeft(passes * stored.blocks.size()),
          mBlockSize(static_cast<uint32_t>(stored.blockSize))
    {}
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage>) override {}
    QEL_OnlyPointer<QEL_DataMessage> doRead() override
    {
        if (mLeft == 0) {
            return QEL_OnlyPointer<QEL_DataMessage>();
        }
        --mLeft;
        // The constructor writes only the magic, which the stored block has.
        return QEL_OnlyPointer<QEL_DataMessage>(new QEL_DataMessage(mBlockSize, mpcAllocator));
    }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator;
    uint64_t mLeft;
    uint32_t mBlockSize;
};

QEL_CountedPointer<QEL_CompressTask> makeTask(int32_t algorithm, uint64_t blockSize, QEL_Task::Mode mode,
                                              QEL_Task* pSuccessor)
{
    QEL_CountedPointer<QEL_CompressTask> pcTask = QEL_CompressTask::create(
        algorithm, static_cast<int32_t>(blockSize), mode, QEL_WString(u"pcQEL_CompressTask"), 4, 8);
    pcTask->setSuccessor(QEL_CountedPointer<QEL_Task>(pSuccessor));
    pcTask->start();
    return pcTask;
}

// Time spent in the task's write alone: each plain block is made and filled
// from the sample before its write is timed.
double encodePasses(int32_t algorithm, const std::vector<uint8_t>& sample, uint64_t blockSize, uint64_t total,
                    Stored* pKeep)
{
    const uint64_t plain = blockSize + kHeader;
    SinkTask* pSink = new SinkTask();
    pSink->pKeep = pKeep;
    QEL_CountedPointer<QEL_Task> pcSink(pSink);
    QEL_CountedPointer<QEL_CompressTask> pcTask = makeTask(algorithm, blockSize, QEL_Task::BACKUP, pSink);
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator(new QEL_DataBlockAllocator());
    Clock::duration spent{};
    for (uint64_t done = 0; done < total;) {
        for (uint64_t at = 0; at + plain <= sample.size() && done < total; at += plain, done += plain) {
            QEL_OnlyPointer<QEL_DataMessage> pMessage(
                new QEL_DataMessage(static_cast<uint32_t>(blockSize), pcAllocator));
            QEL_DataBlock& block = pMessage->getDataBlock();
            std::memcpy(block.getBuffer(), sample.data() + at, plain);
            block.setDataEnd(block.getBufferEnd());
            const auto t0 = Clock::now();
            pcTask->write(std::move(pMessage));
            spent += Clock::now() - t0;
        }
        if (pKeep != nullptr) {
            break;
        }
    }
    const auto t0 = Clock::now();
    pcTask->closeBackup();
    spent += Clock::now() - t0;
    if (pKeep != nullptr) {
        pKeep->streamBytes = pSink->streamBytes;
    }
    return std::chrono::duration<double>(spent).count();
}

// Time of reading `total` plain bytes back through the task.
double decodePasses(int32_t algorithm, const Stored& stored, const std::vector<uint8_t>& sample, uint64_t total,
                    bool check)
{
    const uint64_t plain = stored.blockSize + kHeader;
    const uint64_t perPass = sample.size() / plain * plain;
    const uint64_t passes = check ? 1 : (total + perPass - 1) / perPass;
    ReplayTask* pReplay = new ReplayTask(stored, passes);
    QEL_CountedPointer<QEL_Task> pcReplay(pReplay);
    QEL_CountedPointer<QEL_CompressTask> pcTask = makeTask(algorithm, stored.blockSize, QEL_Task::RESTORE, pReplay);
    uint64_t produced = 0;
    const auto t0 = Clock::now();
    while (produced < (check ? perPass : total)) {
        QEL_OnlyPointer<QEL_DataMessage> pMessage = pcTask->read();
        if (pMessage.get() == nullptr) {
            break;
        }
        const QEL_DataBlock& block = pMessage->getDataBlock();
        if (check && (block.getCapacity() != plain ||
                      std::memcmp(block.getBuffer(), sample.data() + produced % perPass, plain) != 0)) {
            die("decoded buffer differs from the sample at " + std::to_string(produced));
        }
        produced += block.getCapacity();
    }
    const auto t1 = Clock::now();
    if (check && produced != perPass) {
        die("decoded " + std::to_string(produced) + " bytes of " + std::to_string(perPass));
    }
    return seconds(t0, t1);
}

// memcpy of the plain buffers into one reused block. With fromBlocks, each
// buffer is first made and filled from the sample untimed, as the encode
// passes do (the copy then reads a buffer just written, and freeing it is
// timed as the task's write frees it); else it is copied straight from the
// sample, as the decode passes read stored blocks from memory.
double memcpyPasses(const std::vector<uint8_t>& sample, uint64_t blockSize, uint64_t total, bool fromBlocks)
{
    const uint64_t plain = blockSize + kHeader;
    std::vector<uint8_t> block(plain);
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator(new QEL_DataBlockAllocator());
    volatile uint8_t sink = 0;
    Clock::duration spent{};
    for (uint64_t done = 0; done < total;) {
        for (uint64_t at = 0; at + plain <= sample.size() && done < total; at += plain, done += plain) {
            if (fromBlocks) {
                QEL_OnlyPointer<QEL_DataMessage> pMessage(
                    new QEL_DataMessage(static_cast<uint32_t>(blockSize), pcAllocator));
                std::memcpy(pMessage->getDataBlock().getBuffer(), sample.data() + at, plain);
                const auto t0 = Clock::now();
                std::memcpy(block.data(), pMessage->getDataBlock().getBuffer(), plain);
                pMessage = nullptr;
                spent += Clock::now() - t0;
            } else {
                const auto t0 = Clock::now();
                std::memcpy(block.data(), sample.data() + at, plain);
                spent += Clock::now() - t0;
            }
            sink = sink + block[plain / 2];
        }
    }
    return std::chrono::duration<double>(spent).count();
}

struct Zstd {
    bool present = false;
    double rate = 0;
    double ratio = 0;
};

// zstd -1 on one thread over the sample written to a file; the time includes
// starting the tool and reading the file from the page cache.
Zstd zstdOf(const std::vector<uint8_t>& sample, const std::string& program)
{
    Zstd z;
    if (program.empty()) {
        return z;
    }
    std::string dir;
    std::string tmp = korvane::platform::getVariable("TMPDIR", dir) && !dir.empty() ? dir : "/tmp";
    std::string input;
    int fd = -1;
    if (korvane::platform::createUniqueFile(tmp, "rlz-bench-", input, fd) != 0) {
        die("cannot create a file in " + tmp);
    }
    int error = 0;
    std::FILE* f = korvane::platform::openDescriptorStream(fd, "wb", error);
    if (f == nullptr || std::fwrite(sample.data(), 1, sample.size(), f) != sample.size() || std::fclose(f) != 0) {
        die("cannot write " + input);
    }
    const std::string output = input + ".zst";
    korvane::platform::ToolCommand command;
    command.program = program;
    command.arguments = {"-1", "-T1", "-q", "-f", "-c", input};
    command.input = korvane::platform::ToolInput::Null;
    command.output = korvane::platform::ToolOutput::File;
    command.outputFile = output;
    int32_t exitCode = 0;
    const auto t0 = Clock::now();
    const int rc = korvane::platform::runTool(command, exitCode);
    const auto t1 = Clock::now();
    korvane::platform::FileStatus status;
    if (rc == 0 && exitCode == 0 && korvane::platform::statPath(output.c_str(), status) == 0) {
        z.present = true;
        z.rate = mbps(sample.size(), seconds(t0, t1));
        z.ratio = static_cast<double>(status.size) / static_cast<double>(sample.size());
    }
    korvane::platform::removeFile(output.c_str());
    korvane::platform::removeFile(input.c_str());
    return z;
}

struct Result {
    double encodeRatio = 0;
    double decodeRatio = 0;
};

// The sample cut into plain buffers, each starting with the header a full
// block carries: magic, mux index 1, payload length, sequence number.
std::vector<uint8_t> withHeaders(const std::vector<uint8_t>& data, uint64_t blockSize)
{
    std::vector<uint8_t> sample = data;
    const uint64_t plain = blockSize + kHeader;
    uint32_t sequence = 1;
    for (uint64_t at = 0; at + plain <= sample.size(); at += plain) {
        const uint32_t fields[5] = {static_cast<uint32_t>(QEL_DataMessage::MAGIC), 1, static_cast<uint32_t>(blockSize),
                                    1, sequence++};
        std::memcpy(sample.data() + at, fields, sizeof fields);
    }
    return sample;
}

Result runCase(const char* name, int32_t algorithm, Kind kind, uint64_t blockSize, uint64_t total, const Zstd& zstd,
               const std::vector<uint8_t>& data)
{
    const std::vector<uint8_t> sample = withHeaders(data, blockSize);
    Stored stored;
    stored.blockSize = blockSize;
    encodePasses(algorithm, sample, blockSize, total, &stored);
    decodePasses(algorithm, stored, sample, total, true);
    const uint64_t plain = blockSize + kHeader;
    const double sizeRatio =
        static_cast<double>(stored.streamBytes) / static_cast<double>(sample.size() / plain * plain);

    const double enc = encodePasses(algorithm, sample, blockSize, total, nullptr);
    const double dec = decodePasses(algorithm, stored, sample, total, false);
    const double copyHot = mbps(total, memcpyPasses(sample, blockSize, total, true));
    const double copyCold = mbps(total, memcpyPasses(sample, blockSize, total, false));
    Result r;
    r.encodeRatio = mbps(total, enc) / copyHot;
    r.decodeRatio = mbps(total, dec) / copyCold;
    std::printf(
        "%-6s %-18s %5llu KiB | encode %6.0f MB/s %5.2fx | decode %6.0f MB/s %5.2fx | memcpy %6.0f / %6.0f MB/s"
        " | size %.3f",
        name, kindName(kind), static_cast<unsigned long long>(blockSize >> 10), mbps(total, enc), r.encodeRatio,
        mbps(total, dec), r.decodeRatio, copyHot, copyCold, sizeRatio);
    if (zstd.present) {
        std::printf(" | zstd -1 %6.0f MB/s size %.3f\n", zstd.rate, zstd.ratio);
    } else {
        std::printf(" | zstd -1 not on PATH\n");
    }
    return r;
}

}  // namespace

int run(int argc, char** argv);

int main(int argc, char** argv)
{
    return pipebench::benchMain(argc, argv, run);
}

int run(int argc, char** argv)
{
    uint64_t gib = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gib") == 0 && i + 1 < argc) {
            gib = std::strtoull(argv[++i], nullptr, 10);
        } else {
            die("usage: rlz_bench [--gib N]");
        }
    }
    if (gib == 0) {
        die("--gib must be at least 1");
    }
    const uint64_t total = gib << 30;
    std::string path;
    std::string program;
    if (korvane::platform::getVariable("PATH", path)) {
        korvane::platform::findProgramOnPath("zstd", path, program);
    }
    std::printf(
        "rlz_bench: %llu GiB per case, plain buffers of block size + 20 bytes; x = rate / memcpy rate\n"
        "  (memcpy: of a buffer just filled, the encode's reference / from memory, the decode's)\n",
        static_cast<unsigned long long>(gib));

    bool met = true;
    for (Kind kind : {Kind::NoZeros, Kind::ZeroPages50, Kind::ZeroPages90, Kind::Alternating}) {
        for (int u = 0; u < 2; ++u) {
            const uint64_t unit = u == 0 ? 1 : 4;
            const std::vector<uint8_t> sample = makeSample(kind, unit);
            const Zstd zstd = zstdOf(sample, program);
            for (uint64_t blockSize : {32ull << 10, 1ull << 20}) {
                if (unit == 1) {
                    runCase("RLZ_8", QEL_CompressTask::RLZ_8, kind, blockSize, total, zstd, sample);
                    continue;
                }
                const Result r = runCase("RLZ_32", QEL_CompressTask::RLZ_32, kind, blockSize, total, zstd, sample);
                if (blockSize == (1ull << 20) && kind == Kind::NoZeros) {
                    const bool ok = r.encodeRatio >= 0.5 && r.decodeRatio >= 0.5;
                    std::printf("  goal RLZ_32, no zero words, 1 MiB: encode and decode >= 0.50x memcpy: %s\n",
                                ok ? "met" : "MISSED");
                    met = met && ok;
                }
                if (blockSize == (1ull << 20) && kind == Kind::ZeroPages90) {
                    const bool ok = r.encodeRatio >= 1.0;
                    std::printf("  goal RLZ_32, 90%% zero pages, 1 MiB: encode >= 1.00x memcpy: %s\n",
                                ok ? "met" : "MISSED");
                    met = met && ok;
                }
            }
        }
    }
    std::printf("rlz_bench: goals %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
