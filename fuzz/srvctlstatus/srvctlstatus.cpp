// The listings of srvctl status and olsnodes are read for node names: any
// bytes must sort into the lists or give a library exception.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/driver/fuzz-catalogue.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/thread/qel-stacktracemark.h"
#include "common/dbcontrol/qel-oraclectl.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QEL_CString output(reinterpret_cast<const char*>(data), size);
    try {
        QEL_OracleCtl::NameList running;
        QEL_OracleCtl::NameList notRunning;
        QEL_OracleCtl::parseSrvctlStatus(output, running, notRunning);
    } catch (const QEL_Exception&) {
    }
    try {
        QEL_OracleCtl::NameList nodes;
        QEL_OracleCtl::parseActiveNodes(output, nodes);
    } catch (const QEL_Exception&) {
    }
    return 0;
}
