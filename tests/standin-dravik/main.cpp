// standin-dravik SETTINGS [PORTFILE]: serves clients one at a time until it
// is stopped (SIGINT or SIGTERM).

#include <cstdlib>
#include <cstdio>
#include <string>

#include "library/base/qel-nlswrapper.h"
#include "platform/korvane-signals.h"
#include "standin-dravik/standin-dravik.h"
#include "standin-dravik/standin-settings.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: standin-dravik SETTINGS [PORTFILE]\n");
        return 2;
    }
    // Comes before the daemon is made, while the wait comes only after the port is out.
    korvane::platform::blockStopSignals();
    // Without the variable, the catalogue is looked for in the current directory.
    const char* catalogue = std::getenv("VORN_NLS_CATALOG_PATH");
    try {
        QEL_NlsWrapper_init("zarnerp.cat", catalogue != nullptr ? catalogue : ".", 0, nullptr);
    } catch (...) {
        std::fprintf(stderr, "standin-dravik: no message catalogue\n");
        return 2;
    }
    standin::StandinDravik::registerClasses();
    standin::Settings settings;
    std::string error;
    if (!standin::readSettings(argv[1], settings, error)) {
        std::fprintf(stderr, "standin-dravik: %s\n", error.c_str());
        return 2;
    }
    standin::StandinDravik daemon(settings, argc == 3 ? argv[2] : "");
    std::printf("%u\n", daemon.port());
    // Output to a pipe is buffered, so without the flush a reader waiting for the port would get
    // nothing until exit.
    std::fflush(stdout);
    korvane::platform::waitForStopSignal();
    // The transcript is read after the stop, so standard output holds the port line first and the
    // transcript lines after it.
    daemon.stop();
    for (const std::string& line : daemon.transcript()) {
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
