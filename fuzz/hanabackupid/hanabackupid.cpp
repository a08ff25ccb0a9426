// The SID and the HANA backup id of a HANA init message come from the peer
// and become parts of the shared directory's paths: the input is the SID,
// a line end and the id. Either the pair is refused, or the id file lies in
// the shared directory under the SAP root, one name below it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dravik/handlers/qel-hanabackupidexchange.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-wstring.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\n');
    if (split == std::string_view::npos) {
        return 0;
    }
    const std::string sid(text.substr(0, split));
    const std::string bid(text.substr(split + 1));
    try {
        QEL_HanaBackupIdExchange exchange(QEL_WString(QEL_CString(sid.data(), sid.size())),
                                          QEL_CString(bid.data(), bid.size()));
        const std::string directory(exchange.getDirectory().data(), exchange.getDirectory().length());
        const std::string base(exchange.getBase().data(), exchange.getBase().length());
        const std::string root(QEL_HanaBackupIdExchange::sapRoot().data());
        if (directory.rfind(root, 0) != 0 || base.rfind(directory + "/", 0) != 0) {
            __builtin_trap();
        }
        const std::string name = base.substr(directory.size() + 1);
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
            directory.find("..") != std::string::npos) {
            __builtin_trap();
        }
    } catch (const QEL_Exception&) {
        // Refused: VQM9206E naming the field.
    }
    return 0;
}
