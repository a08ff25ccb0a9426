// The one join of local paths: a directory and a name with one separator.
#pragma once

#include <string>

namespace korvane::platform {

// The path of name in directory: one separator between them, none added
// when directory already ends with one. Every join of a local path goes
// through here.
std::string joinPath(const std::string& directory, const std::string& name);

}  // namespace korvane::platform
