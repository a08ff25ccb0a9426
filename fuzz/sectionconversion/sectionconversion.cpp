// A volume call's profile file of sections, turned into the volume profile
// as trevle does before anything else reads it: any bytes must give a
// profile or a library exception, and a profile that comes out holds the
// CLIENT section's statements only under its own names.
//
// The conversion makes "logs" and "shared" in the GLOBAL section's
// directory, so an input may name no path of its own: a "/" is refused, and
// "$TMP" stands for a private directory of the run. An input whose GLOBAL
// section names no directory is skipped too, since the default is the
// program's own directory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/profiles/qel-multisegmentprofile.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-vexpointprofileglobal.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "fuzz/driver/fuzz-privatedirectory.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-system.h"
#include "library/base/qel-time.h"
#include "trevle/frontend/qel-trevleprofilesetup.h"

namespace {

bool namesGlobalDirectory(const QEL_CString& path)
{
    QEL_MultiSegmentProfile sections(QEL_OnlyPointer<QEL_Profile>(new QEL_Profile(0, QEL_CString())));
    sections.registerSectionType("GLOBAL", QEL_OnlyPointer<QEL_Profile>(new QEL_VexpointProfileGlobal()));
    try {
        QEL_Profile::StandardParser parser(path);
        parser.parse(sections);
        return sections.hasSection("GLOBAL") && sections.getSection("GLOBAL").getValues().count("PLENK_DIR") != 0;
    } catch (const QEL_Exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    QEL_System::setArgs(*pArgc, *pArgv);
    fuzzsupport::openCatalogue();
    fuzzsupport::makePrivateDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('/') != std::string::npos) {
        return 0;
    }
    const QEL_CString input = fuzzsupport::writeInput(text);
    if (!namesGlobalDirectory(input)) {
        return 0;
    }
    try {
        QEL_OnlyPointer<QEL_TrevleProfile> converted =
            QEL_TrevleProfileSetup::convertSections(input, QEL_Time(1798380000));
        if (converted->hasProperty("ZARN_BACKUP") || converted->hasProperty("MAX_VERSIONS") ||
            !converted->hasProperty("MAX_SNAPSHOT_VERSIONS")) {
            std::abort();
        }
    } catch (const QEL_Exception&) {
    }
    return 0;
}
