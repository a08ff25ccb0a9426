/*
 * Checks helpers that run without a server: static functions that turn a medium, a mode number or
 * the caller's environment variable into a label, a word or a mode, and a log writer that puts
 * messages on a stream. The helper tests walk a table, so a new case is a new row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "library/base/catalogue-test-support.h"
#include "mmapi/qel-rmanapplication.h"
#include "mmapi/qel-sbtlogwriter.h"
#include "platform/korvane-environment.h"

namespace kp = korvane::platform;

namespace {

struct LabelCase {
    bool disk;
    uint32_t volume;
    const char* label;
};

TEST(RmanApplication, MediaLabels)
{
    // The volume counts for tape alone: disk with volume 12 still gives ZARN_disk. The last row is
    // the largest uint32_t, which a signed format would print as -1.
    const LabelCase cases[] = {{true, 0, "ZARN_disk"},
                               {true, 12, "ZARN_disk"},
                               {false, 0, "ZARN_tape_0"},
                               {false, 417, "ZARN_tape_417"},
                               {false, 4294967295u, "ZARN_tape_4294967295"}};
    for (const LabelCase& one : cases) {
        EXPECT_STREQ(QEL_RMANApplication::mediaLabel(one.disk, one.volume).data(), one.label);
    }
}

TEST(RmanApplication, FunctionWordsOfTheModes)
{
    // Indexed by mode, so the order matters: words[3] is backup, words[4] archive.
    const char* const words[] = {"", "", "restore", "backup", "archive", "retrieve", "inquire", "delete", ""};
    for (int32_t mode = 0; mode <= 8; ++mode) {
        EXPECT_EQ(QEL_RMANApplication::functionWord(mode).toAscii(), QEL_CString(words[mode])) << mode;
    }
}

struct CallerCase {
    const char* caller;  // null: unset
    int32_t mode;
};

TEST(RmanApplication, BackupModeByCaller)
{
    // The match is exact: lower-case brarchive falls back to 3, as do the unset and the empty
    // variable.
    const CallerCase cases[] = {{nullptr, 3}, {"BRARCHIVE", 4}, {"brarchive", 3}, {"BRBACKUP", 3}, {"", 3}};
    for (const CallerCase& one : cases) {
        if (one.caller == nullptr) {
            kp::unsetVariable("BR_CALLER");
        } else {
            kp::setVariable("BR_CALLER", one.caller);
        }
        EXPECT_EQ(QEL_RMANApplication::backupMode(), one.mode) << (one.caller != nullptr ? one.caller : "(unset)");
    }
    // The variable belongs to the process and would reach later tests.
    kp::unsetVariable("BR_CALLER");
}

TEST(SbtLogWriter, OneMessagePerLine)
{
    cattest::openCatalogue();
    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    {
        QEL_SbtLogWriter writer(pFile);
        writer.write(QEL_WString(u"VQM7060I: first"));
        writer.write(QEL_WString(u"a text with its own end\n"));
        writer.write(QEL_WString(u""));
        // The writer closes the stream when it goes; read before.
        std::fflush(pFile);
        // Turning from writing to reading on one stream needs a reposition.
        std::rewind(pFile);
        char buffer[128] = {};
        const size_t read = std::fread(buffer, 1, sizeof(buffer) - 1, pFile);
        EXPECT_EQ(std::string(buffer, read), "VQM7060I: first\na text with its own end\n\n");
    }
}

}  // namespace
