// A backup-interface profile file, as an administrator writes it and as the
// daemon reads it again from an init message: any bytes must give a profile
// or a library exception. A profile that passes validation is written, read
// back and written again; the two written forms must be the same, with the
// same server sections. The same bytes are read as a file of ">>>" sections.
//
// The first byte chooses the interface mode (file or volume), the rest is
// the file. "$TMP" in it stands for a private directory of the run, so that
// a seed can name existing paths (validation creates "logs" and "shared" in
// the PLENK_DIR it is given); "$TMP/config.prf" is an existing file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/driver/fuzz-memoryfile.h"
#include "fuzz/driver/fuzz-privatedirectory.h"
#include "fuzz/driver/fuzz-trevleprofile.h"
#include "common/profiles/qel-multisegmentprofile.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-vexpointprofileclient.h"
#include "common/profiles/qel-vexpointprofileglobal.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

using fuzzsupport::readInto;

void readSections(const QEL_CString& path)
{
    // The section types as made new, copied from ones made once.
    static const QEL_VexpointProfileClient client(1, -1);
    static const QEL_VexpointProfileGlobal global;
    QEL_MultiSegmentProfile sections(QEL_OnlyPointer<QEL_Profile>(new QEL_Profile(0, QEL_CString())));
    sections.registerSectionType("CLIENT", QEL_OnlyPointer<QEL_Profile>(new QEL_VexpointProfileClient(client)));
    sections.registerSectionType("GLOBAL", QEL_OnlyPointer<QEL_Profile>(new QEL_VexpointProfileGlobal(global)));
    try {
        readInto(sections, path);
        for (const QEL_CString& key : sections.getParsedSectionKeys()) {
            try {
                sections.getSection(key).validate();
            } catch (const QEL_Exception&) {
            }
        }
        fuzzsupport::MemoryFile out;
        sections.writeSections(out, 7);
    } catch (const QEL_Exception&) {
    }
}

}  // namespace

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
    const int32_t mode = (data[0] & 1) != 0 ? QEL_TrevleProfile::VOLUME_MODE : QEL_TrevleProfile::FILE_MODE;
    const QEL_CString input = fuzzsupport::writeInput(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

    QEL_TrevleProfile profile(fuzzsupport::prototype(mode));
    try {
        readInto(profile, input);
    } catch (const QEL_Exception&) {
        return 0;
    }
    fuzzsupport::checkWritesBack(profile, mode);
    readSections(input);
    return 0;
}
