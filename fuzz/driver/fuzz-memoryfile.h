#pragma once

// A file for the profile writers that keeps what they write in memory: the
// written form of each input is compared or dropped, and writing it to a
// file and reading it again cost more than the writing.

#include <cstddef>
#include <string>

#include "library/base/qel-cstring.h"
#include "library/base/qel-file.h"

namespace fuzzsupport {

class MemoryFile : public QEL_File {
public:
    bool isOpen() const override { return true; }
    size_t write(const void* pData, size_t length) override
    {
        mText.append(static_cast<const char*>(pData), length);
        return length;
    }
    size_t write(const QEL_CString& text) override { return write(text.data(), text.length()); }
    int32_t putString(const char* pText) override
    {
        const std::string text(pText);
        write(text.data(), text.size());
        return static_cast<int32_t>(text.size());
    }
    void close() override {}

    const std::string& text() const { return mText; }

private:
    std::string mText;
};

}  // namespace fuzzsupport
