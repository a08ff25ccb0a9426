// The tagged text form is read back from the server-entry file and from peers'
// trace texts: any byte string must either give objects or a library exception.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "library/base/qel-exception.h"
#include "library/base/qel-number.h"
#include "library/base/qel-version.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-stringserialization.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"dummy"), 0, 0, 0, 0));
    QEL_Serializable::registerClass(new QEL_Number(int32_t(0)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QEL_StringSerialization reader(QEL_CString(reinterpret_cast<const char*>(data), size));
    // Bounded: every object read consumes input, but a reader that did not
    // would otherwise spin here instead of failing.
    for (int i = 0; i < 64; ++i) {
        try {
            std::unique_ptr<QEL_Serializable> object(reader.readObject());
            if (!object)
                break;
            (void)object->toString();
        } catch (const QEL_Exception&) {
            break;
        }
    }
    return 0;
}
