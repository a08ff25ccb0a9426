#pragma once

// What the fuzz targets that raise the system's exceptions need before the
// first input: the stack-trace marks, and the message catalogue from
// VORN_NLS_CATALOG_PATH (the corpus tests set it; a campaign by hand may run
// from the build's bin directory instead).

#include <cstdlib>

#include "library/base/qel-nlswrapper.h"
#include "library/thread/qel-stacktracemark.h"

namespace fuzzsupport {

inline void openCatalogue()
{
    QEL_StackTraceMark::initialize();
    const char* directory = std::getenv("VORN_NLS_CATALOG_PATH");
    QEL_NlsWrapper_init("zarnerp.cat", directory != nullptr ? directory : ".", 0, nullptr);
}

}  // namespace fuzzsupport
