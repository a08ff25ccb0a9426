#pragma once

#include <cstdint>

// The program entry of trevle: log writers and message catalogue, the
// command line, the profile and call set-up, the application object (the
// DE*Vured entry, or the HANA entry under the program name "rodavezid"), the
// call check, the operation through the daemon, and the end messages with
// the exit code: the daemon's return code, 1 when it was 0 but an error or
// warning was written, 2 for every call that could not run.
//
// Threading: the main thread; the data mover's threads run only inside the
// operation.
class QEL_TrevleMain {
public:
    static int32_t run(int32_t argc, char** argv);
};
