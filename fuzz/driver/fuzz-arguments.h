#pragma once

// Command lines out of fuzz input: each line of the input is one argument
// after the program's name, the last line needs no line end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

// The program's name, then the lines, `most` arguments in all. NUL bytes are
// left out, as no real argv can carry one (a NUL would end the argument the
// parser sees but not the one the checks compare against).
inline std::vector<std::string> lineArguments(const char* program, const uint8_t* data, size_t size, size_t most)
{
    std::vector<std::string> arguments{program};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() < most; ++i) {
        if (data[i] == '\n') {
            arguments.push_back(current);
            current.clear();
        } else if (data[i] != '\0') {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty()) {
        arguments.push_back(current);
    }
    return arguments;
}

// The argv over the arguments, null-terminated; valid while they are.
inline std::vector<const char*> argvOf(const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    return argv;
}

}  // namespace fuzzsupport
