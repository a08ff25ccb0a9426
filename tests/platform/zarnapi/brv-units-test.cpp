// The store's building blocks: patterns, password hashes, option files,
// fault specifications, server settings and dates.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/zarnapi/brv-date.h"
#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brv-faulttable.h"
#include "platform/zarnapi/brv-optionfile.h"
#include "platform/zarnapi/brv-passwordhash.h"
#include "platform/zarnapi/brv-pattern.h"
#include "platform/zarnapi/brv-serverconfig.h"
#include "platform/zarnapi/brvapi.h"

namespace {
// Checks the small parts the store is built from, each on its own and mostly without files: a
// table or a few literal values go into a parser, matcher, hash or date function, and the result
// is compared with what is written beside them. Tables are walked by a plain loop or by a
// parameterised test, whose cases are then named in the test output. Where a value can be written
// out again, as with server settings and dates, the tests read it back and compare. The pipe test
// needs a second thread, and the last tests count conversions instead of comparing values.
struct PatternCase {
    const char* pattern;
    const char* text;
    bool match;
};

// The whole text has to match, '*' stands for any run of bytes including none, and everything else
// stands for itself. In "a*b*c" against "axxbyyc" the stars take "xx" and "yy". "*SUF" against
// "xSUFxSUF" needs a matcher that goes on after the first "SUF", since only the second one ends
// the text.
const PatternCase kPatterns[] = {
    {"*", "", true},
    {"*", "anything", true},
    {"", "", true},
    {"", "a", false},
    {"abc", "abc", true},
    {"abc", "abcd", false},
    {"abc", "ABC", false},  // no case folding
    {"a*c", "ac", true},
    {"a*c", "abbbc", true},
    {"a*c", "abcd", false},
    {"*c", "abcabc", true},
    {"a*b*c", "axxbyyc", true},
    {"a*b*c", "axxcyyb", false},
    {"\\\\.\\*", "\\\\.\\", true},  // the device prefix query of the system
    {"\\\\.\\*", "\\\\.\\X:\\dir", true},
    {"\\\\.\\*", "\\\\X\\", false},
    {"?", "a", false},  // '?' is literal
    {"?", "?", true},
    {"[ab]", "a", false},  // no classes
    {"[ab]", "[ab]", true},
    {"a.c", "abc", false},  // '.' is literal
    {"**", "x", true},
    {"*a*", "bbb", false},
    {"PRE*", "PRE", true},
    {"*SUF", "xSUFxSUF", true},
    {"*SUF", "xSUFx", false},
};

TEST(BrvPattern, MatchesByTheRuleOfQueries)
{
    for (const PatternCase& c : kPatterns)
        EXPECT_EQ(BRV_Pattern::match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
}

TEST(BrvPattern, MatchesBytesAboveSeventyFPlainly)
{
    // Where char is signed, 0xff and 0x80 are negative, so a comparison or table index that relies
    // on the sign would go wrong on them.
    std::string text = "\xff\x80\x01";
    EXPECT_TRUE(BRV_Pattern::match("\xff*", text));
    EXPECT_FALSE(BRV_Pattern::match("\xfe*", text));
}

// The prefix ends before the first '*'. The upper bound is the least text above all that start
// with the prefix: the last byte is raised by one, so "ab" gives "ac". A final 0xff cannot be
// raised; it is dropped and the byte before it raised, so "a\xff" gives "b". If no byte can be
// raised, the result is empty, and a caller has to read that as no upper bound.
TEST(BrvPattern, PrefixBoundsCoverExactlyThePrefixedTexts)
{
    EXPECT_EQ(BRV_Pattern::literalPrefix("ab*cd"), "ab");
    EXPECT_EQ(BRV_Pattern::literalPrefix("abc"), "abc");
    EXPECT_EQ(BRV_Pattern::prefixUpperBound("ab"), "ac");
    EXPECT_EQ(BRV_Pattern::prefixUpperBound("a\xff"), "b");
    EXPECT_EQ(BRV_Pattern::prefixUpperBound("\xff\xff"), "");
    EXPECT_EQ(BRV_Pattern::prefixUpperBound(""), "");
}

TEST(BrvPasswordHash, VerifiesOnlyTheSamePasswordAndKeepsNoClearText)
{
    BRV_PasswordHash h = BRV_PasswordHash::make("s3cret", 1000);
    EXPECT_TRUE(h.verify("s3cret"));
    // A trailing space counts: passwords are compared as they are, without trimming.
    EXPECT_FALSE(h.verify("s3cret "));
    EXPECT_FALSE(h.verify("S3cret"));
    EXPECT_FALSE(h.verify(""));
    EXPECT_EQ(h.salt().size(), BRV_PasswordHash::kSaltLength);
    EXPECT_EQ(h.hash().size(), BRV_PasswordHash::kHashLength);
    EXPECT_EQ(h.hash().find("s3cret"), std::string::npos);
    // The same password again: a new salt for each make means that equal passwords do not show as
    // equal stored hashes.
    BRV_PasswordHash again = BRV_PasswordHash::make("s3cret", 1000);
    EXPECT_NE(again.salt(), h.salt());
    EXPECT_NE(again.hash(), h.hash());
    // Salt, hash and iteration count are all that has to be stored to verify a password later.
    BRV_PasswordHash reread(h.salt(), h.hash(), h.iterations());
    EXPECT_TRUE(reread.verify("s3cret"));
    // The count takes part in the derivation, so a stored hash is of no use with any other count.
    BRV_PasswordHash otherCount(h.salt(), h.hash(), h.iterations() + 1);
    EXPECT_FALSE(otherCount.verify("s3cret"));
}

// The stored value is one 32-byte block of PBKDF2-HMAC-SHA256: the store's
// own loop must give what the library's PKCS5_PBKDF2_HMAC gives (and what
// RFC 7914 lists), or every stored node password stops matching.
struct DerivationCase {
    const char* name;
    std::string password;
    std::string salt;
    uint32_t iterations;
    const char* expectedHex;  // empty: the library's value
};

void PrintTo(const DerivationCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes two digits at a time: "55ac" gives the bytes 0x55 and 0xac. A single digit left at the end
// is dropped, and a pair that does not start as a hex number makes std::stoi throw.
std::string fromHex(const char* hex)
{
    std::string bytes;
    // The first test has to come first: at the end of the text, hex[i + 1] would lie beyond the
    // terminator.
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string libraryDerivation(const DerivationCase& c)
{
    unsigned char out[BRV_PasswordHash::kHashLength];
    // OpenSSL returns 1 on success. The size of the output array is the key length asked for.
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()),
                                reinterpret_cast<const unsigned char*>(c.salt.data()), static_cast<int>(c.salt.size()),
                                static_cast<int>(c.iterations), EVP_sha256(), sizeof out, out),
              1);
    // Built with its length, because a derived key may contain zero bytes.
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

class BrvPasswordDerivation : public ::testing::TestWithParam<DerivationCase> {};

TEST_P(BrvPasswordDerivation, IsTheLibrarysPbkdf2HmacSha256)
{
    const DerivationCase& c = GetParam();
    const std::string expected = *c.expectedHex != '\0' ? fromHex(c.expectedHex) : libraryDerivation(c);
    ASSERT_EQ(expected.size(), BRV_PasswordHash::kHashLength);
    // For a case with listed digits this holds the library to the list; for the others expected is
    // already the library's value.
    EXPECT_EQ(expected, libraryDerivation(c));
    EXPECT_TRUE(BRV_PasswordHash(c.salt, expected, c.iterations).verify(c.password));
    EXPECT_FALSE(BRV_PasswordHash(c.salt, expected, c.iterations).verify(c.password + "x"));
    // One iteration less must fail too. It is left out for a count of 1, which would become 0.
    if (c.iterations > 1) {
        EXPECT_FALSE(BRV_PasswordHash(c.salt, expected, c.iterations - 1).verify(c.password));
    }
}

// SHA-256 works on blocks of 64 bytes, and HMAC takes a key of up to that size as it is but hashes
// a longer one first; passwords of 64 and 65 bytes stand on both sides of that limit, and the salt
// of 200 bytes runs over several blocks. The strings with a zero byte are given their length, as
// they would otherwise end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Vectors, BrvPasswordDerivation,
    ::testing::Values(DerivationCase{"Rfc7914OneIteration", "passwd", "salt", 1,
                                     "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
                      DerivationCase{"Rfc7914EightyThousand", "Password", "NaCl", 80000,
                                     "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"},
                      DerivationCase{"TwoIterations", "s3cret", std::string(16, '\x5a'), 2, ""},
                      DerivationCase{"EmptyPassword", "", "0123456789abcdef", 1000, ""},
                      DerivationCase{"PasswordOfOneBlock", std::string(64, 'k'), "0123456789abcdef", 1000, ""},
                      DerivationCase{"PasswordLongerThanABlockIsHashedFirst", std::string(65, 'k'), "0123456789abcdef",
                                     1000, ""},
                      DerivationCase{"BytesOfEveryValue", std::string("\x00\xff\x80 a\x7f", 6),
                                     std::string("\x00\x01\xfe", 3), 1000, ""},
                      DerivationCase{"LongSaltCrossesABlock", "pw", std::string(200, 's'), 1000, ""}),
    [](const ::testing::TestParamInfo<DerivationCase>& info) { return std::string(info.param.name); });

struct OptionCase {
    const char* text;
    int16_t rc;
};

// A file needs both SERVERNAME and an absolute STOREROOT. Keys may be in either case, spaces
// around values are dropped, and lines that start with '*' are comments. An unknown key such as
// NODEX, a PASSWORD line or a chunk size that is no number refuses the whole file. The calls of a
// FAULT line count from 1 and a range must not run backwards, so 0 and 3-2 are refused.
const OptionCase kOptionFiles[] = {
    {"SERVERNAME S\nSTOREROOT /r\n", BRV_RC_OK},
    {"servername S\n  storeroot   /r  \n* comment\n\n", BRV_RC_OK},
    {"SERVERNAME S\n", BRV_RC_SERVER_NOT_FOUND},
    {"STOREROOT /r\n", BRV_RC_SERVER_NOT_FOUND},
    {"SERVERNAME S\nSTOREROOT relative\n", BRV_RC_SERVER_NOT_FOUND},
    {"SERVERNAME S\nSTOREROOT /r\nNODENAME N\nNODEX Y\n", BRV_RC_SERVER_NOT_FOUND},
    {"SERVERNAME S\nSTOREROOT /r\nPASSWORD x\n", BRV_RC_SERVER_NOT_FOUND},
    {"SERVERNAME S\nSTOREROOT /r\nSENDCHUNK many\n", BRV_RC_SERVER_NOT_FOUND},
    {"SERVERNAME S\nSTOREROOT /r\nFAULT brvGetData 1 3014\n", BRV_RC_OK},
    {"SERVERNAME S\nSTOREROOT /r\nFAULT brvGetData 0 3014\n", BRV_RC_SERVER_NOT_FOUND},
    {"SERVERNAME S\nSTOREROOT /r\nFAULT brvGetData 3-2 3014\n", BRV_RC_SERVER_NOT_FOUND},
    {"SERVERNAME S\nSTOREROOT /r\nCOMMMETHOD TCPIP\nPASSWORDACCESS prompt\n", BRV_RC_OK},
};

TEST(BrvOptionFile, AcceptsAndRefusesFiles)
{
    for (const OptionCase& c : kOptionFiles) {
        BRV_OptionFile f;
        std::string error;
        EXPECT_EQ(f.parse(c.text, error), c.rc) << c.text << " " << error;
    }
}

TEST(BrvOptionFile, ReadsEveryKey)
{
    BRV_OptionFile f;
    std::string error;
    // A FAULT line holds the function, one call or a range of calls, the return code and, if
    // wanted, a reason.
    ASSERT_EQ(f.parse("SERVERNAME srv1\nSTOREROOT /x/y\nNODENAME node1\nTCPSERVERADDRESS h.example\nTCPPORT 1234\n"
                      "SENDCHUNK 100\nGETCHUNK 7\nFAULT brvInitEx 1-3 2070\nFAULT brvEndTxn 2 2302 157\n",
                      error),
              BRV_RC_OK)
        << error;
    EXPECT_EQ(f.serverName, "srv1");
    EXPECT_EQ(f.storeRoot, "/x/y");
    EXPECT_EQ(f.nodeName, "node1");
    EXPECT_EQ(f.tcpServerAddress, "h.example");
    EXPECT_EQ(f.tcpPort, 1234);
    EXPECT_EQ(f.sendChunk, 100u);
    EXPECT_EQ(f.getChunk, 7u);
    ASSERT_EQ(f.faults.size(), 2u);
    EXPECT_EQ(f.faults[0].function, "brvInitEx");
    // "1-3" is split into the first and the last call, both included.
    EXPECT_EQ(f.faults[0].first, 1u);
    EXPECT_EQ(f.faults[0].last, 3u);
    EXPECT_EQ(f.faults[0].rc, 2070);
    EXPECT_EQ(f.faults[1].reason, 157);
}

TEST(BrvFaultTable, CountsCallsPerFunctionAndAnswersTheirRange)
{
    BRV_FaultTable t;
    std::vector<BRV_FaultTable::Fault> faults;
    // Entries are separated by commas and their fields by colons: function, call or range, return
    // code and an optional reason.
    ASSERT_TRUE(BRV_FaultTable::parseEnvironment("brvGetData:2-3:3014,brvEndTxn:1:2302:157", faults));
    t.add("env", faults);
    t.add("env", faults);  // a source counts once
    // Each hit counts as a call, so the order of these lines matters. Call 1 lies before the range
    // 2-3, calls 2 and 3 answer 3014, and call 4 is past it.
    EXPECT_FALSE(t.hit("brvGetData"));
    EXPECT_EQ(t.hit("brvGetData")->rc, 3014);
    EXPECT_EQ(t.hit("brvGetData")->rc, 3014);
    EXPECT_FALSE(t.hit("brvGetData"));
    auto f = t.hit("brvEndTxn");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->reason, 157);
    EXPECT_FALSE(t.hit("brvSendData"));
    t.reset();
    // After a mere restart of the counts this would be call 1 again and would answer 2302. No
    // answer shows that the reset drops the faults as well.
    EXPECT_FALSE(t.hit("brvEndTxn"));
}

TEST(BrvFaultTable, RefusesMalformedEnvironment)
{
    // In order: no call and no code, a call that is no number, no code, a code too large for a
    // signed 16-bit return code, and an empty function name.
    const char* bad[] = {"brvGetData", "brvGetData:x:1", "brvGetData:1", "brvGetData:1:99999", ":1:2"};
    for (const char* b : bad) {
        std::vector<BRV_FaultTable::Fault> faults;
        EXPECT_FALSE(BRV_FaultTable::parseEnvironment(b, faults)) << b;
    }
}

// Writes a configuration as text, reads that into a second object and writes it again. Equal texts
// cover every setting that toText writes, without naming each one.
TEST(BrvServerConfig, WritesWhatItReads)
{
    BRV_ServerConfig c;
    c.serverName = "ABC";
    c.capacity = 12345;
    c.fsync = false;
    c.classes.push_back({"MONTH", true, 31});
    c.classes.push_back({"NONE", false, -1});
    c.policyDate = brvDate{2023, 4, 5, 6, 7, 8};
    BRV_ServerConfig d;
    std::string error;
    ASSERT_TRUE(d.parse(c.toText(), error)) << error;
    EXPECT_EQ(d.toText(), c.toText());
    ASSERT_NE(d.findClass("MONTH"), nullptr);
    EXPECT_EQ(d.findClass("MONTH")->retverDays, 31);
    EXPECT_FALSE(d.findClass("NONE")->archive);
    EXPECT_EQ(d.findClass("month"), nullptr);  // class names are exact
}

TEST(BrvServerConfig, RefusesBadLines)
{
    // In order: a negative number, a switch that is neither yes nor no, a class without its
    // retention, a retention that is no number, one class given twice, an unknown key, and a
    // domain of 34 characters.
    const char* bad[] = {"MAXOBJPERTXN -1\n",
                         "FSYNC maybe\n",
                         "MC A ARCHIVE yes\n",
                         "MC A ARCHIVE yes RETVER x\n",
                         "MC A ARCHIVE yes RETVER 1\nMC A ARCHIVE no RETVER 2\n",
                         "UNKNOWNKEY 1\n",
                         "DOMAIN ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567\n"};
    for (const char* b : bad) {
        BRV_ServerConfig c;
        std::string error;
        EXPECT_FALSE(c.parse(b, error)) << b;
    }
}

// The write of two parts, larger than the pipe holds, reaches the reader
// whole and in order; an empty part is passed over.
TEST(BrvFile, TwoPartsReachAPipeWholeAndInOrder)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    // 10,000 and 7,000 bytes against a pipe asked to hold 4,096, so the data cannot go out in one
    // piece and the writer has to go on from where it was stopped, also across the border of the
    // two parts.
    std::string first(10000, '\0');
    std::string second(7000, '\0');
    // Lower-case letters in the first part and capitals in the second, in cycles of 26, so lost,
    // doubled or swapped bytes show in the comparison.
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>('a' + i % 26);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<char>('A' + i % 26);
    std::string received;
    // Reads while the main thread writes; without a reader the first write would block for good
    // once the pipe is full.
    std::thread reader([&] {
        char buffer[1000];
        ssize_t n;
        // Ends when read returns 0, which happens only once the write end is closed. So the close
        // has to come before the join, or both threads would wait.
        while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<size_t>(n));
    });
    EXPECT_TRUE(BRV_File::writeAll(ends[1], first.data(), first.size(), second.data(), second.size()));
    // A first part of length 0 must neither end the call early nor count as a failure: the five
    // bytes of the second still follow.
    EXPECT_TRUE(BRV_File::writeAll(ends[1], first.data(), 0, second.data(), 5));
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received, first + second + second.substr(0, 5));
}

TEST(BrvDate, OrdersFieldByFieldAndAddsDays)
{
    brvDate a{2024, 12, 31, 23, 59, 59};
    brvDate b{2025, 1, 1, 0, 0, 0};
    // The year decides although every later field of the first date is larger.
    EXPECT_LT(BRV_Date::compare(a, b), 0);
    EXPECT_EQ(BRV_Date::compare(BRV_Date::unpack(BRV_Date::pack(a)), a), 0);
    // One day after 31 December has to carry into the month and the year.
    brvDate c = BRV_Date::plusDays(a, 1);
    EXPECT_EQ(c.year, 2025);
    EXPECT_EQ(c.month, 1);
    EXPECT_EQ(c.day, 1);
    EXPECT_EQ(BRV_Date::plusDays(BRV_Date::unlimited(), 5).year, BRV_YEAR_UNLIMITED);
    // Only the year is set and the other fields are zero. As the fields are compared in order, the
    // unlimited date may have nothing above zero after its year.
    brvDate upper{};
    upper.year = BRV_YEAR_UNLIMITED;
    EXPECT_LE(BRV_Date::compare(BRV_Date::unlimited(), upper), 0);  // "unlimited" meets an upper bound of 65535
    brvDate parsed;
    ASSERT_TRUE(BRV_Date::parse(BRV_Date::text(a), parsed));
    EXPECT_EQ(BRV_Date::compare(parsed, a), 0);
}
// Each object sent takes its insertion date from the clock and its expiry
// from its class's retention: conversions to local time are done once for
// the objects that share them, not per object.
struct DateConversionCase {
    const char* name;
    // A plain function pointer, so the lambdas of the cases can capture nothing and get all that
    // varies from i.
    void (*step)(int i);  // the dates of the i-th object
    uint64_t most;        // conversions allowed for 1,000 objects
};

void PrintTo(const DateConversionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrvDateConversions : public ::testing::TestWithParam<DateConversionCase> {};

TEST_P(BrvDateConversions, AreFewerThanTheObjects)
{
    const DateConversionCase& c = GetParam();
    // The counter runs on from whatever was converted before, so only its growth during the loop
    // is judged.
    const uint64_t before = BRV_Date::conversions();
    for (int i = 0; i < 1000; ++i)
        c.step(i);
    // A second may turn during the loop.
    EXPECT_LE(BRV_Date::conversions() - before, c.most);
}

// Thirty days on is 29 April, two days on is 1 April. Summer time starts on this day in the
// European Union, so where local time follows that rule, the days added cross a clock change.
const brvDate kInserted{2025, 3, 30, 1, 30, 0};

// A thousand calls within one second may convert once, and once more if the second turns. One date
// with one retention converts at most once. Where two retentions take turns, up to one conversion
// an object is allowed, and each result must still belong to its own retention, not to the one
// asked for just before.
INSTANTIATE_TEST_SUITE_P(Objects, BrvDateConversions,
                         ::testing::Values(DateConversionCase{"InsertedWithinASecond", [](int) { BRV_Date::now(); }, 2},
                                           DateConversionCase{"ExpiringInOneClass",
                                                              [](int) {
                                                                  const brvDate d = BRV_Date::plusDays(kInserted, 30);
                                                                  EXPECT_EQ(d.month, 4);
                                                                  EXPECT_EQ(d.day, 29);
                                                              },
                                                              1},
                                           DateConversionCase{"ExpiringInTwoClassesByTurns",
                                                              [](int i) {
                                                                  const int32_t days = i % 2 == 0 ? 30 : 2;
                                                                  const brvDate d = BRV_Date::plusDays(kInserted, days);
                                                                  EXPECT_EQ(d.day, i % 2 == 0 ? 29 : 1);
                                                              },
                                                              1000}),
                         [](const ::testing::TestParamInfo<DateConversionCase>& info) {
                             return std::string(info.param.name);
                         });
}  // namespace
