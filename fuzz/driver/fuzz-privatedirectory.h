#pragma once

// For the targets whose inputs name paths: a directory of the run's own,
// made before the first input and removed when the run ends, which "$TMP" in
// an input stands for, so that a seed can name paths that exist without
// reaching outside the run.

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A file of the private directory under a fixed name. Each input writes
// over it, so that a reader given a file name gets the same file on every
// run and no file is made or removed per input.
inline QEL_CString scratchFile(const char* name)
{
    return QEL_CString((privateDirectory() / name).string().c_str());
}

// Writes the text over the scratch file in place and cuts the file to the
// text's length. A file emptied and written again is flushed to the disk
// when it is closed on some file systems, which cost more than a reading.
inline void overwrite(const QEL_CString& name, const std::string& text)
{
    {
        std::fstream file(name.data(), std::ios::in | std::ios::out | std::ios::binary);
        if (!file.is_open()) {
            file.open(name.data(), std::ios::out | std::ios::binary);
        }
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::error_code ignored;
    if (std::filesystem::file_size(name.data(), ignored) != text.size()) {
        std::filesystem::resize_file(name.data(), text.size(), ignored);
    }
}

// The input as the file a reader is given (the scratch file "input"), each
// "$TMP" replaced by the private directory; returns the file's name.
inline QEL_CString writeInput(std::string text)
{
    for (size_t at = text.find("$TMP"); at != std::string::npos; at = text.find("$TMP", at + 1)) {
        text.replace(at, 4, privateDirectory().string());
    }
    const QEL_CString name = scratchFile("input");
    overwrite(name, text);
    return name;
}

}  // namespace fuzzsupport
