/*
 * Joins a directory and a name; an empty directory also gets the slash, giving "/name".
 */
#include "platform/korvane-pathjoin.h"

namespace korvane::platform {

std::string joinPath(const std::string& directory, const std::string& name)
{
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

}  // namespace korvane::platform
