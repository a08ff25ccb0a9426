#include "dravik/acceptor/serviceworker.h"

#include <iostream>
#include <thread>
#include <vector>

#include "dravik/acceptor/serverrun.h"
#include "dravik/acceptor/servicemain.h"
#include "platform/korvane-signals.h"

int32_t serviceWorker(int32_t argc, const char* const* argv)
{
    // Start pending three times while the worker sets up, then running; as
    // a service the check points are 2, 3 and 4, then 0.
    for (int32_t report = 0; report < 3; ++report) {
        if (!reportStatus(SERVICE_STATE_START_PENDING, 0, 3000)) {
            return 0;
        }
    }
    if (!reportStatus(SERVICE_STATE_RUNNING, 0, 0)) {
        return 0;
    }
    return runServer(argc, argv);
}

bool consoleControlHandler(int32_t signal)
{
    if (signal != korvane::platform::SIGNAL_INTERRUPT && signal != korvane::platform::SIGNAL_TERMINATE) {
        return false;
    }
    std::cout << "Stopping "
              << "Dravik Service"
              << "." << std::endl;
    requestServerStop();
    return true;
}

int32_t runConsoleMode(int32_t argc, const char* const* argv)
{
    setConsoleMode(true);
    if (korvane::platform::blockStopSignals() != 0) {
        std::cout << "The stop signals cannot be blocked." << std::endl;
        return 2;
    }
    // The program path, then what followed the mode word.
    std::vector<const char*> arguments;
    arguments.push_back(argc > 0 ? argv[0] : "dravik");
    for (int32_t i = 2; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    arguments.push_back(nullptr);
    std::cout << "Debugging "
              << "Dravik Service"
              << "." << std::endl;
    // A plain thread, not a library one: the server run waits for every
    // library thread to end, and this one ends only after the run.
    std::thread console([] {
        for (;;) {
            const int32_t signal = korvane::platform::waitForStopSignal();
            if (signal <= 0) {
                return;
            }
            consoleControlHandler(signal);
        }
    });
    const int32_t result = serviceWorker(static_cast<int32_t>(arguments.size()) - 1, arguments.data());
    korvane::platform::wakeStopSignalWaiter();
    console.join();
    return result;
}
