#pragma once

// For the targets whose inputs name paths: a directory of the run's own,
// made before the first input and removed when the run ends, which "$TMP" in
// an input stands for, so that a seed can name paths that exist without
// reaching outside the run.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "library/base/qel-cstring.h"
#include "library/base/qel-temporaryfile.h"

namespace fuzzsupport {

inline std::filesystem::path& privateDirectory()
{
    static std::filesystem::path directory;
    return directory;
}

inline void removePrivateDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(privateDirectory(), ignored);
}

// Made from a fresh unique file name, which is taken over as a directory.
inline void makePrivateDirectory()
{
    const QEL_CString name = QEL_TemporaryFile::createTempFileName();
    std::filesystem::remove(name.data());
    privateDirectory() = std::filesystem::path(name.data());
    std::filesystem::create_directory(privateDirectory());
    std::atexit(removePrivateDirectory);
}

// The input as the file a reader is given, each "$TMP" replaced by the
// private directory.
inline void writeInput(QEL_TemporaryFile& file, std::string text)
{
    for (size_t at = text.find("$TMP"); at != std::string::npos; at = text.find("$TMP", at + 1)) {
        text.replace(at, 4, privateDirectory().string());
    }
    file.write(QEL_CString(text.data(), text.size()));
    file.close();
}

}  // namespace fuzzsupport
