// The texts of a file entry in the end-of-run report, the path a restored
// file goes to, and what a stored object's key tells about it.

#include "tests/dravik/planner/planner-test-support.h"

#include <cmath>

using namespace plannertest;

namespace {

Fileinfo timed(int64_t size, int64_t start, int64_t end)
{
    Fileinfo entry(QEL_CString("/d/f"));
    entry.size = size;
    entry.startTime = start;
    entry.endTime = end;
    return entry;
}

// The unit follows the magnitude and not the sign, so -10000 is shown in KB just like 10000. Bytes
// are padded to four places, while the larger units carry three decimals and no padding.
TEST(FileTextsTest, SizeText)
{
    struct Case {
        int64_t size;
        const char* text;
    };
    // The sizes sit on both sides of each change of unit. 9999 is still bytes and 10000 / 1024
    // gives 9.766 KB; 10000000 / 1048576 gives 9.537 MB; 2147483648 is still 2048.000 MB, and one
    // byte more turns to GB.
    for (const Case& c : std::vector<Case>{{0, "   0 Bytes"},
                                           {17, "  17 Bytes"},
                                           {9999, "9999 Bytes"},
                                           {10000, "9.766 KB"},
                                           {9999999, "9765.624 KB"},
                                           {10000000, "9.537 MB"},
                                           {2147483648, "2048.000 MB"},
                                           {2147483649, "2.000 GB"},
                                           {-10000, "-9.766 KB"}}) {
        EXPECT_EQ(str(timed(c.size, 0, 0).getSizeText()), c.text) << c.size;
    }
}

TEST(FileTextsTest, DurationAndRate)
{
    struct Case {
        const char* label;
        int64_t size;
        int64_t elapsed;
        const char* text;
        double rate;
    };
    constexpr int64_t kGiB = int64_t(1) << 30;
    // The rate is in GiB per hour. An elapsed time of 0 is taken as 0.9 seconds for the rate
    // alone, so 1 GiB gives 3600 / 0.9 = 4000, while the seconds and the text stay at zero. 3725
    // seconds are 3600 + 2 * 60 + 5. The hours are not cut to two digits: 360000 seconds give 100
    // h.
    for (const Case& c : std::vector<Case>{{"SameSecondCountsAsNineTenths", kGiB, 0, "00 h 00 min 00 sec", 4000.0},
                                           {"HourMinutesSeconds", kGiB, 3725, "01 h 02 min 05 sec", 3600.0 / 3725},
                                           {"MoreThan99Hours", 0, 360000, "100 h 00 min 00 sec", 0.0},
                                           {"OneGiBPerHour", kGiB, 3600, "01 h 00 min 00 sec", 1.0}}) {
        // A start other than 0 makes sure that the elapsed time is the difference and not the end
        // time itself.
        const Fileinfo entry = timed(c.size, 1000, 1000 + c.elapsed);
        EXPECT_EQ(entry.getElapsedSeconds(), c.elapsed) << c.label;
        EXPECT_EQ(str(entry.getElapsedText()), c.text) << c.label;
        EXPECT_NEAR(entry.getDataRate(), c.rate, 1e-9) << c.label;
    }
}

class TargetPathTest : public PlannerTest {};

TEST_F(TargetPathTest, Cases)
{
    // The directory has to exist before the cases run, because the target path depends on what is
    // found on disk. The parent of "new/f2" is left out on purpose.
    std::filesystem::create_directories(path("into"));
    writeFile("plain", "x");
    struct Case {
        const char* label;
        std::string name;
        std::string target;
        std::string expected;
    };
    // A target that is an existing directory gets the file's own name appended, so "/d/f.dbf"
    // becomes "into/f.dbf". A target that is missing or is a plain file is taken whole as the path
    // of the restored file.
    for (const Case& c : std::vector<Case>{{"NoTarget", "/d/f.dbf", "", "/d/f.dbf"},
                                           {"ExistingDirectory", "/d/f.dbf", path("into"), path("into") + "/f.dbf"},
                                           {"MissingTarget", "/d/f.dbf", path("new/f2"), path("new/f2")},
                                           {"TargetIsAFile", "/d/f.dbf", path("plain"), path("plain")}}) {
        Fileinfo entry(QEL_CString(c.name.c_str()));
        entry.target = QEL_WString(c.target.c_str());
        EXPECT_EQ(str(entry.getTargetPath()), c.expected) << c.label;
    }
}

// Keys read their server description through the class registry, which
// the daemon fills at start.
class MuxKeyTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        QEL_Serializable::registerClass(new QEL_ServerInfo());
    }
};

TEST_F(MuxKeyTest, GivesServerCopyAndSequence)
{
    struct Case {
        const char* label;
        const char* key;
        const char* server;
        int32_t copy;
        int32_t sequence;  // the key's sequence number: the server number behind ":"
    };
    // The digits behind ":" give the sequence, with "0001" read as 1 and "5002" as 2. The last
    // group, 00003 or 00017, is expected in none of the fields. Without a "2.COPY" part the copy
    // is 0.
    for (const Case& c : std::vector<Case>{
             {"FirstCopy", "SAP___2401011200_SRV1@host#desc:0001 00003", "SRV1", 0, 1},
             {"SecondCopy", "SAP___2401011200_SRV2@host#desc:5002 2.COPY 00017", "SRV2", 2, 2},
         }) {
        Fileinfo entry;
        entry.setMuxKey(QEL_WString(c.key));
        EXPECT_EQ(str(entry.server), c.server) << c.label;
        EXPECT_EQ(entry.copy, c.copy) << c.label;
        // The sequence number of the key ends up in the field stream.
        EXPECT_EQ(entry.stream, c.sequence) << c.label;
    }
}

TEST_F(MuxKeyTest, MalformedTextRaisesTheKeysError)
{
    Fileinfo entry;
    // The text starts like a good key but has no "@", "#" or ":" to split it at.
    EXPECT_EQ(raisedNumber([&] { entry.setMuxKey(QEL_WString("SAP___2401011200 no separators")); }), 9211);
}

}  // namespace
