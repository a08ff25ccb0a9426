// A backup-interface profile taken in by each of the profile's readers: the
// file reader, the key-value reader (one "KEY=value" per line) and the
// string reader (the blank-separated form an init message or a command line
// carries). Whichever reader took it, a profile that passes validation must
// write back as it was read: the readers share one rule for what a value may
// hold.
//
// The first byte chooses the reader (its value modulo 3: file, key-value,
// string), the rest is the text; "$TMP" in it stands for a private
// directory of the run, "$TMP/config.prf" being an existing file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "common/profiles/qel-trevleprofile.h"
#include "fuzz/driver/fuzz-trevleprofile.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    fuzzsupport::initialiseProfileTarget(pArgc, pArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int32_t mode = QEL_TrevleProfile::FILE_MODE;
    const QEL_CString input = fuzzsupport::writeInput(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    QEL_TrevleProfile profile(fuzzsupport::prototype(mode));
    try {
        switch (data[0] % 3) {
        case 0:
            fuzzsupport::readInto(profile, input);
            break;
        case 1: {
            QEL_Profile::SimpleKeyValueParser parser(input, QEL_CString("="));
            parser.parse(profile);
            break;
        }
        default: {
            QEL_Profile::StringParser::TargetMap targets;
            QEL_Profile::StringParser::NameMap names;
            for (const auto& entry : std::as_const(profile).getParameterDescriptors()) {
                targets[entry.first] = &profile;
                names[entry.first] = entry.first;
            }
            const std::string text = fuzzsupport::contentOf(input);
            QEL_Profile::StandardStringParser parser(QEL_CString(text.data(), text.size()));
            parser.parse(targets, names);
            break;
        }
        }
    } catch (const QEL_Exception&) {
        return 0;
    }
    fuzzsupport::checkWritesBack(profile, mode);
    return 0;
}
