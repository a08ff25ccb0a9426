/*
 * Pins down the byte layout of the object information stored with a stub, in both directions.
 * Blocks of versions 30 to 33 are written out as hex text, turned into bytes and read, and each
 * must come out as the same current block; in return, a filled record must compose to exactly the
 * version 33 bytes. The record holds the file attributes twice, once inside the block and once
 * beside it, and the tests check that reading and composing leave the two in agreement. The
 * remaining tests cover the reset state, the trace text and the refusal of other versions.
 */
#include "common/storage/vornobjectinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "library/base/qel-instantiationexception.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

using zarntest::str;

namespace {

// Two digits make one byte, so "1f00" gives 0x1f and 0x00. A single digit left at the end is
// ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::vector<uint8_t> bytes(const std::string& hex)
{
    std::vector<uint8_t> result;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        result.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return result;
}

// The reverse of bytes(): memory order, high half of each byte first, in lower case because the
// results are compared as text. On a little-endian machine a 32-bit 33 becomes "21000000". Padding
// inside a structure is included, so it has to be zero as well.
std::string hex(const void* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<const uint8_t*>(p)[i];
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// A stub's block as the layout of version 33 gives it, written independently
// of the structures: attributes mode 0100644, uid 1000, gid 100, three times,
// device 7, size 123456789012, data offset 4096, read to the end, device
// 'O' / '|'; mux index 3, compression 1, block sizes 65536, 4 files
// multiplexed, header version 0 and length 20, file number 2.
const char kVersion33[] =
    "2100000000000000a481000000000000e8030000000000006400000000000000"
    "00f153650000000001f153650000000002f15365000000000700000000000000"
    "141a99be1c0000000010000000000000014f7c00000000000000000003000000"
    "0100000000000100000001000400000000000000140000000200000000000000";
// Versions 30 and 31: 32-bit attributes (mode -1), fl_pad, size 12.5 and a
// reserved word that are all dropped.
const char kVersion30[] =
    "1e00000000000000ffffffffe80300006400000000f1536501f1536502f15365"
    "0700000000000000141a99be1c000000efbeadde000000000000000000002940"
    "aaaaaaaaaaaaaaaa000000000300000001000000000001000000010004000000"
    "00000000140000000200000000000000";
// Differs from kVersion30 in its first byte only, so both versions must give the same result.
const char kVersion31[] =
    "1f00000000000000ffffffffe80300006400000000f1536501f1536502f15365"
    "0700000000000000141a99be1c000000efbeadde000000000000000000002940"
    "aaaaaaaaaaaaaaaa000000000300000001000000000001000000010004000000"
    "00000000140000000200000000000000";
// Has the wide attributes of version 33 but still the pad, size and reserved word of the older
// layouts. The mode therefore survives, while data offset and device type have no source and read
// as 0.
const char kVersion32[] =
    "2000000000000000a481000000000000e8030000000000006400000000000000"
    "00f153650000000001f153650000000002f15365000000000700000000000000"
    "141a99be1c000000efbeadde000000000000000000002940aaaaaaaaaaaaaaaa"
    "0000000003000000010000000000010000000100040000000000000014000000"
    "0200000000000000";

// Holds only what depends on the stored version; the values common to all four blocks are checked
// directly in the test.
struct ReadCase {
    const char* name;
    const char* stored;
    // The 32-bit mode of -1 in versions 30 and 31 is widened with its sign, so all 64 bits are
    // set. 0x81A4 is octal 0100644.
    uint64_t mode;
    int64_t dataOffset;
    uint8_t devType;
    uint8_t devSubType;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadObjInfoTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadObjInfoTest, ConvertsEveryVersionIntoTheCurrentBlock)
{
    const ReadCase& c = GetParam();
    std::vector<uint8_t> stored = bytes(c.stored);
    // The stored blocks differ in length, and the reader is handed the whole field, so the rest is
    // filled with zeros.
    stored.resize(1536, 0);  // the object-info field of a response
    const VornObjectInfo result = readObjInfo(stored.data());
    const ObjInfo& info = result.info;
    const FileAttributes& a = info.fileAttributes;
    EXPECT_EQ(info.version, 33);
    EXPECT_EQ(a.fl_mode, c.mode);
    EXPECT_EQ(a.fl_uid, 1000u);
    EXPECT_EQ(a.fl_gid, 100u);
    EXPECT_EQ(a.fl_mtime, 1700000000);
    EXPECT_EQ(a.fl_ctime, 1700000001);
    EXPECT_EQ(a.fl_atime, 1700000002);
    // The blocks hold device 7, yet reading gives 0. Composing, by contrast, writes the device it
    // finds in the record.
    EXPECT_EQ(a.fl_dev, 0u) << "never taken over";
    EXPECT_EQ(a.fl_size, 123456789012);
    EXPECT_EQ(a.dataOffset, c.dataOffset);
    EXPECT_EQ(a.readToEOS, 1);
    EXPECT_EQ(a.devType, c.devType);
    EXPECT_EQ(a.devSubType, c.devSubType);
    EXPECT_EQ(info.store_type, 0);
    EXPECT_EQ(info.imuxIndex, 3);
    EXPECT_EQ(info.iRlCompression, 1);
    EXPECT_EQ(info.iBlockSizeDisk, 65536);
    EXPECT_EQ(info.iBlockSizeBrevik, 65536);
    EXPECT_EQ(info.iNumMultiplex, 4);
    EXPECT_EQ(info.iHeaderVersion, 0);
    EXPECT_EQ(info.iHeaderLength, 20);
    EXPECT_EQ(info.iFileNum, 2);
    // Compares the raw bytes, so a field added to the attributes later is covered without a change
    // here.
    EXPECT_EQ(std::memcmp(&result.mFileAttributes, &a, sizeof a), 0) << "both copies agree";
}

INSTANTIATE_TEST_SUITE_P(Versions, ReadObjInfoTest,
                         ::testing::Values(ReadCase{"v30", kVersion30, ~uint64_t(0), 0, 0, 0},
                                           ReadCase{"v31", kVersion31, ~uint64_t(0), 0, 0, 0},
                                           ReadCase{"v32", kVersion32, 0x81A4, 0, 0, 0},
                                           ReadCase{"v33", kVersion33, 0x81A4, 4096, 'O', '|'}),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// What is stored with a stub: the version-33 bytes, with the attributes of
// the separately kept copy.
TEST(ComposeStoredObjInfo, WritesTheVersion33LayoutFromTheAttributeCopy)
{
    // Only the separate attribute copy is filled, not the one inside the block. Version, readToEOS
    // and header length are not set either, so their expected 33, 1 and 20 must come from the
    // record's initial state.
    VornObjectInfo record;
    FileAttributes& a = record.mFileAttributes;
    a.fl_mode = 0x81A4;
    a.fl_uid = 1000;
    a.fl_gid = 100;
    a.fl_mtime = 1700000000;
    a.fl_ctime = 1700000001;
    a.fl_atime = 1700000002;
    a.fl_dev = 7;
    a.fl_size = 123456789012;
    a.dataOffset = 4096;
    a.devType = 'O';
    a.devSubType = '|';
    record.info.imuxIndex = 3;
    record.info.iRlCompression = 1;
    record.info.iBlockSizeDisk = 65536;
    record.info.iBlockSizeBrevik = 65536;
    record.info.iNumMultiplex = 4;
    record.info.iFileNum = 2;
    // Composing also changes the record: the attribute copy is written into its own block before
    // the result is returned, as the last check shows.
    const ObjInfo stored = composeStoredObjInfo(record);
    EXPECT_EQ(hex(&stored, sizeof stored), std::string(kVersion33));
    EXPECT_EQ(record.info.fileAttributes.fl_size, 123456789012) << "the record's own block took the copy";
}

TEST(VornObjectInfo, InitialStateAndItsBytes)
{
    VornObjectInfo record;
    // Put in so that reset() has something to clear; a 5 left behind would show in the bytes
    // below.
    record.mFileAttributes.fl_size = 5;
    record.reset();
    const ObjInfo stored = composeStoredObjInfo(record);
    EXPECT_EQ(hex(&stored, sizeof stored),
              "2100000000000000000000000000000000000000000000000000000000000000"
              "0000000000000000000000000000000000000000000000000000000000000000"
              "0000000000000000000000000000000001000000000000000000000000000000"
              "0000000000000000000000000100000000000000140000000000000000000000");
}

TEST(ObjInfoText, TraceFormOfTheCurrentBlock)
{
    std::vector<uint8_t> stored = bytes(kVersion33);
    ObjInfo info;
    // Copied directly instead of read through readObjInfo, which would turn the device into 0; the
    // text is to show the 7 as stored.
    std::memcpy(&info, stored.data(), sizeof info);
    std::ostringstream text;
    text << info;
    // The text is compared exactly, down to the closing ", ] " and the final blank. The size
    // prints as a floating-point number with six digits, and readToEOS as the character with code
    // 1, not as a digit.
    EXPECT_EQ(text.str(), std::string("ObjInfo[version=33, FileAttributes[fl_mode=33188, fl_uid=1000, fl_gid=100, "
                                      "fl_mtime=1700000000, fl_ctime=1700000001, fl_atime=1700000002, fl_dev=7, "
                                      "fl_size=1.23457e+11, dataOffset=4096, readToEOS=\x01, devType=O, "
                                      "devSubType=|, ] , store_type=0, imuxIndex=3, iRlCompression=1, "
                                      "iBlockSizeDisk=65536, iBlockSizeBrevik=65536, iNumMultiplex=4, "
                                      "iHeaderVersion=0, iHeaderLength=20, iFileNum=2] "));
    std::vector<uint8_t> old = bytes(kVersion32);
    ObjInfo32 info32;
    // The older structure is printed as it stands, so its text shows the pad and the size of 12.5
    // that conversion drops.
    std::memcpy(&info32, old.data(), sizeof info32);
    std::ostringstream oldText;
    oldText << info32;
    EXPECT_NE(oldText.str().find("fl_size=1.23457e+11, fl_pad=3735928559, size=12.5, ] , store_type=0"),
              std::string::npos)
        << oldText.str();
}

class UnknownVersionTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(UnknownVersionTest, RaisesVQM9205E)
{
    // Opened first because the message text checked below comes from the catalogue.
    cattest::openCatalogue();
    std::vector<uint8_t> stored(1536, 0);
    const int32_t version = GetParam();
    // The version stands at the very start of the block, and the zeros behind it play no part: the
    // version alone must lead to the refusal.
    std::memcpy(stored.data(), &version, sizeof version);
    try {
        readObjInfo(stored.data());
        FAIL() << "nothing thrown";
    } catch (const QEL_InstantiationException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9205);
        EXPECT_NE(str(e.getMessage().getText()).find("objInf=" + std::to_string(version)), std::string::npos)
            << str(e.getMessage().getText());
    }
}

// 29 and 34 lie just outside the accepted range of 30 to 33, 0 is what a field of zeros gives, and
// -33 shows that the sign is not ignored.
INSTANTIATE_TEST_SUITE_P(Versions, UnknownVersionTest, ::testing::Values(29, 34, 0, -33));

}  // namespace
