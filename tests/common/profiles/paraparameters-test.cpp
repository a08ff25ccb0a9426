// The operation parameters filled from the backup-interface profile: each
// keyword's mapping and range, fields kept for absent keywords, the backup
// id, the server-entry file per node, the trace settings, the log server and
// the server check; and the first word of a file.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/profiles/paraparameters.h"
#include "common/profiles/qel-backupidentifier.h"
#include "common/profiles/qel-trevleprofile.h"
#include "library/base/qel-system.h"
#include "tests/common/profiles/profile-test-support.h"
#include "tests/common/profiles/snapshot-profile-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using snaptest::errorOf;

// Tests run on profiles made from text: profileOf puts a CONFIG_FILE line before the given lines
// and parses them, and filled passes the result through updateParameters into a fresh record.
// SetUp creates the files those lines refer to.
class ParaParametersTest : public proftest::ProfileTest {
protected:
    void SetUp() override
    {
        proftest::ProfileTest::SetUp();
        cattest::giveArguments("test_common");
        mConfigFile = writeFile("servers.vqm", "x");
        // Has to exist for the SORT_FILE case that expects success, since a SORT_FILE naming a
        // missing file is refused with 8345.
        writeFile("sorted.lst", "/a 1\n");
    }

    // A file-mode profile with its server-entry file and the lines.
    std::unique_ptr<QEL_TrevleProfile> profileOf(const std::string& lines, const char* node = "")
    {
        auto profile = std::make_unique<QEL_TrevleProfile>(QEL_TrevleProfile::FILE_MODE, QEL_CString(node));
        // A file-mode profile without CONFIG_FILE is refused with 8307, so the line is added here
        // for every caller.
        const std::string text = "CONFIG_FILE " + mConfigFile + "\n" + lines;
        parseText(*profile, substitute(text));
        return profile;
    }

    // "@DIR@" stands for the test's directory.
    std::string substitute(std::string text) const
    {
        // Each round searches from the start again and replaces the five characters of the mark,
        // until none is left. The directory's own path must not contain the mark, or the loop
        // would not end. Text without the mark comes back unchanged, so substituting twice does no
        // harm.
        for (size_t at; (at = text.find("@DIR@")) != std::string::npos;) {
            text.replace(at, 5, mDirectory);
        }
        return text;
    }

    // The record after updateParameters, the bid preset so no new one is made.
    ParaParameters filled(const std::string& lines)
    {
        ParaParameters parameters;
        parameters.bid = u"SAP___A0LOYW3V5N";
        const auto profile = profileOf(lines);
        updateParameters(*profile, parameters);
        return parameters;
    }

    std::string mConfigFile;
};

TEST_F(ParaParametersTest, EachKeywordGoesToItsField)
{
    // Read at run time because the expected BUFFSIZE depends on it: with pages of 4096 bytes, 5000
    // becomes (5000 + 4095) / 4096 = 2 pages, or 8192.
    const uint32_t page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
    using Check = std::function<void(const ParaParameters&)>;
    struct Case {
        const char* lines;
        Check check;
        // The exact number of warnings the lines must cause; 0 means that the value is taken
        // without complaint.
        size_t warnings;
    };
    // Values out of range are brought to the limit with one warning: 12 redo log copies become 9,
    // 40 sessions become 32, a buffer size of 100 becomes 4096. Some values change without a
    // warning: TRACEMAX 4096 is stored as 4096 * 1024 = 4194304, and EXITONERROR turns both 0 and
    // "no" into -1. REPORT takes a switch word or a number, so "on" gives 1 and 50 stays 50.
    const std::vector<Case> cases = {
        {"REDOLOG_COPIES 2\n", [](const ParaParameters& p) { EXPECT_EQ(p.redologs, 2); }, 0},
        {"REDOLOG_COPIES 12\n", [](const ParaParameters& p) { EXPECT_EQ(p.redologs, 9); }, 1},
        {"BATCH yes\n", [](const ParaParameters& p) { EXPECT_EQ(p.batch, 1); }, 0},
        {"BATCH off\n", [](const ParaParameters& p) { EXPECT_EQ(p.batch, 0); }, 0},
        {"REPORT on\n", [](const ParaParameters& p) { EXPECT_EQ(p.report, 1); }, 0},
        {"REPORT 50\n", [](const ParaParameters& p) { EXPECT_EQ(p.report, 50); }, 0},
        {"MAX_VERSIONS 3\n", [](const ParaParameters& p) { EXPECT_EQ(p.max_versions, 3); }, 0},
        {"TCPWAIT 4294967295\n", [](const ParaParameters& p) { EXPECT_EQ(p.tcpwait, 4294967295u); }, 0},
        {"TRACEMAX 4096\n", [](const ParaParameters& p) { EXPECT_EQ(p.tracemax, 4194304); }, 0},
        {"EXITONERROR 0\n", [](const ParaParameters& p) { EXPECT_EQ(p.exitonerror, -1); }, 0},
        {"EXITONERROR yes\n", [](const ParaParameters& p) { EXPECT_EQ(p.exitonerror, 1); }, 0},
        {"EXITONERROR no\n", [](const ParaParameters& p) { EXPECT_EQ(p.exitonerror, -1); }, 0},
        {"EXITONERROR 5\n", [](const ParaParameters& p) { EXPECT_EQ(p.exitonerror, 5); }, 0},
        {"USERPROMPT yes\n", [](const ParaParameters& p) { EXPECT_EQ(p.userprompt, 1); }, 0},
        {"RL_COMPRESSION yes\n", [](const ParaParameters& p) { EXPECT_EQ(p.compression, 4); }, 0},
        {"RL_COMPRESSION 1\n", [](const ParaParameters& p) { EXPECT_EQ(p.compression, 4); }, 0},
        {"RL_COMPRESSION off\n", [](const ParaParameters& p) { EXPECT_EQ(p.compression, 0); }, 0},
        {"BUFFSIZE 5000\n", [page](const ParaParameters& p) { EXPECT_EQ(p.buffsize, (5000 + page - 1) / page * page); },
         0},
        {"BUFFSIZE 100\n", [](const ParaParameters& p) { EXPECT_EQ(p.buffsize, 4096u); }, 1},
        {"MULTIPLEXING 4\n", [](const ParaParameters& p) { EXPECT_EQ(p.multiplexing, 4); }, 0},
        {"FCS_FILE @DIR@/sorted.lst\n",
         [this](const ParaParameters& p) { EXPECT_EQ(str(p.fcs_file), mDirectory + "/sorted.lst"); }, 0},
        {"RETRY 0\n", [](const ParaParameters& p) { EXPECT_EQ(p.retries, 0); }, 0},
        {"FILE_RETRIES 7\n", [](const ParaParameters& p) { EXPECT_EQ(p.file_retries, 7); }, 0},
        {"SORT_FILE @DIR@/sorted.lst\n",
         [this](const ParaParameters& p) {
             EXPECT_TRUE(p.sort_file_given);
             EXPECT_EQ(str(p.sort_file), mDirectory + "/sorted.lst");
         },
         0},
        {"TIMESTAMPS yes\n", [](const ParaParameters& p) { EXPECT_TRUE(p.timestamps); }, 0},
        {"COMPR_INFO @DIR@/compr.info\n",
         [this](const ParaParameters& p) {
             EXPECT_TRUE(p.compr_info_given);
             EXPECT_EQ(str(p.compr_info), mDirectory + "/compr.info");
         },
         0},
        {"ORDEX_NUMBUFF 4000000000\n", [](const ParaParameters& p) { EXPECT_EQ(p.ordex_numbuff, 4000000000u); }, 0},
        {"ZARN_NUMBUFF 16\n", [](const ParaParameters& p) { EXPECT_EQ(p.buffcount, 16); }, 0},
        {"BUFFCOPY auto\n", [](const ParaParameters& p) { EXPECT_EQ(str(p.buffcopy), "AUTO"); }, 0},
        {"MAX_SESSIONS 4\nMAX_CONTROL_SESSIONS 1\nMAX_ARCH_SESSIONS 2\nMAX_BACK_SESSIONS 3\nMAX_RESTORE_SESSIONS 5\n",
         [](const ParaParameters& p) {
             EXPECT_EQ(p.sessions, 4);
             EXPECT_EQ(p.control_sessions, 1);
             EXPECT_EQ(p.arch_sessions, 2);
             EXPECT_EQ(p.back_sessions, 3);
             EXPECT_EQ(p.rest_sessions, 5);
         },
         0},
        {"MAX_SESSIONS 40\n", [](const ParaParameters& p) { EXPECT_EQ(p.sessions, 32); }, 1},
        {"FRONTEND /bin/true -x\nBACKEND /bin/true\n",
         [](const ParaParameters& p) {
             EXPECT_EQ(str(p.frontend), "/bin/true -x");
             EXPECT_EQ(str(p.backend), "/bin/true");
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The log is shared by all cases of the loop, so it is emptied first. The count below then
        // covers both the parsing and the update of this one case, as filled does both.
        mpLog->mWarnings.clear();
        const ParaParameters parameters = filled(substitute(c.lines));
        c.check(parameters);
        EXPECT_EQ(mpLog->mWarnings.size(), c.warnings);
        EXPECT_EQ(str(parameters.config_file), mConfigFile);
    }
}

TEST_F(ParaParametersTest, AbsentKeywordsKeepTheFields)
{
    // The fields are given values before the update, so that one reset for an absent keyword would
    // be noticed.
    ParaParameters parameters;
    parameters.bid = u"SAP___A0LOYW3V5N";
    parameters.sessions = 9;
    parameters.retries = 77;
    parameters.tcpwait = 5;
    parameters.buffsize = 1234;
    parameters.batch = 1;
    parameters.log_level = 3;
    parameters.buffcopy = u"PREVENT";
    const auto profile = profileOf("");
    updateParameters(*profile, parameters);
    EXPECT_EQ(parameters.sessions, 9);
    EXPECT_EQ(parameters.retries, 77);
    EXPECT_EQ(parameters.tcpwait, 5u);
    EXPECT_EQ(parameters.buffsize, 1234u);
    EXPECT_EQ(parameters.batch, 1);
    EXPECT_EQ(parameters.log_level, 3);
    EXPECT_EQ(str(parameters.buffcopy), "PREVENT");
    EXPECT_FALSE(parameters.sort_file_given);
    // Set through the profile's defaults.
    EXPECT_FALSE(parameters.timestamps);
    EXPECT_EQ(parameters.trace_flags, 0u);
    EXPECT_EQ(str(parameters.tracefile), "");
    EXPECT_EQ(str(parameters.frontend), "");
}

TEST_F(ParaParametersTest, BackupIdIsKeptOrMade)
{
    ParaParameters kept;
    kept.bid = u"ABCDEFA0LOYW3V5N";
    // The temporary profile lives until the end of the full expression, so the reference stays
    // valid throughout the call.
    updateParameters(*profileOf(""), kept);
    EXPECT_EQ(str(kept.bid), "ABCDEFA0LOYW3V5N");
    // The prefix comes from the profile even when the id is kept: the id here starts with ABCDEF,
    // and the prefix does not follow it.
    EXPECT_EQ(str(kept.bid_prefix), str(profileOf("")->getBackupIdPrefix()));

    ParaParameters made;
    updateParameters(*profileOf("BACKUPIDPREFIX ORA___\n"), made);
    EXPECT_EQ(str(made.bid_prefix), "ORA___");
    // The six characters of the prefix are followed by ten more. Only the first of these, an A, is
    // checked, since the rest is not known beforehand.
    ASSERT_EQ(made.bid.length(), 16u);
    EXPECT_EQ(str(made.bid).substr(0, 7), "ORA___A");
}

TEST_F(ParaParametersTest, TraceSettingsUseTheRecordsBackupId)
{
    struct Case {
        const char* lines;
        uint32_t flags;
    };
    // The last case names no trace file, and then neither flags nor a file name are expected in
    // the record.
    const std::vector<Case> cases = {
        {"TRACE YES\nTRACEFILE @DIR@/trace_%BID.trc\n", 0x4401},
        {"TRACE COMM_MAX 17\nTRACEFILE @DIR@/trace_%BID.trc\n", 0xC011},
        {"TRACE COMM\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const ParaParameters parameters = filled(substitute(c.lines));
        EXPECT_EQ(parameters.trace_flags, c.flags);
        // "%BID" must be replaced by the id preset in filled, which is why the expected name can
        // be written out in full.
        EXPECT_EQ(str(parameters.tracefile), c.flags == 0 ? "" : mDirectory + "/trace_SAP___A0LOYW3V5N.trc");
    }
}

TEST_F(ParaParametersTest, ServerEntryFilePerNode)
{
    // The directory has to be there before the file can be written into it.
    ASSERT_TRUE(makePrivateDirectory(cstr(mDirectory + "/NODE0000")));
    writeFile("NODE0000/init.vqm", "x");
    ParaParameters parameters;
    parameters.bid = u"SAP___A0LOYW3V5N";
    parameters.node = u"NODE0000";
    auto profile = std::make_unique<QEL_TrevleProfile>(QEL_TrevleProfile::FILE_MODE, QEL_CString("NODE0000"));
    // Parsed directly, since profileOf would add a CONFIG_FILE line of its own.
    parseText(*profile, "CONFIG_FILE " + mDirectory + "/%ORDEXNODE/init.vqm\n");
    updateParameters(*profile, parameters);
    EXPECT_EQ(str(parameters.config_file), mDirectory + "/NODE0000/init.vqm");

    ParaParameters other;
    other.bid = u"SAP___A0LOYW3V5N";
    other.node = u"NODE0001";
    // The profile still has NODE0000 while the record has NODE0001. The file exists only for
    // NODE0000, so the expected 8364 shows that "%ORDEXNODE" is replaced from the record and not
    // from the profile.
    auto missing = std::make_unique<QEL_TrevleProfile>(QEL_TrevleProfile::FILE_MODE, QEL_CString("NODE0000"));
    parseText(*missing, "CONFIG_FILE " + mDirectory + "/%ORDEXNODE/init.vqm\n");
    EXPECT_EQ(errorOf([&] { updateParameters(*missing, other); }), 8364);
}

TEST_F(ParaParametersTest, LogServerAndServerSections)
{
    // Only srv1 has an address, so the cases can tell a log server with a known address from one
    // without.
    const std::string sections = "SERVER srv1\nTCP_ADDRESS hosta\nSERVER srv2\n";
    struct Case {
        std::string lines;
        int32_t error;
        const char* server;
        int32_t level;
    };
    // A name given with its address is kept as typed, while a bare srv1 becomes SRV1@hosta and
    // srv2, having no address, just SRV2. The level is 1 for "detail", 3 for "error" and 2 when
    // left out. An address that does not fit the section gives 8365. Two sections of the same name
    // are refused with 1017 unless their addresses differ.
    const std::vector<Case> cases = {
        {"LOG_SERVER srv1@hosta detail\n" + sections, 0, "srv1@hosta", 1},
        {"LOG_SERVER srv1\n" + sections, 0, "SRV1@hosta", 2},
        {"LOG_SERVER srv2 error\n" + sections, 0, "SRV2", 3},
        {"LOG_SERVER srv1@hostb\n" + sections, 8365, "", 0},
        {"LOG_SERVER srv1 loud\n" + sections, 8327, "", 0},
        {"SERVER a\nSERVER a\n", 1017, "", 0},
        {"SERVER a\nTCP_ADDRESS h1\nSERVER a\nTCP_ADDRESS h2\n", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ParaParameters parameters;
        parameters.bid = u"SAP___A0LOYW3V5N";
        const auto profile = profileOf(c.lines);
        EXPECT_EQ(errorOf([&] { updateParameters(*profile, parameters); }), c.error);
        // The record is compared only after a successful update. An empty server in the table
        // means that no log server was given.
        if (c.error == 0) {
            EXPECT_EQ(parameters.log_server_given, *c.server != '\0');
            EXPECT_EQ(str(parameters.log_server), c.server);
            EXPECT_EQ(parameters.log_level, c.level);
        }
    }
}

TEST_F(ParaParametersTest, RefusedValuesReachTheCaller)
{
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"BATCH maybe\n", 8327},
        {"TIMESTAMPS later\n", 8327},
        {"BUFFCOPY other\n", 8327},
        {"TRACE NO COMM\n", 8362},
        {"TRACE COMMS\nTRACEFILE /tmp/t_%BID\n", 8363},
        {"SORT_FILE @DIR@/missing.lst\n", 8345},
        {"SEGMENTSIZE -1\n", 8352},
    };
    for (const auto& [lines, error] : cases) {
        SCOPED_TRACE(lines);
        ParaParameters parameters;
        parameters.bid = u"SAP___A0LOYW3V5N";
        // Built outside errorOf, so the lines must parse without an exception; the expected error
        // has to come from updateParameters.
        const auto profile = profileOf(substitute(lines));
        EXPECT_EQ(errorOf([&] { updateParameters(*profile, parameters); }), error);
    }
    // Without CONFIG_FILE a file-mode profile is refused.
    QEL_TrevleProfile bare(QEL_TrevleProfile::FILE_MODE, QEL_CString());
    ParaParameters parameters;
    // This profile was never parsed, so it has no CONFIG_FILE, unlike those from profileOf.
    EXPECT_EQ(errorOf([&] { updateParameters(bare, parameters); }), 8307);
}

TEST_F(ParaParametersTest, SegmentSize)
{
    struct Case {
        const char* line;
        uint64_t size;
        int32_t error;
    };
    // Without a unit the number counts gigabytes: 2 gives 2 * 2^30 = 2147483648. Units are
    // accepted in lower case too, and KB is refused. 16777216 TB is 2^24 * 2^40 = 2^64, just one
    // more than 64 bits can hold, while the last number is too large even before a unit is
    // applied.
    const std::vector<Case> cases = {
        {"SEGMENTSIZE 2\n", 2147483648ull, 0},
        {"SEGMENTSIZE 2 mb\n", 2097152ull, 0},
        {"SEGMENTSIZE 3 TB\n", 3298534883328ull, 0},
        {"SEGMENTSIZE 2 KB\n", 0, 8327},
        {"SEGMENTSIZE 1 GB 3\n", 0, 8368},
        {"SEGMENTSIZE two\n", 0, 8352},
        // A leading "-" would read as a huge size; a product beyond 64 bits
        // would convert out of range.
        {"SEGMENTSIZE -2\n", 0, 8352},
        {"SEGMENTSIZE 16777216 TB\n", 0, 8327},
        {"SEGMENTSIZE 99999999999999999999\n", 0, 8327},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto profile = profileOf(c.line);
        // The first call only finds out whether the value is refused; the size is fetched again
        // below when no error is expected.
        EXPECT_EQ(errorOf([&] { profile->getSegmentSize(); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(profile->getSegmentSize(), c.size);
        }
    }
}

TEST_F(ParaParametersTest, ReadFirstWord)
{
    // Blanks before the word are skipped, but the search stays on the first line: a line of spaces
    // gives an empty word although "next" follows. A carriage return ends a word just as a newline
    // does, and a word may also end with the file.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  first second\nthird\n", "first"},
        {"\tword\r\n", "word"},
        {"alone", "alone"},
        {"\n", ""},
        {"", ""},
        {"   \nnext\n", ""},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        const std::string path = writeFile("words.txt", content);
        EXPECT_EQ(str(readFirstWord(cstr(path))), expected);
    }
    // A missing file throws, which keeps it apart from an empty file, whose first word is simply
    // empty.
    EXPECT_THROW(readFirstWord(cstr(mDirectory + "/missing.txt")), QEL_Exception);
}

}  // namespace
