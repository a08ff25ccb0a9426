/*
 * Ties a start of the sockets layer to construction and the matching cleanup to destruction, and
 * refuses to come into being unless the layer grants exactly the version asked for.
 */
#include "library/communication/qel-winsocketfactory.h"

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "platform/qel-platformsocket.h"

namespace {

// Major number in the low byte, minor in the high byte.
constexpr uint16_t kVersion = 0x0002;

}  // namespace

QEL_WinSocketFactory::QEL_WinSocketFactory()
{
    uint16_t obtained = 0;
    const int32_t error = QEL_PlatformSocket::startup(kVersion, &obtained);
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
    // A constructor that throws gets no destructor call, so the start that just succeeded is
    // undone here. An obtained value of 0x0101 would be reported as major 1 (low byte), minor 1
    // (high byte).
    if (obtained != kVersion) {
        QEL_PlatformSocket::cleanup();
        const QEL_MsgString version(9307, "VQM9307E", int32_t(2), int32_t(0), int32_t(obtained & 0xFF),
                                    int32_t(obtained >> 8));
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), version.toAscii().data()));
    }
}

QEL_WinSocketFactory::~QEL_WinSocketFactory()
{
    QEL_PlatformSocket::cleanup();
}
