// The node name that a password run takes from a server's option file:
// whatever the file holds, the name is one word (no white space) that
// stands in one of the file's lines (ended by LF or CR) after a first word
// beginning with NODE in any letter case.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/handlers/passwordmessagehandler.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "fuzz/driver/fuzz-privatedirectory.h"
#include "library/base/qel-system.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    fuzzsupport::makePrivateDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string directory = fuzzsupport::privateDirectory().string();
    QEL_System::setenv("BRVI_CONFIG", (directory + "/dsm.opt").c_str());
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(directory + "/SRV.opt", std::ios::binary | std::ios::trunc) << text;
    const QEL_CString node = PasswordMessageHandler::getNodeName(QEL_WString(u"SRV")).toAscii();
    const std::string name(node.data(), node.length());
    if (name.find_first_of(" \t\r\n\v\f") != std::string::npos) {
        std::abort();
    }
    if (!name.empty() && text.find(name) == std::string::npos) {
        std::abort();
    }
    return 0;
}
