// The per-session counts of API buffers that the library writes to its own
// log when a session ends.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/zarnapi/brvapi.h"
#include "tests/platform/zarnapi/zarnapi-fixture.h"

namespace {

// Takes API buffers from a session, gives them back by release or by send, ends the session and
// looks for the resulting counts in the library's log. The helpers fill in the versioned records;
// request() remembers each buffer's address under its handle so that send() can pass the matching
// pair. A session opened without buffers must leave no such line.
class BrvBufferCountTest : public ZarnapiTest {
protected:
    uint8_t request(uint32_t h)
    {
        brvReqBufIn in{BRV_BUFFER_VERSION, {}, h};
        brvReqBufOut out;
        std::memset(&out, 0, sizeof out);
        out.stVersion = BRV_BUFFER_VERSION;
        EXPECT_EQ(brvRequestBuffer(&in, &out), BRV_RC_OK);
        // A handle given out again simply overwrites its old address here.
        mData[out.bufferHandle] = out.dataPtr;
        return out.bufferHandle;
    }
    int16_t release(uint32_t h, uint8_t handle)
    {
        brvRelBufIn in;
        std::memset(&in, 0, sizeof in);
        in.stVersion = BRV_BUFFER_VERSION;
        in.sessHandle = h;
        in.bufferHandle = handle;
        brvRelBufOut out{BRV_BUFFER_VERSION, {}};
        return brvReleaseBuffer(&in, &out);
    }
    int16_t send(uint32_t h, uint8_t handle)
    {
        brvSendBufIn in;
        std::memset(&in, 0, sizeof in);
        in.stVersion = BRV_BUFFER_VERSION;
        in.sessHandle = h;
        in.bufferHandle = handle;
        // One byte is enough, as the count is of buffers and not of bytes.
        in.numBytes = 1;
        in.dataPtr = mData[handle];
        brvSendBufOut out{BRV_BUFFER_VERSION, {}};
        return brvSendBufferData(&in, &out);
    }
    std::map<uint8_t, char*> mData;
};

TEST_F(BrvBufferCountTest, SessionEndWritesRequestedSentAndReleased)
{
    OpenArgs args;
    args.buffers = true;
    // Three buffers for three requests, none of them returned in between, so each request must
    // find a free one.
    args.numBuffers = 3;
    const uint32_t h = open(args);
    const uint8_t released = request(h);
    const uint8_t sent = request(h);
    request(h);  // still out when the session ends
    EXPECT_EQ(release(h, released), BRV_RC_OK);
    EXPECT_EQ(release(h, released), BRV_RC_BAD_BUFFER) << "a second release is no release";
    EXPECT_EQ(send(h, sent), BRV_RC_WRONG_STATE) << "no object open, yet the buffer is taken back";
    ASSERT_EQ(brvTerminate(h), BRV_RC_OK);
    // Three requests give 3. The send counts although it was refused, because it took the buffer
    // back. The refused second release does not count, which leaves 1, and the buffer still out
    // appears under requested alone.
    const std::string expected = "session " + std::to_string(h) + " node ALPHA: buffers requested 3 sent 1 released 1";
    EXPECT_NE(libraryLog().find(expected), std::string::npos) << libraryLog();
}

TEST_F(BrvBufferCountTest, PlainSessionWritesNoCounts)
{
    const uint32_t h = open();
    ASSERT_EQ(brvTerminate(h), BRV_RC_OK);
    EXPECT_EQ(libraryLog().find("buffers requested"), std::string::npos) << libraryLog();
}

}  // namespace
