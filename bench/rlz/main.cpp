// Rate of the zero-run coding of compressed backups against memcpy of the
// same bytes in the same run. Per unit (RLZ_8, RLZ_32), data kind and block
// size, 1 GiB of plain buffers (block size + 20 bytes each, as the pipeline's
// allocators make them) is encoded into blocks of the block size, and the
// stream is decoded back into plain buffers; memcpy copies the same plain
// buffers into a block of the same size. The data is a 64 MiB sample that is
// gone through again until 1 GiB is done; the first pass is checked to
// decode to the sample exactly. zstd -1 of the sample (one thread, a file in
// the temporary directory) is shown beside it for reference, when the tool
// is on the PATH.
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

#include "common/pipeline/qel-compresstaskcodec.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-files.h"
#include "platform/korvane-toolrunner.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint64_t kHeader = 20;
constexpr uint64_t kSample = 64ull << 20;
constexpr uint64_t kPage = 4096;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
double mbps(uint64_t bytes, double s) { return s > 0 ? bytes / 1e6 / s : 0; }

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "rlz_bench: %s\n", what.c_str());
    std::exit(1);
}

enum class Kind { NoZeros, ZeroPages50, ZeroPages90, Alternating };
const char* kindName(Kind k)
{
    switch (k) {
    case Kind::NoZeros: return "no zero units";
    case Kind::ZeroPages50: return "50% zero pages";
    case Kind::ZeroPages90: return "90% zero pages";
    default: return "alternating units";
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

// The compressed blocks of one stream: each a 20-byte header whose bytes
// 8-11 hold the payload length, then the payload.
struct Stored {
    uint64_t blockSize = 0;
    std::vector<uint8_t> bytes;  // whole blocks, header included
    std::vector<uint32_t> lengths;
    uint64_t streamBytes = 0;
};

// The pipeline's output side: a block of the block size that is handed on
// when full. Keeping the blocks is only for the checked first pass.
struct Output {
    uint8_t* mpPos = nullptr;
    uint8_t* mpEnd = nullptr;
    std::vector<uint8_t> block;
    Stored* pKeep = nullptr;
    uint64_t streamBytes = 0;

    explicit Output(uint64_t blockSize) : block(kHeader + blockSize) { open(); }
    void open()
    {
        mpPos = block.data() + kHeader;
        mpEnd = block.data() + block.size();
    }
    void next()
    {
        const uint32_t length = static_cast<uint32_t>(mpPos - block.data() - kHeader);
        std::memcpy(block.data() + 8, &length, 4);
        streamBytes += length;
        if (pKeep != nullptr) {
            pKeep->bytes.insert(pKeep->bytes.end(), block.begin(), block.end());
            pKeep->lengths.push_back(length);
        }
        open();
    }
    void close()
    {
        if (mpPos != block.data() + kHeader) {
            next();
        }
    }
};

template <class Unit>
double encodePasses(const std::vector<uint8_t>& sample, uint64_t blockSize, uint64_t total, Stored* pKeep)
{
    using Codec = QEL_CompressTaskCodec<Unit>;
    const uint64_t plain = blockSize + kHeader;
    Output out(blockSize);
    out.pKeep = pKeep;
    const auto t0 = Clock::now();
    for (uint64_t done = 0; done < total;) {
        for (uint64_t at = 0; at + plain <= sample.size() && done < total; at += plain, done += plain) {
            Codec::encode(sample.data() + at, sample.data() + at + plain, out);
        }
        if (pKeep != nullptr) {
            break;
        }
    }
    out.close();
    const auto t1 = Clock::now();
    if (pKeep != nullptr) {
        pKeep->streamBytes = out.streamBytes;
    }
    return seconds(t0, t1);
}

template <class Unit>
double decodePasses(const Stored& stored, const std::vector<uint8_t>& sample, uint64_t total, bool check)
{
    using Codec = QEL_CompressTaskCodec<Unit>;
    const uint64_t plain = stored.blockSize + kHeader;
    const uint64_t perPass = sample.size() / plain * plain;
    std::vector<uint8_t> buffer(plain);
    typename Codec::Decoder decoder;
    uint64_t produced = 0;
    size_t filled = 0;
    const auto t0 = Clock::now();
    while (produced < total) {
        for (size_t b = 0; b < stored.lengths.size() && produced < total; ++b) {
            const uint8_t* payload = stored.bytes.data() + b * (stored.blockSize + kHeader) + kHeader;
            decoder.setInput(payload, payload + stored.lengths[b]);
            while (!decoder.inputUsedUp() || (decoder.midToken() && filled < plain)) {
                filled += decoder.expand(buffer.data() + filled, plain - filled);
                if (filled == plain) {
                    if (check && std::memcmp(buffer.data(), sample.data() + produced % perPass, plain) != 0) {
                        die("decoded buffer differs from the sample at " + std::to_string(produced));
                    }
                    produced += plain;
                    filled = 0;
                } else {
                    break;
                }
            }
        }
        if (check) {
            break;
        }
    }
    const auto t1 = Clock::now();
    if (check && produced != perPass) {
        die("decoded " + std::to_string(produced) + " bytes of " + std::to_string(perPass));
    }
    return seconds(t0, t1);
}

double memcpyPasses(const std::vector<uint8_t>& sample, uint64_t blockSize, uint64_t total)
{
    const uint64_t plain = blockSize + kHeader;
    std::vector<uint8_t> block(plain);
    volatile uint8_t sink = 0;
    const auto t0 = Clock::now();
    for (uint64_t done = 0; done < total;) {
        for (uint64_t at = 0; at + plain <= sample.size() && done < total; at += plain, done += plain) {
            std::memcpy(block.data(), sample.data() + at, plain);
            sink = sink + block[plain / 2];
        }
    }
    const auto t1 = Clock::now();
    return seconds(t0, t1);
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

template <class Unit>
Result runCase(const char* name, Kind kind, uint64_t blockSize, uint64_t total, const Zstd& zstd,
               const std::vector<uint8_t>& sample)
{
    Stored stored;
    stored.blockSize = blockSize;
    encodePasses<Unit>(sample, blockSize, total, &stored);
    decodePasses<Unit>(stored, sample, total, true);
    const uint64_t plain = blockSize + kHeader;
    const double sizeRatio =
        static_cast<double>(stored.streamBytes) / static_cast<double>(sample.size() / plain * plain);

    const double enc = encodePasses<Unit>(sample, blockSize, total, nullptr);
    const double dec = decodePasses<Unit>(stored, sample, total, false);
    const double copy = memcpyPasses(sample, blockSize, total);
    const double copyRate = mbps(total, copy);
    Result r;
    r.encodeRatio = mbps(total, enc) / copyRate;
    r.decodeRatio = mbps(total, dec) / copyRate;
    std::printf("%-6s %-18s %5llu KiB | encode %8.0f MB/s %5.2fx | decode %8.0f MB/s %5.2fx | memcpy %8.0f MB/s"
                " | size %.3f",
                name, kindName(kind), static_cast<unsigned long long>(blockSize >> 10), mbps(total, enc),
                r.encodeRatio, mbps(total, dec), r.decodeRatio, copyRate, sizeRatio);
    if (zstd.present) {
        std::printf(" | zstd -1 %6.0f MB/s size %.3f\n", zstd.rate, zstd.ratio);
    } else {
        std::printf(" | zstd -1 not on PATH\n");
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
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
    std::printf("rlz_bench: %llu GiB per case, plain buffers of block size + 20 bytes; x = rate / memcpy rate\n",
                static_cast<unsigned long long>(gib));

    bool met = true;
    for (Kind kind : {Kind::NoZeros, Kind::ZeroPages50, Kind::ZeroPages90, Kind::Alternating}) {
        for (int u = 0; u < 2; ++u) {
            const uint64_t unit = u == 0 ? 1 : 4;
            const std::vector<uint8_t> sample = makeSample(kind, unit);
            const Zstd zstd = zstdOf(sample, program);
            for (uint64_t blockSize : {32ull << 10, 1ull << 20}) {
                if (unit == 1) {
                    runCase<unsigned char>("RLZ_8", kind, blockSize, total, zstd, sample);
                    continue;
                }
                const Result r = runCase<uint32_t>("RLZ_32", kind, blockSize, total, zstd, sample);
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
