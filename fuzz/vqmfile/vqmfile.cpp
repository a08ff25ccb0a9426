// The server-entry file is read at every start and may have been damaged or
// replaced: any bytes must load as entries or give a library exception. The
// input is the body in clear (the scrambling key is set to zero bytes);
// a first byte '!' makes the input the whole file instead, header and
// length field included.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/driver/fuzz-catalogue.h"
#include "common/profiles/qel-vqmfile.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-temporaryfile.h"
#include "library/communication/qel-serializable.h"
#include "library/thread/qel-stacktracemark.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    QEL_Serializable::registerClass(new QEL_VqmFile());
    QEL_Serializable::registerClass(new QEL_VqmFile::ServerEntry());
    QEL_VqmFile::setScrambleKey(QEL_CString("\0\0\0\0", 4));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    QEL_CString file;
    if (size > 0 && bytes[0] == '!') {
        file = QEL_CString(bytes + 1, size - 1);
    } else {
        char length[16];
        std::snprintf(length, sizeof(length), "%6.d", static_cast<int>(size % 1000000));
        file = QEL_CString(QEL_VqmFile::getHeaderText(), QEL_VqmFile::kHeaderLength + 1);
        file.append(length, QEL_VqmFile::kLengthFieldSize);
        file.append(bytes, size);
    }
    QEL_TemporaryFile input;
    input.write(file);
    input.close();
    try {
        QEL_OnlyPointer<QEL_VqmFile> loaded = QEL_VqmFile::loadVqmfile(input.getFileName());
        (void)loaded->toString();
    } catch (const QEL_Exception&) {
    }
    return 0;
}
