#pragma once

// What the targets that read a tool's output file share: the input cut into
// the lines a line reader gives (each with its line end, the last one
// without when the input does not end in one), and one reading tried with
// the library's exceptions taken as an answer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"

namespace fuzzsupport {

inline std::vector<QEL_CString> linesOf(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<QEL_CString> lines;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\n') {
            lines.emplace_back(text + start, i + 1 - start);
            start = i + 1;
        }
    }
    if (start < size) {
        lines.emplace_back(text + start, size - start);
    }
    return lines;
}

// Runs the reading; a library exception is one of its answers.
inline void guarded(const std::function<void()>& read)
{
    try {
        read();
    } catch (const QEL_Exception&) {
    }
}

}  // namespace fuzzsupport
