/*
 * Checks the text conversions of QEL_System: durations, byte counts, decimals, times, hex dumps,
 * number parsing, tables and lists. Nearly all tests run a table of inputs with expected texts
 * chosen at the points where the result changes form, such as a switch of unit or an overflow.
 * Unit words are read from the message catalogue, which the fixture opens once, so the expected
 * texts follow the catalogue. Conversions that refuse input are checked by the error number of the
 * exception they throw.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-number.h"
#include "library/base/qel-system.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

std::string str(const QEL_CString& s)
{
    return std::string(s.data(), s.length());
}

// The conversion goes through toAscii, so this helper suits only texts that ASCII can hold.
std::string str(const QEL_WString& s)
{
    return str(s.toAscii());
}

// The unit word as the catalogue gives it.
std::string word(int32_t number, const char* identifier)
{
    return str(QEL_MsgString(number, identifier).toAscii());
}

class SystemFormatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_F(SystemFormatTest, Duration)
{
    const std::string s = word(1005, "NLS_SECONDS");
    const std::string m = word(1010, "NLS_MINUTES");
    const std::string h = word(1018, "NLS_HOURS");
    const std::string day = word(1020, "NLS_DAY");
    const std::string days = word(1028, "NLS_DAYS");
    struct Case {
        int64_t seconds;
        std::string text;
    };
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit. Leading units that are zero are left out,
    // but every unit below the first one shown is written, so 3600 gives "01", "00" and "00". The
    // day word changes to the plural at 172800, which is two days.
    const Case cases[] = {
        {0, "00 " + s},
        {59, "59 " + s},
        {61, "01 " + m + " 01 " + s},
        {3600, "01 " + h + " 00 " + m + " 00 " + s},
        {90061, "01 " + day + " 01 " + h + " 01 " + m + " 01 " + s},
        {172800, "02 " + days + " 00 " + h + " 00 " + m + " 00 " + s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, str(QEL_System::formatDuration(c.seconds))) << c.seconds;
    }
}

TEST_F(SystemFormatTest, Bytes)
{
    const std::string b = word(1038, "NLS_BYTES");
    const std::string kb = word(1037, "NLS_KILOBYTES");
    const std::string mb = word(1036, "NLS_MEGABYTES");
    const std::string gb = word(1035, "NLS_GIGABYTES");
    const std::string tb = word(1034, "NLS_TERABYTES");
    struct Case {
        int64_t count;
        std::string text;
    };
    // The unit changes at uneven limits: kilobytes start at 10000 and megabytes at 10000000, while
    // gigabytes start only above 2^31 and terabytes only above 2^41. The division is always by
    // powers of 1024, so 10000 / 1024 = 9.765625 is shown as "9.766". The values come in pairs on
    // both sides of each limit.
    const Case cases[] = {
        {9999, "9999 " + b},
        {10000, "9.766 " + kb},
        {9999999, "9765.624 " + kb},
        {10000000, "9.537 " + mb},
        {2147483648LL, "2048.000 " + mb},
        {2147483649LL, "2.000 " + gb},
        {2199023255552LL, "2048.000 " + gb},
        {2199023255553LL, "2.000 " + tb},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, str(QEL_System::formatBytes(c.count))) << c.count;
    }
}

TEST_F(SystemFormatTest, BytesInAFixedWidth)
{
    const std::string kb = word(1037, "NLS_KILOBYTES");
    // "15.000 " takes seven of the nine characters, so at most two characters of the unit word
    // remain; the text is cut, not rounded to a shorter number.
    EXPECT_EQ(("15.000 " + kb).substr(0, 9), str(QEL_System::formatBytesFixed(15360, 9)));
    EXPECT_LE(QEL_System::formatBytesFixed(123456789012LL, 9).length(), 9u);
    EXPECT_LE(QEL_System::formatBytesFixed(5, 2).length(), 2u);
}

TEST_F(SystemFormatTest, Decimal3)
{
    struct Case {
        double value;
        const char* text;
    };
    // Further digits are cut off and not rounded: 1.9999 gives "1.999", unlike the byte counts
    // above. For 1e300 no text is given, and only the agreement of the two forms is checked.
    const Case cases[] = {
        {1.2345, "1.234"}, {1.9999, "1.999"}, {-2.5, "-2.500"}, {0.0, "0.000"}, {1234567.0625, "1234567.062"},
        {1e300, nullptr},
    };
    for (const Case& c : cases) {
        char buffer[QEL_System::DECIMAL3_BUFFER_SIZE];
        QEL_System::formatDecimal3(buffer, c.value);
        if (c.text != nullptr) {
            EXPECT_STREQ(c.text, buffer);
        }
        EXPECT_EQ(std::string(buffer), str(QEL_System::formatDecimal3(c.value)));
    }
    // The largest double fits the buffer.
    char buffer[QEL_System::DECIMAL3_BUFFER_SIZE];
    QEL_System::formatDecimal3(buffer, -1.7976931348623157e308);
    // 309 digits before the point, one sign, and four characters for the point and three decimals
    // make 314. The buffer must also hold the closing zero.
    EXPECT_EQ(309u + 1 + 4, std::string(buffer).size());
}

TEST_F(SystemFormatTest, Time)
{
    std::tm fields{};
    // tm_year counts from 1900 and tm_mon from 0, so this is March 2021. tm_isdst -1 leaves
    // daylight saving to mktime. Since mktime reads the fields as local time, the expected text
    // holds in any time zone only if formatTime uses local time too.
    fields.tm_year = 121;
    fields.tm_mon = 2;
    fields.tm_mday = 5;
    fields.tm_hour = 7;
    fields.tm_isdst = -1;
    const int64_t time = static_cast<int64_t>(std::mktime(&fields));
    // The text has 13 characters, so the starting length of 4 has to grow. strftime returns 0 both
    // for a buffer that is too small and for an empty result, which is what makes the empty
    // formats below a special case.
    EXPECT_EQ("2021-03-05 07", str(QEL_System::formatTime(time, "%Y-%m-%d %H", 4)));
    // An empty text is a result, not a reason to grow without end; nor is
    // a starting length of 0.
    EXPECT_EQ("", str(QEL_System::formatTime(time, "", 8)));
    EXPECT_EQ("", str(QEL_System::formatTime(time, nullptr, 8)));
    EXPECT_EQ("2021", str(QEL_System::formatTime(time, "%Y", 0)));
    const std::string longFormat(3000, 'x');
    EXPECT_EQ(longFormat, str(QEL_System::formatTime(time, longFormat.c_str(), 16)));
}

TEST_F(SystemFormatTest, HexDump)
{
    // 17 bytes are one more than a row holds, so the dump needs a second row with a single byte,
    // 'A' + 16 = 'Q' or 51.
    unsigned char data[17];
    for (int i = 0; i < 17; ++i) {
        data[i] = static_cast<unsigned char>('A' + i);
    }
    // Two bytes that cannot be printed: they keep their hex values but show as '.' in the text
    // column.
    data[3] = 0x01;
    data[4] = 0xFF;
    const std::string dump = str(QEL_System::hexDump(data, sizeof data, true));
    const std::string first = "00000000: 4142 4301 ff46 4748 494a 4b4c 4d4e 4f50 ABC..FGHIJKLMNOP  \n";
    // The missing 15 bytes of the last row are written as 00 and '.', so a reader cannot tell them
    // from real zero bytes without knowing the length.
    const std::string second = "00000010: 5100 0000 0000 0000 0000 0000 0000 0000 Q...............  \n";
    EXPECT_EQ(first + second, dump);
    EXPECT_EQ("", str(QEL_System::hexDump(data, 0, true)));
}

TEST_F(SystemFormatTest, PrintableAndComma)
{
    const char source[] = {'a', '\n', '\x7f', '\x80', ' ', '~'};
    char target[sizeof source];
    EXPECT_EQ(target, QEL_System::makePrintable(target, source, sizeof source));
    // The newline and the byte 0x80 turn into '.', but 0x7f is left as it is. The target gets no
    // closing zero, so its size is given.
    EXPECT_EQ("a.\x7f. ~", std::string(target, sizeof target));

    EXPECT_EQ("c", str(QEL_System::afterLastComma(QEL_CString("a,b,c"))));
    EXPECT_EQ("", str(QEL_System::afterLastComma(QEL_CString("a,"))));
    EXPECT_EQ("abc", str(QEL_System::afterLastComma(QEL_CString("abc"))));
}

TEST_F(SystemFormatTest, NumberTexts)
{
    // The magnitude of INT64_MIN does not fit in int64_t, so a conversion that simply negates the
    // value would overflow.
    EXPECT_EQ("-9223372036854775808", str(QEL_System::toString(INT64_MIN)));
    EXPECT_EQ("42", str(QEL_System::toWString(42).toAscii()));
    EXPECT_EQ("00042", str(QEL_System::toString(42, 5)));
    // The sign counts towards the width: "-0042" has five characters in all. The width is a
    // minimum, so the six digits of 123456 stay whole at width 3.
    EXPECT_EQ("-0042", str(QEL_System::toString(-42, 5)));
    EXPECT_EQ("123456", str(QEL_System::toString(123456, 3)));
}

TEST_F(SystemFormatTest, ObjectTexts)
{
    QEL_Number number(7);
    const std::string text = str(QEL_System::toString(number));
    EXPECT_NE(std::string::npos, text.find("QEL_Number"));
    EXPECT_EQ(text, str(QEL_System::toString(&number)));
    EXPECT_EQ(text, str(QEL_System::toWString(number).toAscii()));
    // The text depends on the signedness as well as the value: 7 and 7u do not give the same one.
    EXPECT_NE(text, str(QEL_System::toString(QEL_Number(7u))));
}

TEST_F(SystemFormatTest, ParseUInt64)
{
    using Parse = uint64_t (*)(const QEL_CString&);
    // A lambda without captures converts to a plain function pointer, so both parsers fit in one
    // table and can be told apart by address.
    const Parse withSign = [](const QEL_CString& text) { return QEL_System::parseUInt64(text); };
    const Parse withoutSign = &QEL_System::parseUnsignedDecimal;
    struct Case {
        Parse parse;
        const char* text;
        uint64_t value;
        int error;  // 0: read as value
    };
    // A minus sign wraps modulo 2^64: "-1" gives 18446744073709551615 and "-5000000000" gives
    // 18446744068709551616. Blanks are accepted before the digits but not after them. Malformed
    // text gives EINVAL and too large a number ERANGE; 18446744073709551616 is 2^64, the first
    // value that no longer fits. The unsigned form refuses any sign, even in "-0".
    const Case cases[] = {
        {withSign, "0", 0, 0},
        {withSign, "42", 42, 0},
        {withSign, "  42", 42, 0},
        {withSign, "18446744073709551615", UINT64_MAX, 0},
        // The tagged text forms write signed numbers and read them back here.
        {withSign, "-1", UINT64_MAX, 0},
        {withSign, "-5000000000", static_cast<uint64_t>(-5000000000LL), 0},
        {withSign, "18446744073709551616", 0, ERANGE},
        {withSign, "99999999999999999999", 0, ERANGE},
        {withSign, "  42x", 0, EINVAL},
        {withSign, "1e3", 0, EINVAL},
        {withSign, "abc", 0, EINVAL},
        {withSign, "", 0, EINVAL},
        {withSign, "   ", 0, EINVAL},
        {withSign, "-", 0, EINVAL},
        {withSign, "+5", 0, EINVAL},
        {withSign, "--5", 0, EINVAL},
        {withSign, "5 ", 0, EINVAL},
        {withSign, "5\n", 0, EINVAL},
        // Counts and times from outside have no sign.
        {withoutSign, "7", 7, 0},
        {withoutSign, "18446744073709551615", UINT64_MAX, 0},
        {withoutSign, "-1", 0, EINVAL},
        {withoutSign, "-0", 0, EINVAL},
        {withoutSign, "+1", 0, EINVAL},
        {withoutSign, "1e3", 0, EINVAL},
        {withoutSign, "", 0, EINVAL},
        {withoutSign, "18446744073709551616", 0, ERANGE},
    };
    for (const Case& c : cases) {
        const char* form = c.parse == withSign ? "parseUInt64" : "parseUnsignedDecimal";
        if (c.error == 0) {
            EXPECT_EQ(c.value, c.parse(QEL_CString(c.text))) << form << " '" << c.text << "'";
            continue;
        }
        try {
            c.parse(QEL_CString(c.text));
            ADD_FAILURE() << form << " accepted '" << c.text << "'";
        } catch (const QEL_ErrnoException& e) {
            EXPECT_EQ(c.error, e.getErrorNumber()) << form << " '" << c.text << "'";
        }
    }
}

TEST_F(SystemFormatTest, IsNumber)
{
    struct Case {
        const char* text;
        bool number;
    };
    // A lone "-" counts as a number here although parseUInt64 refuses it, so a true answer does
    // not promise that the text can be parsed.
    const Case cases[] = {{"123", true},  {"-5", true},  {"-", true},    {"", false},
                          {"12a", false}, {"+5", false}, {"--5", false}, {" 5", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.number, QEL_System::isNumber(QEL_CString(c.text))) << c.text;
    }
}

TEST_F(SystemFormatTest, ParseTable)
{
    struct Case {
        const char* name;
        const char* text;
        bool skip;
        QEL_System::Table rows;
    };
    auto row = [](std::vector<const char*> cells) {
        QEL_System::Row r;
        for (const char* c : cells) {
            r.push_back(QEL_CString(c));
        }
        return r;
    };
    // The delimiter at the end of "a;;b;" adds no fourth cell. The flag only decides about lines
    // without a delimiter, while empty lines are dropped even when it is false. The cell "E O L"
    // ends its row, and "b" after it is lost.
    const Case cases[] = {
        {"EmptyCellsKept", "a;;b;", false, {row({"a", "", "b"})}},
        {"LineWithoutDelimiterSkipped", "x\na;b\n", true, {row({"a", "b"})}},
        {"LineWithoutDelimiterKept", "x\na;b\n", false, {row({"x"}), row({"a", "b"})}},
        {"EmptyLinesSkipped", "\n\na\n\n", false, {row({"a"})}},
        {"EndMarkerEndsTheRow", "a;E O L;b", false, {row({"a"})}},
    };
    for (const Case& c : cases) {
        QEL_System::Table table;
        // A row already in the table shows that parsing appends; the parsed rows are therefore
        // compared from index 1 on.
        table.push_back(row({"earlier"}));
        QEL_System::parseTable(QEL_CString(c.text), QEL_CString(";"), table, c.skip);
        // ASSERT stops the test on a wrong size, since the loops below would otherwise index past
        // the end of the table.
        ASSERT_EQ(c.rows.size() + 1, table.size()) << c.name;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            ASSERT_EQ(c.rows[i].size(), table[i + 1].size()) << c.name << " row " << i;
            for (size_t j = 0; j < c.rows[i].size(); ++j) {
                EXPECT_EQ(str(c.rows[i][j]), str(table[i + 1][j])) << c.name << " row " << i;
            }
        }
    }
}

TEST_F(SystemFormatTest, ListText)
{
    std::vector<QEL_CString> list{QEL_CString("a"), QEL_CString("b")};
    // A blank goes before each entry, the first included, so an empty list gives an empty text.
    EXPECT_EQ(" a b", str(QEL_System::listToString(list)));
    EXPECT_EQ("", str(QEL_System::listToString(std::vector<QEL_CString>())));
    // The trace helpers take any container and write nothing while tracing
    // is off.
    QEL_System::traceList(list);
    std::map<QEL_CString, QEL_CString> map{{QEL_CString("k"), QEL_CString("v")}};
    QEL_System::traceMap(map);
    QEL_System::traceTable(QEL_System::Table{list});
}

}  // namespace
