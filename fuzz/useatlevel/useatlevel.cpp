// USE_AT, FROM and TO texts of INCREMENTAL_LEVEL lines and of DEVICE_CLASS
// statements, and the version and backup statements of a CLIENT section:
// each line of the input (in a fuzzing campaign the first 16) is split as a
// profile line and given to the readers as the values of those keywords.
// Any text must give an answer or a library exception. The corpus run reads
// each seed both ways; a campaign reads an input as level lines or as CLIENT
// statements, by its length, so that each input pays for one reader and
// both are tried about equally often.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include "fuzz/driver/fuzz-catalogue.h"
#include "common/profiles/qel-incrementallevelparam.h"
#include "common/profiles/qel-profile.h"
#include "common/profiles/qel-useatparameter.h"
#include "common/profiles/qel-vexpointprofileclient.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

using ValueList = QEL_Profile::ValueList;

// The checks over every pair of statements, and their messages that name
// each overlapping pair, grow with the square of the count: a thousand
// empty lines cost a second a run, a campaign's inputs of many lines 13 ms
// at 64 lines and 5 ms at 16 (ASan), and a profile holds a few statements,
// which 16 lines combine in every way that pairs of them meet. Only
// a fuzzing campaign caps the lines: the corpus run reads every seed whole,
// since many-overlapping-statements (267 lines) guards the checks that once
// took cubic time.
#ifdef KORVANE_FUZZ_ENGINE
constexpr int32_t kMaxLines = 16;
#else
constexpr int32_t kMaxLines = std::numeric_limits<int32_t>::max();
#endif

template <class Call>
void tolerate(Call call)
{
    try {
        call();
    } catch (const QEL_Exception&) {
    }
}

std::tm moment(int weekday, int hour, int minute)
{
    std::tm time{};
    time.tm_wday = weekday;
    time.tm_hour = hour;
    time.tm_min = minute;
    return time;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QEL_CString text(reinterpret_cast<const char*>(data), size);
    QEL_Profile levels;
    // The section's keyword tables are built once; each input reads into a
    // copy, which starts as a new section does.
    static const QEL_VexpointProfileClient prototype = [] {
        QEL_VexpointProfileClient section(1, -1);
        section.setValue("APPLICATION_TYPE", "SAP_ORACLE");
        return section;
    }();
    std::optional<QEL_VexpointProfileClient> client;
#ifdef KORVANE_FUZZ_ENGINE
    const bool readLevels = size % 2 == 0;
    const bool readStatements = !readLevels;
#else
    const bool readLevels = true;
    const bool readStatements = true;
#endif
    if (readStatements) {
        client.emplace(prototype);
    }
    QEL_Profile::Parser tokenizer;
    tokenizer.reset();
    ValueList tokens;
    size_t start = 0;
    int32_t lines = 0;
    while (start < text.length() && lines++ < kMaxLines) {
        const int32_t end = text.index("\n", start);
        const size_t stop = end < 0 ? text.length() : static_cast<size_t>(end);
        if (!tokenizer.tokenize(text.subString(start, stop - start), tokens)) {
            if (readLevels) {
                levels.setParameter("INCREMENTAL_LEVEL", tokens);
            }
            if (readStatements) {
                for (const char* keyword : {"DEVICE_CLASS", "MAX_VERSIONS", "ZARN_BACKUP"}) {
                    client->setParameter(keyword, tokens);
                }
            }
        }
        start = stop + 1;
    }

    const int32_t count = levels.getOccurrenceCount("INCREMENTAL_LEVEL");
    // Each line is compared with the last one, which is read once.
    std::unique_ptr<QEL_IncrementalLevelParam> last;
    if (readLevels) {
        tolerate([&] {
            last = std::make_unique<QEL_IncrementalLevelParam>(
                "INCREMENTAL_LEVEL", levels.getOccurrenceValues("INCREMENTAL_LEVEL", false, count - 1));
        });
    }
    for (int32_t i = 0; i < count && i < 16; ++i) {
        tolerate([&] {
            QEL_IncrementalLevelParam first("INCREMENTAL_LEVEL",
                                            levels.getOccurrenceValues("INCREMENTAL_LEVEL", false, i));
            (void)first.isActiveAt(moment(i % 7, 12, 0));
            int32_t a = 0, b = 0, c = 0, d = 0;
            first.getTimeWindow(a, b, c, d);
            if (last != nullptr) {
                (void)first.overlaps(*last);
            }
        });
    }
    const char* const deviceClasses[] = {"", "DEVICE_CLASS:STANDARD", "DISK1"};
#ifdef KORVANE_FUZZ_ENGINE
    // A campaign asks about one day and one device class an input, chosen by
    // its length: over a campaign each is asked about, and an input does not
    // pay for all of them. The corpus run asks each seed about all of them.
    const int firstWeekday = static_cast<int>(size % 7);
    const int weekdayStep = 7;
    const size_t firstClass = size / 7 % 3;
    const size_t classCount = 1;
#else
    const int firstWeekday = 0;
    const int weekdayStep = 3;
    const size_t firstClass = 0;
    const size_t classCount = 3;
#endif
    for (int weekday = firstWeekday; weekday < 7; weekday += weekdayStep) {
        if (readLevels) {
            tolerate(
                [&] { (void)QEL_IncrementalLevelParam::getLevel(levels, "INCREMENTAL_LEVEL", moment(weekday, 0, 0)); });
        }
        if (readStatements) {
            tolerate([&] { (void)client->getEligibleDeviceClasses(moment(weekday, 23, 59)); });
        }
    }
    if (!readStatements) {
        return 0;
    }
    tolerate([&] { client->checkDeviceClasses(); });
    tolerate([&] { (void)client->checkMaxVersions(); });
    tolerate([&] { (void)client->hasDefaultMaxVersions(); });
    tolerate([&] { (void)client->getMaxVersionsDeviceClasses(); });
    for (size_t n = firstClass; n < firstClass + classCount; ++n) {
        const char* const deviceClass = deviceClasses[n];
        tolerate([&] { (void)client->getMaxVersionsForDeviceClass(deviceClass); });
        tolerate([&] { (void)client->getZarnBackupType(deviceClass); });
    }
    return 0;
}
