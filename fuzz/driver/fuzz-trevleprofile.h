#pragma once

// For the targets that read a backup-interface profile: a profile that
// passes validation must be written, read back by the file reader and
// written again to the same form, with the same server sections, whichever
// reader took it in first.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/profiles/qel-trevleprofile.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "fuzz/driver/fuzz-memoryfile.h"
#include "fuzz/driver/fuzz-privatedirectory.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"

namespace fuzzsupport {

// Before the first input: the catalogue, the program's arguments (the
// GLOBAL section finds its defaults beside the program), the private
// directory and "$TMP/config.prf", an existing file for CONFIG_FILE, which
// file mode requires.
inline void initialiseProfileTarget(int* pArgc, char*** pArgv)
{
    QEL_System::setArgs(*pArgc, *pArgv);
    openCatalogue();
    makePrivateDirectory();
    std::ofstream((privateDirectory() / "config.prf").string()) << "x\n";
}

inline std::string contentOf(const QEL_CString& path)
{
    std::ifstream in(path.data(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The written form of the profile; any error of the writing is part of the
// form (a comment line names what could not be written).
inline std::string writtenForm(QEL_TrevleProfile& profile)
{
    MemoryFile out;
    try {
        profile.writeProfile(out, 7, QEL_Profile::ValueList());
    } catch (const QEL_Exception&) {
    }
    return out.text();
}

// A new profile of the interface mode, as the constructor makes it: a copy
// of one made before the first input, since the constructor's keyword
// tables are the same for every input and cost more than most readings.
inline const QEL_TrevleProfile& prototype(int32_t mode)
{
    static const QEL_TrevleProfile file(QEL_TrevleProfile::FILE_MODE, QEL_CString());
    static const QEL_TrevleProfile volume(QEL_TrevleProfile::VOLUME_MODE, QEL_CString());
    return mode == QEL_TrevleProfile::VOLUME_MODE ? volume : file;
}

inline void readInto(QEL_Profile& profile, const QEL_CString& path)
{
    QEL_Profile::StandardParser parser(path);
    parser.parse(profile);
}

inline bool passesValidation(QEL_TrevleProfile& profile)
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

// Aborts when a validated profile does not write back as it was read.
inline void checkWritesBack(QEL_TrevleProfile& profile, int32_t mode)
{
    if (!passesValidation(profile)) {
        return;
    }
    const std::string first = writtenForm(profile);
    const QEL_CString written = scratchFile("written");
    overwrite(written, first);
    QEL_TrevleProfile read(prototype(mode));
    try {
        readInto(read, written);
    } catch (const QEL_Exception&) {
        std::fprintf(stderr, "written form does not read back:\n%s\n", first.c_str());
        std::abort();
    }
    if (writtenForm(read) != first || read.serverProfiles().size() != profile.serverProfiles().size()) {
        std::fprintf(stderr, "written first:\n%s\nwritten again:\n%s\n", first.c_str(), writtenForm(read).c_str());
        std::abort();
    }
}

}  // namespace fuzzsupport
