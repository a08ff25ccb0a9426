// Replaces the running program by another one, keeping the process: the
// program's exit is the process's exit. Used where a front end hands the
// whole call to a program of its own (trevle's volume program).
//
// Threading: only while the process runs one thread.
#pragma once

#include <string>
#include <vector>

namespace korvane::platform {

// execv of the absolute path with the arguments (the first one included);
// no search and no command interpreter. Returns only on failure, with the
// error number.
int replaceProcessImage(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace korvane::platform
