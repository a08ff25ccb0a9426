// Library clients send the daemon their init messages and close notices; the
// daemon reads them, takes a close notice's handle and an init message's
// service key. Any byte string must give those or a library exception.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/profiles/qel-initmessage.h"
#include "dravik/acceptor/qel-sormiclosemessage.h"
#include "dravik/acceptor/serverrun.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-number.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-stringserialization.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    registerDaemonClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QEL_StringSerialization reader(QEL_CString(reinterpret_cast<const char*>(data), size));
    try {
        std::unique_ptr<QEL_Serializable> object(reader.readObject());
        if (!object) {
            return 0;
        }
        if (object->isInstanceOf(QEL_WString(QEL_SormiCloseMessage::kClassName))) {
            const QEL_SormiCloseMessage& notice = QEL_SormiCloseMessage::asSormiCloseMessage(*object);
            if (notice.getHandleNumber() != nullptr) {
                (void)notice.getHandleNumber()->toUnsignedInt();
            }
        } else if (object->isInstanceOf(QEL_WString(QEL_InitMessage::kClassName))) {
            const QEL_InitMessage& init = QEL_InitMessage::asInitMessage(*object);
            (void)QEL_System::toString(*init.getServiceKey());
            (void)init.getApplicationType();
        }
    } catch (const QEL_Exception&) {
    }
    return 0;
}
