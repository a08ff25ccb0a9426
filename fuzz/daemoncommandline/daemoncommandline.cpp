// The daemon's command line: the input's lines are the arguments after the
// program's name. Whatever they hold, the mode is one of the five, a usage
// answer carries no values, and values come only from the arguments given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dravik/acceptor/serviceinstall.h"
#include "fuzz/driver/fuzz-arguments.h"

namespace {

bool isArgument(const std::vector<std::string>& arguments, const std::string& value)
{
    for (const std::string& argument : arguments) {
        if (argument == value) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> arguments = fuzzsupport::lineArguments("dravik", data, size, 16);
    const std::vector<const char*> argv = fuzzsupport::argvOf(arguments);
    const DaemonCommandLine command = parseDaemonCommandLine(static_cast<int32_t>(arguments.size()), argv.data());
    const bool valued =
        command.mode == DaemonCommandLine::Mode::Install || command.mode == DaemonCommandLine::Mode::Update;
    const bool empty = command.listenPort.empty() && command.toolsHost.empty() && command.toolsPort.empty();
    if ((command.usage || !valued) && !empty) {
        std::abort();
    }
    for (const std::string* pValue : {&command.listenPort, &command.toolsHost, &command.toolsPort}) {
        if (!pValue->empty() && !isArgument(arguments, *pValue)) {
            std::abort();
        }
    }
    if (command.usage && !valued) {
        std::abort();
    }
    return 0;
}
