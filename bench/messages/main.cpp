// Reading and writing a backup request of 10,000 file parts (the numbered
// message the daemon sends per storage server), against a plain copy of the
// same frame in the same run: MB/s of each and their ratio, and the bytes
// allocated per byte of frame (string blocks and everything else, counted
// separately). Each rate is the best of five rounds. The goal: reading and
// writing take memory of a few times the frame, whatever the number of
// parts, and the rates stay within a small factor of the copy.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/messages/numbered/backupmessage.h"
#include "common/messages/numbered/vorn-filepart.h"
#include "library/base/qel-copyonwritememory.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-portal.h"

namespace {

std::atomic<int64_t> newBytes{0};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Bytes of the string blocks made.
class BlockBytes : public QEL_CopyOnWriteMemory::AllocationObserver {
public:
    void allocated(size_t capacity) noexcept override { mTotal += int64_t(capacity); }
    void freed(size_t) noexcept override {}
    std::atomic<int64_t> mTotal{0};
};

// A portal over memory: reads take from the input, writes append to the output.
class MemoryPortal : public QEL_Portal {
public:
    void read(void* pBuffer, size_t size, int32_t) override
    {
        if (mInput.size() - mPosition < size) {
            std::fprintf(stderr, "messages_bench: read beyond the frame\n");
            std::exit(1);
        }
        std::memcpy(pBuffer, mInput.data() + mPosition, size);
        mPosition += size;
    }
    void write(const void* pBuffer, size_t size, int32_t) override
    {
        mOutput.append(static_cast<const char*>(pBuffer), size);
    }
    void stop(int32_t) override {}

    std::string mInput;
    size_t mPosition = 0;
    std::string mOutput;
};

BackupMessage* makeRequest(int32_t parts)
{
    std::unique_ptr<VORN_FilePart[]> files(new VORN_FilePart[size_t(parts)]);
    for (int32_t i = 0; i < parts; ++i) {
        files[size_t(i)].setPosition(i);
        files[size_t(i)].setFileName(QEL_WString("/oracle/C11/sapdata3/c11_") + int64_t(i) + QEL_WString(u"/c11.data"));
        files[size_t(i)].setDescription(QEL_WString(u"C11A0KD7F3Z9Q2X1"));
    }
    BackupMessage* pRequest = new BackupMessage();
    pRequest->setFiles(files.get(), parts);
    pRequest->setServerName(QEL_WString(u"SERVER_A"));
    pRequest->setNodeName(QEL_WString(u"C11"));
    pRequest->setNodePassword(QEL_WString(u"secret"));
    return pRequest;
}

struct Round {
    double seconds;
    int64_t blockBytes;
    int64_t otherBytes;
};

template <class Work>
Round best(Work work)
{
    Round result{1e30, 0, 0};
    for (int round = 0; round < 5; ++round) {
        BlockBytes blocks;
        QEL_CopyOnWriteMemory::setAllocationObserver(&blocks);
        const int64_t before = newBytes.load();
        const Clock::time_point start = Clock::now();
        work();
        const Clock::time_point end = Clock::now();
        QEL_CopyOnWriteMemory::setAllocationObserver(nullptr);
        if (seconds(start, end) < result.seconds) {
            result = Round{seconds(start, end), blocks.mTotal.load(), newBytes.load() - before};
        }
    }
    return result;
}

}  // namespace

void* operator new(size_t size)
{
    newBytes += int64_t(size);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

// The replaced new above allocates with malloc, so free is the matching
// release; g++ cannot see the pairing through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

int main(int argc, char** argv)
{
    int32_t parts = 10000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--parts") == 0) {
            parts = std::atoi(argv[i + 1]);
        }
    }
    std::unique_ptr<BackupMessage> request(makeRequest(parts));
    std::string frame;
    {
        QEL_CountedPointer<QEL_Portal> portal(new MemoryPortal());
        request->write(portal, 0);
        frame = static_cast<MemoryPortal&>(*portal).mOutput;
    }
    const double megabytes = double(frame.size()) / 1e6;

    std::string copy;
    const Round copied = best([&] {
        copy.assign(frame.size(), '\0');
        std::memcpy(copy.data(), frame.data(), frame.size());
    });
    const Round written = best([&] {
        QEL_CountedPointer<QEL_Portal> portal(new MemoryPortal());
        static_cast<MemoryPortal&>(*portal).mOutput.reserve(frame.size());
        request->write(portal, 0);
    });
    int32_t readParts = 0;
    const Round read = best([&] {
        QEL_CountedPointer<QEL_Portal> portal(new MemoryPortal());
        static_cast<MemoryPortal&>(*portal).mInput = frame;
        QEL_MessageBlock block(QEL_WString(u"message"));
        block.readAtLeast(portal);
        BackupMessage back;
        block.readNested(back);
        readParts = back.getFile_count();
    });
    if (readParts != parts) {
        std::fprintf(stderr, "messages_bench: read %d parts of %d\n", readParts, parts);
        return 1;
    }

    const double copyRate = megabytes / copied.seconds;
    std::printf("backup request of %d file parts: frame of %zu bytes\n", parts, frame.size());
    std::printf("%-24s %10.1f MB/s\n", "plain copy (memcpy)", copyRate);
    const auto line = [&](const char* name, const Round& round) {
        const double rate = megabytes / round.seconds;
        std::printf(
            "%-24s %10.1f MB/s  ratio to copy %8.4f  allocated per frame byte: %.2f in strings, "
            "%.2f else\n",
            name, rate, rate / copyRate, double(round.blockBytes) / double(frame.size()),
            double(round.otherBytes) / double(frame.size()));
    };
    line("writing the request", written);
    line("reading the request", read);
    std::printf(
        "goal: allocation per frame byte a small constant (below 8) at any number of parts; "
        "the rates within a small factor of the copy's\n");
    return 0;
}
