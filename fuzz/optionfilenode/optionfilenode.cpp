// The node name that a password run takes from a server's option file:
// whatever the file holds, the name is one word (no blank, tab, carriage
// return or line feed) that stands in one of the file's lines after a first
// word beginning with NODE in any letter case.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/handlers/passwordmessagehandler.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "library/base/qel-system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool opened = (fuzzsupport::openCatalogue(), true);
    (void)opened;
    // One scratch directory per process, removed at its exit.
    static const struct Scratch {
        std::string path = "/tmp/fuzz-optionfilenode-" + std::to_string(getpid());
        Scratch() { std::filesystem::create_directories(path); }
        ~Scratch()
        {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    } scratch;
    const std::string& directory = scratch.path;
    QEL_System::setenv("BRVI_CONFIG", (directory + "/dsm.opt").c_str());
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(directory + "/SRV.opt", std::ios::binary | std::ios::trunc) << text;
    const QEL_CString node = PasswordMessageHandler::getNodeName(QEL_WString(u"SRV")).toAscii();
    const std::string name(node.data(), node.length());
    if (name.find_first_of(" \t\r\n") != std::string::npos) {
        std::abort();
    }
    if (!name.empty() && text.find(name) == std::string::npos) {
        std::abort();
    }
    return 0;
}
