// trevle's command line: the first byte chooses the mode (odd: HANA), the
// rest's lines are the arguments after the program's name. Whatever they
// hold, the reading ends with an outcome or one of its two refusals, the
// operands are the arguments' tail, and -v is the only way to the banner.
// The program's first step gives the words back as they were and leaves in
// argv no character of a password call's operands beyond the server and
// node, and changes nothing of another call.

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
    const std::vector<std::string> arguments =
        fuzzsupport::lineArguments(hana ? "rodavezid" : "trevle", data + 1, size - 1, 32);
    const std::vector<const char*> argv = fuzzsupport::argvOf(arguments);
    std::vector<std::vector<char>> words;
    std::vector<char*> hidden;
    for (const std::string& argument : arguments) {
        words.emplace_back(argument.c_str(), argument.c_str() + argument.size() + 1);
        hidden.push_back(words.back().data());
    }
    hidden.push_back(nullptr);
    const int32_t count = static_cast<int32_t>(arguments.size());
    if (QEL_TrevleCommandLine::hideSecretOperands(count, hidden.data()) != arguments) {
        std::abort();
    }
    for (int32_t i = 0; i < count; ++i) {
        const std::string after(hidden[i]);
        if (after.size() != arguments[i].size()) {
            std::abort();
        }
        for (size_t at = 0; at < after.size(); ++at) {
            if (after[at] != arguments[i][at] && after[at] != '*') {
                std::abort();
            }
        }
    }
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
        const std::string function = std::string(call.function.toAscii().data());
        const bool secrets = function == "password" || function == "catalog_password";
        for (size_t i = 0; i < arguments.size(); ++i) {
            const std::string after(hidden[i]);
            if (i < first || !secrets) {
                if (after != arguments[i]) {
                    std::abort();
                }
                continue;
            }
            size_t secret = 0;
            if (function == "password") {
                const size_t colon = after.find(':');
                const size_t second = colon == std::string::npos ? colon : after.find(':', colon + 1);
                secret = second == std::string::npos ? 0 : second + 1;
            }
            if (after.find_first_not_of('*', secret) != std::string::npos) {
                std::abort();
            }
        }
    }
    return 0;
}
