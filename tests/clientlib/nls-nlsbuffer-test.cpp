// The buffer a message text is assembled in starts small and grows as the
// text does: whatever the length, and however it arrives in pieces, the
// text comes out whole and terminated, narrow and wide alike.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "clientlib/nls/nlscharbuffer.h"
#include "clientlib/nls/nlswcharbuffer.h"

namespace {

struct BufferCase {
    const char* name;
    size_t length;  // characters of the whole text
    size_t piece;   // characters a call appends; 0: the whole text at once
};

void PrintTo(const BufferCase& c, std::ostream* os)
{
    *os << c.name;
}

class NlsBufferTest : public testing::TestWithParam<BufferCase> {
protected:
    // Letters that repeat at an odd period, so that a piece written twice or
    // left out shows in the comparison.
    static std::string text(size_t length)
    {
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            text.push_back(static_cast<char>('a' + i % 23));
        }
        return text;
    }

    template <class Buffer>
    static void fill(Buffer& buffer, const std::string& whole, size_t piece)
    {
        if (piece == 0) {
            buffer.append(whole.c_str(), 0);
            return;
        }
        for (size_t at = 0; at < whole.size(); at += piece) {
            const std::string part = whole.substr(at, piece);
            buffer.append(part.c_str(), part.size());
        }
    }
};

TEST_P(NlsBufferTest, NarrowTextComesOutWholeAndTerminated)
{
    const BufferCase& c = GetParam();
    const std::string whole = text(c.length);
    nlsCharBuffer buffer;
    fill(buffer, whole, c.piece);
    EXPECT_EQ(buffer.getLength(), whole.size());
    EXPECT_EQ(std::string(buffer.text()), whole);
}

TEST_P(NlsBufferTest, WideTextComesOutWholeAndTerminated)
{
    const BufferCase& c = GetParam();
    const std::string whole = text(c.length);
    nlsWcharBuffer buffer;
    fill(buffer, whole, c.piece);
    EXPECT_EQ(buffer.units(), whole.size());
    EXPECT_EQ(std::u16string(buffer.text()), std::u16string(whole.begin(), whole.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, NlsBufferTest,
    testing::Values(BufferCase{"Empty", 0, 0}, BufferCase{"OneCharacter", 1, 0},
                    BufferCase{"JustUnderTheFirstBlock", 254, 0}, BufferCase{"TerminatorFillsTheFirstBlock", 255, 0},
                    BufferCase{"TextFillsTheFirstBlock", 256, 0}, BufferCase{"OnePastTheFirstBlock", 257, 0},
                    BufferCase{"ManyBlocksAtOnce", 40000, 0}, BufferCase{"InPiecesAcrossTheFirstBlock", 300, 7},
                    BufferCase{"InPiecesOfOneCharacter", 1030, 1}, BufferCase{"InPiecesOverManyBlocks", 20000, 333}),
    [](const testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

}  // namespace
