// The process attaches the library: the start-up runs before RMAN's first
// call. This object is linked after every other one, so its initialiser
// runs last and the clean-up that the start-up registers runs before any of
// the library's process-wide objects is destroyed.

#include "mmapi/korvane-sbt.h"

namespace {

__attribute__((constructor)) void onLoad()
{
    __init_Lib();
}

}  // namespace
