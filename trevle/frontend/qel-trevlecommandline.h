#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/profiles/qel-fakemode.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// The command line of trevle: options read with the system's option scan
// (one option letter per word, an argument always the next word), the
// simulation options, the online types' switch directory and the operands.
// Problems that the call check reports later are noted here with the text
// of the offending options; an argument that begins with "-" and an unknown
// -l level end the reading at once with an exception.
//
// Threading: start-up code on the main thread (the option scan's state is
// process-wide).
class QEL_TrevleCommandLine {
public:
    enum class Outcome {
        RUN,      // go on with the call
        VERSION,  // -v: the banner, then exit 0
        HELP,     // -h, --help or -?: the usage, then exit 0
        END       // HANA mode, -o not opened: the banner, then exit 1
    };

    // Opens the -o file and adds its writer; false when it cannot be opened
    // (the opener writes VQM0061W).
    using OutputOpener = std::function<bool(const QEL_CString& path)>;

    QEL_TrevleCommandLine();

    // Reads argv from its second word. -h, --help or -? among the options
    // gives HELP before any option acts (no -o file is opened). VQM0065E then QEL_Exception VQM0306X
    // for an option argument beginning with "-"; QEL_Exception VQM0064E for
    // -l with a word other than "complete" or "log". Online types read
    // SAPSWITCH, else SAPBACKUP.
    Outcome parse(int32_t argc, const char* const* argv, bool hana, const OutputOpener& openOutput);

    // The program's first step, before anything else reads argv: in argv
    // itself, whose words every user of the host can read from the process
    // table, the secrets of a password call's operands become '*': with
    // -f password the text after the second ':' of each operand (the whole
    // operand when it has fewer), with -f catalog_password the whole
    // operand. The operands are found by parse's own option scan, also when
    // the scan ends early on a bad option. Returns every word as given, for
    // parse and for the volume program; another function changes nothing.
    static std::vector<std::string> hideSecretOperands(int32_t argc, char** argv);

    // The HANA mode's program name: the base name of argv[0] (after its last
    // '/' or '\'), exactly "rodavezid".
    static bool isHanaProgram(const char* pArgument0);

    // Call parameters.
    QEL_WString function = QEL_WString(u"backup");
    QEL_WString type;  // empty: "file" is set after reading
    bool hasType = false;
    QEL_WString profilePath;
    bool hasProfile = false;
    QEL_WString inputFile;
    bool hasInputFile = false;
    QEL_CString user;
    QEL_CString externalBackupId;
    QEL_CString optionValue;  // -O
    bool hasOptionValue = false;
    QEL_CString deviceClass;  // -S
    bool hasDeviceClass = false;
    QEL_CString prefix;  // -P
    bool hasPrefix = false;
    QEL_CString backupId;  // -B
    bool hasBackupId = false;
    QEL_CString nValue;
    QEL_CString cValue;
    int32_t level = 1;
    uint64_t count = 0;
    bool cFlag = false;
    bool force = false;
    QEL_FakeMode fakeMode;

    // Noted problems.
    bool usage = false;
    bool unknownOption = false;
    bool missingArgument = false;
    bool switchDirectoryMissing = false;
    bool simulationWithoutSimulation = false;
    bool badSimulationValue = false;
    QEL_CString offendingOptions;
    QEL_CString simulationOption;

    // Online types: the switch directory with a '\' appended, and whether
    // the switch-file handler is to be made.
    bool online = false;
    QEL_CString switchDirectory;

    std::vector<QEL_CString> operands;

private:
    void readSimulationOption(char option, const char* pValue);
};
