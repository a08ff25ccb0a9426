// Time of the trace's file copy, which masks secrets under the trace lock,
// against cp of the same file in the same run. Two files:
// - one line of 480 KiB made of "-password=x " words, the line that once
//   held every tracing thread for 42 s: it is cut at the line limit now;
// - N MiB (default 16) of 80-character lines, one in four with a secret key
//   in one of the forms the masking knows: the rate of the masking pass.
// The trace goes into a file in the temporary directory, as a debug trace
// does. Each figure is the best of three rounds.
//
// Goals: the long line takes no more than 20 times cp of its file (before,
// it took about 10^4 times); the lines file is copied into the trace at no
// less than a tenth of cp's rate.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "library/base/qel-file.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "library/thread/qel-defaulttrace.h"

namespace {
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "tracedump_bench: %s\n", what.c_str());
    std::exit(1);
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        die("cannot write " + path);
}

std::string quoted(const std::string& path)
{
    return QEL_System::quoteForShell(QEL_CString(path.c_str())).data();
}

double timeCp(const std::string& from, const std::string& to)
{
    const std::string line = "cp " + quoted(from) + " " + quoted(to);
    const auto start = Clock::now();
    if (QEL_System::system(QEL_CString(line.c_str())) != 0)
        die("cp failed");
    return seconds(start, Clock::now());
}

double timeDump(const std::string& from, const std::string& tracePath)
{
    std::remove(tracePath.c_str());
    int32_t error = 0;
    std::ostream* pTrace = openTraceFile(tracePath.c_str(), &error);
    if (pTrace == nullptr)
        die("cannot open the trace file");
    startTrace(pTrace, true);
    const auto start = Clock::now();
    dumpFileToTrace(QEL_WString(from.c_str()));
    const double took = seconds(start, Clock::now());
    stopTrace();
    return took;
}

}  // namespace

int main(int argc, char** argv)
{
    long mib = 16;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc)
            mib = std::max(1L, std::strtol(argv[++i], nullptr, 10));
        else
            die("usage: tracedump_bench [--mib N]");
    }
    // A new private name in the temporary directory, made a directory.
    const QEL_CString unique = QEL_TemporaryFile::createTempFileName();
    QEL_File::remove(unique);
    const std::string work = unique.data();
    if (QEL_System::system(QEL_CString(("mkdir -m 700 " + quoted(work)).c_str())) != 0)
        die("cannot make " + work);

    std::string longLine = "tool ";
    while (longLine.size() < 480 * 1024)
        longLine += "-password=x ";
    longLine += "\n";
    const std::string longFile = work + "/long-line.txt";
    writeFile(longFile, longLine);

    static const char* const forms[] = {"PASSWORD: secret", "export DB_PASSWORD=secret", "tool -password secret -s",
                                        "\"token\": \"secret value\""};
    std::string lines;
    for (size_t n = 0; lines.size() < static_cast<size_t>(mib) << 20; ++n) {
        std::string line = n % 4 == 0 ? forms[(n / 4) % 4] : "TCPPORT 1500 plain words of an ordinary line";
        line.resize(79, '.');
        lines += line + "\n";
    }
    const std::string linesFile = work + "/lines.txt";
    writeFile(linesFile, lines);

    struct Case {
        const char* name;
        std::string path;
        size_t bytes;
        double goal;  // most dump time per cp time
    };
    const Case cases[] = {{"one 480 KiB line", longFile, longLine.size(), 20.0},
                          {"80-character lines", linesFile, lines.size(), 10.0}};
    bool met = true;
    for (const Case& c : cases) {
        double cp = 1e9, dump = 1e9;
        for (int round = 0; round < 3; ++round) {
            cp = std::min(cp, timeCp(c.path, work + "/copy.txt"));
            dump = std::min(dump, timeDump(c.path, work + "/bench.trace"));
        }
        const double ratio = cp > 0 ? dump / cp : 0;
        const bool ok = ratio <= c.goal;
        met = met && ok;
        std::printf("%-20s %9zu bytes: trace copy %.4f s, cp %.4f s, ratio %.2f (goal <= %.0f) %s\n", c.name, c.bytes,
                    dump, cp, ratio, c.goal, ok ? "met" : "NOT MET");
    }
    QEL_System::system(QEL_CString(("rm -rf " + quoted(work)).c_str()));
    return met ? 0 : 1;
}
