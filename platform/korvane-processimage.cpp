/*
 * Hands execv pointers borrowed from the caller's strings, with the closing null it requires.
 */
#include "platform/korvane-processimage.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvane::platform {

int replaceProcessImage(const std::string& path, const std::vector<std::string>& arguments)
{
    std::vector<char*> vector;
    vector.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        vector.push_back(const_cast<char*>(argument.c_str()));
    }
    vector.push_back(nullptr);
    // Unwritten stdio buffers vanish with the old program image, so they go out first.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(path.c_str(), vector.data());
    return errno;
}

}  // namespace korvane::platform
