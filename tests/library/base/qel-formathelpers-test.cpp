/*
 * Checks the small conversions from streams, error numbers and QEL strings to plain character
 * data, mainly that lengths, zero bytes and ownership of the copies come out right.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "library/base/qel-autochararray.h"
#include "library/base/qel-formathelpers.h"

namespace {

TEST(FormatHelpers, StreamContentsIncludingZeroBytes)
{
    std::ostringstream out;
    // The char overload writes a real zero byte, so the stream holds three bytes and a conversion
    // that stopped at the terminator would return one.
    out << "a" << '\0' << "\xe4";
    QEL_CString narrow = QEL_cstringize(out);
    ASSERT_EQ(3u, narrow.length());
    EXPECT_EQ('\0', narrow[1]);
    QEL_WString wide = streamToWString(out);
    ASSERT_EQ(3u, wide.length());
    EXPECT_EQ(u'a', wide[0]);
    // The byte is widened with its sign: 0xE4 is -28 as a signed char, which becomes 0xFFE4 in 16
    // bits.
    EXPECT_EQ(char16_t(0xFFE4), wide[2]);

    std::stringstream both;
    both << "xy";
    EXPECT_TRUE(QEL_cstringize(both) == "xy");
    EXPECT_EQ(2u, streamToWString(both).length());
}

TEST(FormatHelpers, ErrnoText)
{
    EXPECT_STREQ(std::strerror(ENOENT), qel_errno_text(ENOENT).data());
}

TEST(AutoCharArray, TerminatedCopies)
{
    QEL_CString narrow("abc");
    auto_char_array fromNarrow(narrow);
    EXPECT_STREQ("abc", fromNarrow.get());
    EXPECT_NE(static_cast<const char*>(narrow.data()), fromNarrow.get());

    // The string is a temporary that dies with this statement, so the array must hold its own
    // copy.
    auto_char_array fromWide(QEL_WString(u"w\u00e4"));
    EXPECT_STREQ("w\xe4", fromWide.get());

    auto_char_array fromText("t");
    EXPECT_STREQ("t", static_cast<char*>(fromText));
    // Null stays null, while an empty string gives a terminated empty buffer.
    auto_char_array fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullptr, fromNull.get());
    auto_char_array empty(QEL_CString(""));
    EXPECT_STREQ("", empty.get());
}

}  // namespace
