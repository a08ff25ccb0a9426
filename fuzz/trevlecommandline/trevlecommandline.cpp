// trevle's command line: the first byte chooses the mode (odd: HANA), the
// rest's lines are the arguments after the program's name. Whatever they
// hold, the reading ends with an outcome or one of its two refusals, the
// operands are the arguments' tail, and -v is the only way to the banner.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/driver/fuzz-arguments.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "library/base/qel-exception.h"
#include "trevle/frontend/qel-trevlecommandline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool opened = (fuzzsupport::openCatalogue(), true);
    (void)opened;
    if (size == 0) {
        return 0;
    }
    const bool hana = (data[0] & 1) != 0;
    const std::vector<std::string> arguments = fuzzsupport::lineArguments("trevle", data + 1, size - 1, 32);
    const std::vector<const char*> argv = fuzzsupport::argvOf(arguments);
    QEL_TrevleCommandLine call;
    QEL_TrevleCommandLine::Outcome outcome;
    try {
        outcome = call.parse(static_cast<int32_t>(arguments.size()), argv.data(), hana,
                             [](const QEL_CString&) { return false; });
    } catch (const QEL_Exception& exception) {
        const int32_t number = exception.getMessage().getNumber();
        if (number != 306 && number != 64 && !hana) {
            std::abort();
        }
        return 0;
    }
    bool version = false;
    for (const std::string& argument : arguments) {
        version = version || argument.compare(0, 2, "-v") == 0;
    }
    if (outcome == QEL_TrevleCommandLine::Outcome::VERSION && !version) {
        std::abort();
    }
    if (outcome == QEL_TrevleCommandLine::Outcome::RUN) {
        if (call.operands.size() >= arguments.size()) {
            std::abort();
        }
        const size_t first = arguments.size() - call.operands.size();
        for (size_t i = 0; i < call.operands.size(); ++i) {
            const QEL_CString& operand = call.operands[i];
            if (std::string(operand.data(), operand.length()) != arguments[first + i]) {
                std::abort();
            }
        }
        if (call.level < 1 || call.level > 3) {
            std::abort();
        }
    }
    return 0;
}
