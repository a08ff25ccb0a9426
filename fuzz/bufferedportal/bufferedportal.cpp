// The read side of the buffered portal takes whatever the peer sends in
// blocks of 1024 bytes and hands out text: any bytes must give exactly the
// count asked for, without a zero byte inside, and never more than the peer
// sent.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dravik/acceptor/qel-bufferedportal.h"
#include "library/base/qel-interruptedexception.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// Serves the input as the peer's blocks; the end of the input ends the
// connection.
class PeerPortal : public QEL_Portal {
public:
    PeerPortal(const uint8_t* pData, size_t size) : mData(pData, pData + size) {}
    void read(void* pBuffer, size_t size, int32_t /*timeout*/) override
    {
        if (mNext >= mData.size()) {
            throw QEL_InterruptedException(__FILE__, __LINE__);
        }
        const size_t take = std::min(size, mData.size() - mNext);
        std::memset(pBuffer, 0, size);
        std::memcpy(pBuffer, mData.data() + mNext, take);
        mNext += size;
    }
    void write(const void*, size_t, int32_t) override {}
    void stop(int32_t) override {}

private:
    std::vector<uint8_t> mData;
    size_t mNext = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QEL_StackTraceMark::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte chooses how many bytes each read asks for.
    const size_t count = size_t(data[0]) * 16 + 1;
    QEL_CountedPointer<QEL_Portal> pcPeer(new PeerPortal(data + 1, size - 1));
    QEL_BufferedPortal portal(pcPeer, 64, nullptr);
    std::vector<char> text(count + 1);
    size_t delivered = 0;
    try {
        for (;;) {
            portal.readAtLeast(text.data(), count, 1);
            if (std::strlen(text.data()) != count) {
                __builtin_trap();
            }
            delivered += count;
            if (delivered > size) {
                __builtin_trap();
            }
        }
    } catch (const QEL_Exception&) {
        // The peer's end.
    }
    return 0;
}
