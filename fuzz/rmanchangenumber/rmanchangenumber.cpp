// The recovery catalogue's answer to the change-number query comes back from
// sqlplus and is read by the incremental restore. Any bytes must give a
// number or the catalogue's "not found" message.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/handlers/qel-rmanincrementalrestorehandler.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "library/base/qel-exception.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string output(reinterpret_cast<const char*>(data), size);
    try {
        (void)QEL_RMANIncrementalRestoreHandler::parseChangeNumber(output);
    } catch (const QEL_Exception&) {
    }
    return 0;
}
