#pragma once

// Opens the message catalogue of the test build and enables call stacks, and
// gives a test program its arguments, as every program does first thing;
// safe to call from every test suite.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "library/base/qel-msgstring.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-stacktracemark.h"

namespace cattest {

inline void openCatalogue()
{
    static const bool opened = [] {
        QEL_StackTraceMark::initialize();
        const char* directory = std::getenv("VORN_NLS_CATALOG_PATH");
        QEL_NlsWrapper_init("zarnerp.cat", directory != nullptr ? directory : ".", 0, nullptr);
        return true;
    }();
    (void)opened;
}

// The program's name alone as its arguments, for what reads them (the
// program's directory, for one), unless the test program has arguments
// already. The name has to live as long as the program: a literal.
inline void giveArguments(const char* pProgram)
{
    static const char* arguments[] = {nullptr, nullptr};
    if (!QEL_System::hasArgs()) {
        arguments[0] = pProgram;
        QEL_System::setArgs(1, arguments);
    }
}

// The message text narrowed, for comparisons.
inline std::string text(const QEL_WString& message)
{
    const QEL_CString narrow = message.toAscii();
    return std::string(narrow.data(), narrow.length());
}

}  // namespace cattest
