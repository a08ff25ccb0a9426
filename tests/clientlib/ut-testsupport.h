// Small fixtures shared by the storage-client library's tests: a scratch
// directory removed with its owner, a scoped character locale and the
// locale formats reset to their defaults.
#pragma once

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "clientlib/nls/nllocale.h"

namespace clientlibtest {
class ScratchDir {
public:
    ScratchDir()
    {
        std::random_device random;
        mPath = std::filesystem::temp_directory_path() /
                ("clientlib-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(mPath);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(mPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(mPath, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return mPath; }
    std::string file(const std::string& name) const { return (mPath / name).string(); }

private:
    std::filesystem::path mPath;
};

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void writeAll(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Sets the character locale for a test and restores the previous one.
class CtypeLocale {
public:
    explicit CtypeLocale(const char* name)
    {
        const char* pOld = std::setlocale(LC_CTYPE, nullptr);
        mOld = pOld == nullptr ? "C" : pOld;
        mOk = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, mOld.c_str()); }
    bool ok() const { return mOk; }

private:
    std::string mOld;
    bool mOk;
};

// The default date and time formats ("%m/%d/%Y", "%H:%M:%S") for a test.
class DefaultFormats {
public:
    DefaultFormats()
    {
        mSaved = *nlGetLocaleFormat();
        nlSetDateFormat(1);
        nlSetTimeFormat(1);
        nlSetNumberFormat(1);
    }
    ~DefaultFormats() { *nlGetLocaleFormat() = mSaved; }

private:
    nlsLocaleFormat mSaved;
};
}  // namespace clientlibtest
