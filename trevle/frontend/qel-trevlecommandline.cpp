/*
 * Turns the program's words into option members and operands, and masks secrets in the argument
 * vector. hideSecretOperands makes a trial pass with the same reader to find the function and the
 * first operand; parse makes the real pass after looking for a help request. Both use the reader's
 * global state in QEL_System and set optind back to 1 before they start. Most mistakes only set
 * usage and a detail flag, so reading goes on and several can be gathered; a few raise or return
 * at once.
 */
#include "trevle/frontend/qel-trevlecommandline.h"

#include <cstdlib>
#include <cstring>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "trevle/frontend/qel-consoletext.h"

namespace {

// A letter followed by a colon takes an argument. The two strings differ only in c, which has an
// argument here and is a plain flag in the other.
const char* const HANA_OPTIONS = ":u:f:t:n:O:C:S:VFB:P:D:T:X:L:N:c:p:i:o:l:s:v?";
const char* const BRI_OPTIONS = ":u:f:t:n:O:C:S:VFB:P:D:T:X:L:N:cp:i:o:l:s:v?";

QEL_CString optionName(char option)
{
    return QEL_CString("-") + QEL_CString(option);
}

// Masks in place and keeps the length. "a:b:xyz" becomes "a:b:***", everything after the second
// colon being hidden. With fewer than two colons the whole operand is masked, so "b:xyz" becomes
// "*****".
void hidePassword(char* pOperand)
{
    char* first = std::strchr(pOperand, ':');
    char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
    for (char* p = second != nullptr ? second + 1 : pOperand; *p != '\0'; ++p) {
        *p = '*';
    }
}

// A request for the usage among the options, read by the reader's own rules
// (an option's argument is the next word unless that begins with "-"; the
// first operand and -v end the options), before any option acts: help
// opens no output file and starts nothing.
bool asksForHelp(int32_t argc, const char* const* argv, const char* options)
{
    for (int32_t index = 1; index < argc && argv[index] != nullptr && argv[index][0] == '-'; ++index) {
        const char* word = argv[index];
        if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0 || std::strcmp(word, "-?") == 0) {
            return true;
        }
        if (word[1] == 'v') {
            return false;
        }
        // The terminator and the colon are excluded because strchr would find both in the option
        // string although neither is an option.
        const char* letter = word[1] != '\0' && word[1] != ':' ? std::strchr(options, word[1]) : nullptr;
        const bool takesArgument = letter != nullptr && letter[1] == ':';
        // Skipping the argument keeps the scan in step with the reader. In "-c 5 -h" the 5 is
        // skipped where c takes an argument and help is found; where c is a flag, 5 is the first
        // operand and the scan ends without help.
        if (takesArgument && index + 1 < argc && argv[index + 1] != nullptr && argv[index + 1][0] != '-') {
            ++index;
        }
    }
    return false;
}

}  // namespace

QEL_TrevleCommandLine::QEL_TrevleCommandLine()
{
    fakeMode.setDiskMode(1);
    fakeMode.setServerMode(1);
    fakeMode.setEnabled(false);
    fakeMode.setFilespacePrefix(QEL_CString());
    fakeMode.setFileSizeLimit(0);
}

// Returns the words as they were given and overwrites the secret operands in argv itself. The copy
// must be made before the masking, and whoever needs the real operands afterwards has to take them
// from the result.
std::vector<std::string> QEL_TrevleCommandLine::hideSecretOperands(int32_t argc, char** argv)
{
    std::vector<std::string> given;
    for (int32_t index = 0; index < argc; ++index) {
        given.emplace_back(argv[index]);
    }
    const char* options = isHanaProgram(argc > 0 ? argv[0] : nullptr) ? HANA_OPTIONS : BRI_OPTIONS;
    // The function assumed when there is no -f. With several, the last one decides, as in parse.
    std::string function = "backup";
    QEL_System::optind = 1;
    for (;;) {
        QEL_System::optopt = 0;
        const int32_t option = QEL_System::getopt(argc, argv, options);
        // An argument beginning with "-" ends parse with VQM0306X: the words
        // after it are never read, but they may still hold a secret.
        if (option == -1 || (option == ':' && QEL_System::optarg != nullptr)) {
            break;
        }
        if (option == 'f') {
            function = QEL_System::optarg;
        }
    }
    const int32_t first = QEL_System::optind;
    // The trial pass has moved the reader's position, so it is put back for the next reader of the
    // same words.
    QEL_System::optind = 1;
    for (int32_t index = first; index < argc; ++index) {
        if (function == "password") {
            // A "password" operand keeps its first two fields readable, while a "catalog_password"
            // operand is masked as a whole because it has no such fields to keep.
            hidePassword(argv[index]);
        } else if (function == "catalog_password") {
            std::memset(argv[index], '*', std::strlen(argv[index]));
        }
    }
    return given;
}

bool QEL_TrevleCommandLine::isHanaProgram(const char* pArgument0)
{
    if (pArgument0 == nullptr) {
        return false;
    }
    // Keeps the part after the last slash or backslash, so "/opt/bin/rodavezid" matches. The
    // comparison is exact and minds case; a name with a suffix does not match.
    const char* base = pArgument0;
    for (const char* p = pArgument0; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return std::strcmp(base, "rodavezid") == 0;
}

void QEL_TrevleCommandLine::readSimulationOption(char option, const char* pValue)
{
    // These options count only after "-t FAKE" on the command line: "-t FAKE -D 5" is accepted,
    // "-D 5 -t FAKE" is refused. The refusal is recorded for the usage and nothing in fakeMode
    // changes.
    if (!fakeMode.isEnabled()) {
        simulationWithoutSimulation = true;
        simulationOption = optionName(option);
        usage = true;
        return;
    }
    switch (option) {
    case 'D':
    case 'T':
    case 'N': {
        const bool infinite = std::strcmp(pValue, "INFINITE") == 0;
        // INFINITE is stored as 0, which is why a typed 0 is refused. Text without leading digits
        // such as "abc" reads as 0 and is refused too.
        const int32_t value = infinite ? 0 : std::atoi(pValue);
        if (!infinite && value < 1) {
            badSimulationValue = true;
            simulationOption = optionName(option);
            usage = true;
            return;
        }
        if (option == 'D') {
            fakeMode.setDiskThroughput(value);
            fakeMode.setDiskMode(2);
        } else if (option == 'T') {
            fakeMode.setServerThroughput(value);
            fakeMode.setServerMode(2);
        } else {
            fakeMode.setNetworkThroughput(value);
            // Network and server throughput share the server mode, so either option alone switches
            // it to 2.
            fakeMode.setServerMode(2);
        }
        return;
    }
    case 'L': {
        // INFINITE has no special meaning for this option: it reads as 0 and is refused like any
        // other value below 1.
        const int32_t value = std::atoi(pValue);
        if (value < 1) {
            badSimulationValue = true;
            simulationOption = optionName(option);
            usage = true;
            fakeMode.setFileSizeLimit(0);
            return;
        }
        fakeMode.setFileSizeLimit(value);
        return;
    }
    default:
        fakeMode.setFilespacePrefix(QEL_CString(pValue));
        return;
    }
}

QEL_TrevleCommandLine::Outcome QEL_TrevleCommandLine::parse(int32_t argc, const char* const* argv, bool hana,
                                                            const OutputOpener& openOutput)
{
    QEL_System::optind = 1;
    const char* options = hana ? HANA_OPTIONS : BRI_OPTIONS;
    // Done before the loop because -o opens its file as soon as it is read, and a help request may
    // come after it.
    if (asksForHelp(argc, argv, options)) {
        return Outcome::HELP;
    }
    for (;;) {
        // Cleared before each call so that the '?' case can tell an unknown letter, which sets
        // optopt, from a question mark given as an option. A value left from an earlier call would
        // make the latter look unknown.
        QEL_System::optopt = 0;
        const int32_t option = QEL_System::getopt(argc, argv, options);
        if (option == -1) {
            break;
        }
        const char* value = QEL_System::optarg;
        switch (option) {
        case ':':
            if (value != nullptr) {
                // The next word is another option, not this one's argument.
                const QEL_CString name = optionName(static_cast<char>(QEL_System::optopt));
                QEL_DefaultLog::error(QEL_MsgString(65, "VQM0065E", name.data()));
                throw QEL_Exception(QEL_MsgString(306, "VQM0306X"));
            }
            // Without a following word the reader leaves optarg null. This is collected for the
            // usage, unlike the case above, which ends the parse.
            missingArgument = true;
            offendingOptions += optionName(static_cast<char>(QEL_System::optopt));
            usage = true;
            break;
        case '?':
            if (QEL_System::optopt != 0) {
                unknownOption = true;
                offendingOptions += optionName(static_cast<char>(QEL_System::optopt));
            }
            usage = true;
            break;
        case 'u':
            user = QEL_CString(value);
            break;
        case 'f':
            function = QEL_WString(value);
            break;
        case 't':
            // FAKE switches the simulation on and leaves type and hasType alone. Any other value
            // switches it off again, so in "-t FAKE -t file_online" the later one wins, while "-t
            // file_online -t FAKE" keeps the type and simulates.
            if (std::strcmp(value, "FAKE") == 0) {
                fakeMode.setEnabled(true);
                break;
            }
            fakeMode.setEnabled(false);
            type = QEL_WString(value);
            hasType = true;
            if (std::strcmp(value, "file_online") == 0 || std::strcmp(value, "volume_online") == 0) {
                online = true;
                // SAPSWITCH comes first and SAPBACKUP stands in when it is empty. With neither, an
                // online type cannot find its switch files and the usage is due.
                QEL_CString directory = QEL_System::getenv("SAPSWITCH");
                if (directory.length() == 0) {
                    directory = QEL_System::getenv("SAPBACKUP");
                }
                if (directory.length() == 0) {
                    switchDirectoryMissing = true;
                    usage = true;
                } else {
                    // The SAP tool finds the switch files in this directory itself.
                    switchDirectory = directory + "/";
                }
            }
            break;
        case 'n':
            nValue = QEL_CString(value);
            break;
        case 'O':
            optionValue = QEL_CString(value);
            hasOptionValue = true;
            break;
        case 'C':
            cValue = QEL_CString(value);
            break;
        case 'S':
            deviceClass = QEL_CString(value);
            hasDeviceClass = true;
            break;
        case 'V':
            usage = true;
            break;
        case 'F':
            force = true;
            break;
        case 'B':
            backupId = QEL_CString(value);
            hasBackupId = true;
            break;
        case 'P':
            prefix = QEL_CString(value);
            hasPrefix = true;
            break;
        case 'D':
        case 'T':
        case 'N':
        case 'L':
        case 'X':
            readSimulationOption(static_cast<char>(option), value);
            break;
        case 'c':
            if (hana) {
                count = QEL_System::parseUInt64(QEL_CString(value));
            } else {
                cFlag = true;
            }
            break;
        case 'p':
            profilePath = QEL_WString(value);
            hasProfile = true;
            break;
        case 'i':
            inputFile = QEL_WString(value);
            hasInputFile = true;
            break;
        case 'o':
            // The opener is called for every program, but its failure ends the run only for the
            // one with hana set; otherwise reading goes on.
            if (!openOutput(QEL_CString(value)) && hana) {
                return Outcome::END;
            }
            break;
        case 'l':
            // Case is ignored, so "LOG" gives 3 as well. Any other word raises at once and is not
            // collected for the usage.
            if (QEL_ConsoleText::equalsIgnoringAsciiCase(value, "complete")) {
                level = 2;
            } else if (QEL_ConsoleText::equalsIgnoringAsciiCase(value, "log")) {
                level = 3;
            } else {
                throw QEL_Exception(QEL_MsgString(64, "VQM0064E", value));
            }
            break;
        case 's':
            externalBackupId = QEL_CString(value);
            break;
        case 'v':
            // Returns immediately: the words after -v are not read, and operands stays as it was.
            return Outcome::VERSION;
        default:
            usage = true;
            break;
        }
    }
    // The reader stops at the first word that is not an option, so everything from optind on is an
    // operand, even a later word that begins with "-".
    for (int32_t index = QEL_System::optind; index < argc; ++index) {
        operands.push_back(QEL_CString(argv[index]));
    }
    return Outcome::RUN;
}
