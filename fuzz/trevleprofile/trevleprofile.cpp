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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/driver/fuzz-catalogue.h"
#include "fuzz/driver/fuzz-privatedirectory.h"
#include "common/profiles/qel-multisegmentprofile.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-vexpointprofileclient.h"
#include "common/profiles/qel-vexpointprofileglobal.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

std::string contentOf(const QEL_CString& path)
{
    std::ifstream in(path.data(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The written form of the profile; any error of the writing is part of the
// form (a comment line names what could not be written).
std::string writtenForm(QEL_TrevleProfile& profile)
{
    QEL_TemporaryFile output;
    output.close();
    {
        QEL_File out(output.getFileName(), QEL_CString("wb"));
        try {
            profile.writeProfile(out, 7, QEL_Profile::ValueList());
        } catch (const QEL_Exception&) {
        }
    }
    return contentOf(output.getFileName());
}

void readInto(QEL_Profile& profile, const QEL_CString& path)
{
    QEL_Profile::StandardParser parser(path);
    parser.parse(profile);
}

bool passesValidation(QEL_TrevleProfile& profile)
{
    try {
        profile.validate();
        for (QEL_TrevleServerProfile* section : profile.serverProfiles()) {
            section->validate();
        }
    } catch (const QEL_Exception&) {
        return false;
    }
    return true;
}

void readSections(const QEL_CString& path)
{
    QEL_MultiSegmentProfile sections(QEL_OnlyPointer<QEL_Profile>(new QEL_Profile(0, QEL_CString())));
    sections.registerSectionType("CLIENT", QEL_OnlyPointer<QEL_Profile>(new QEL_VexpointProfileClient(1, -1)));
    sections.registerSectionType("GLOBAL", QEL_OnlyPointer<QEL_Profile>(new QEL_VexpointProfileGlobal()));
    try {
        readInto(sections, path);
        for (const QEL_CString& key : sections.getParsedSectionKeys()) {
            try {
                sections.getSection(key).validate();
            } catch (const QEL_Exception&) {
            }
        }
        QEL_TemporaryFile output;
        output.close();
        QEL_File out(output.getFileName(), QEL_CString("wb"));
        sections.writeSections(out, 7);
    } catch (const QEL_Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    // The GLOBAL section finds its defaults beside the program.
    QEL_System::setArgs(*pArgc, *pArgv);
    fuzzsupport::openCatalogue();
    fuzzsupport::makePrivateDirectory();
    // An existing file for CONFIG_FILE, which file mode requires.
    std::ofstream((fuzzsupport::privateDirectory() / "config.prf").string()) << "x\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int32_t mode = (data[0] & 1) != 0 ? QEL_TrevleProfile::VOLUME_MODE : QEL_TrevleProfile::FILE_MODE;
    QEL_TemporaryFile input;
    fuzzsupport::writeInput(input, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

    QEL_TrevleProfile profile(mode, QEL_CString());
    try {
        readInto(profile, input.getFileName());
    } catch (const QEL_Exception&) {
        return 0;
    }
    if (passesValidation(profile)) {
        const std::string first = writtenForm(profile);
        QEL_TemporaryFile written;
        written.write(QEL_CString(first.data(), first.size()));
        written.close();
        QEL_TrevleProfile read(mode, QEL_CString());
        try {
            readInto(read, written.getFileName());
        } catch (const QEL_Exception&) {
            // The written form of a valid profile must read back.
            std::abort();
        }
        if (writtenForm(read) != first || read.serverProfiles().size() != profile.serverProfiles().size()) {
            std::fprintf(stderr, "written first:\n%s\nwritten again:\n%s\n", first.c_str(), writtenForm(read).c_str());
            std::abort();
        }
    }
    readSections(input.getFileName());
    return 0;
}
