#pragma once

// A private scratch directory per test and the message number of a failure.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "library/base/qel-exception.h"
#include "tests/library/base/catalogue-test-support.h"

namespace acceptortest {

class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-acceptor-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        mPath = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string file(const std::string& name) const { return mPath + "/" + name; }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// The message identifier ("VQM9201E") of what the call raises: "" when it
// returns, "?" when it raises something outside the system's family.
inline std::string raisedId(const std::function<void()>& call)
{
    try {
        call();
    } catch (const QEL_Exception& exception) {
        return cattest::text(exception.getMsgString()).substr(0, 8);
    } catch (...) {
        return "?";
    }
    return "";
}

}  // namespace acceptortest
