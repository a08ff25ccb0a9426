// The daemon's entry. A mode word ("-" or "/", any case) installs, removes
// or updates the service entry, or runs the server in the foreground until
// SIGINT or SIGTERM (console); without any argument the program is the
// service. "-h", "--help" and "-?" print the usage and end with 0; a word
// the program does not know prints it and ends with 1, as the other
// administrative refusals do.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "dravik/acceptor/qel-dravik.h"
#include "dravik/acceptor/serverrun.h"
#include "dravik/acceptor/serviceinstall.h"
#include "dravik/acceptor/servicemain.h"
#include "dravik/acceptor/serviceworker.h"
#include "dravik/handlers/qel-initialhandlers.h"
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

void printModeUsage()
{
    const char* program = "dravik";
    std::printf("%s -install -p <port> <tools_host> <tools_port>                  to install the service\n", program);
    std::printf("%s -remove                                             to remove the service\n", program);
    std::printf("%s -console [-p <port>] [-v] <tools_host> <tools_port> to run as a console app for debugging\n",
                program);
    std::printf("%s -update  <tools_host> <tools_port>                  to change tools_name and tools_port\n",
                program);
    std::fflush(stdout);
}

void printGeneralUsage()
{
    printModeUsage();
    // The service's own six lines, although no dispatcher is called here:
    // the journal shows them at every start.
    std::printf("\nStartServiceCtrlDispatcher being called.\n");
    std::printf("This may take several seconds.  Please wait.\n");
    std::fflush(stdout);
}

// Bad options and an unopenable port end the daemon where they are found,
// with connection threads possibly still running: no static object is
// destroyed under them.
int serverExit(int32_t result)
{
    std::cout.flush();
    std::fflush(stdout);
    if (result == 1 || result == 10) {
        std::_Exit(result);
    }
    return result;
}

// The catalogue's directory: VORN_NLS_CATALOG_PATH, else beside the program
// or in the installed tree's share directory.
std::string catalogueDirectory()
{
    const QEL_CString own = QEL_System::getExecutableDirectory();
    return QEL_NlsWrapper_catalogueDirectory(std::string(own.data(), own.length()), "zarnerp.cat");
}

}  // namespace

int main(int argc, char** argv)
{
    const char* const* arguments = argv;
    try {
        QEL_StackTraceMark::initialize();
        QEL_System::setArgs(argc, arguments);
        QEL_NlsWrapper_init("zarnerp.cat", catalogueDirectory().c_str(), 0, nullptr);
    } catch (const QEL_Exception& exception) {
        std::cerr << exception.getMessage().toAscii().data() << std::endl;
        return 2;
    }
    QEL_Dravik::setInitialHandlerFactory(&QEL_InitialHandlers::make);
    setServiceControlerFactoryRegistration(&QEL_LumoServiceControlerFactory::registerLibraryFactories);
    switch (parseDaemonCommandLine(argc, arguments).mode) {
    case DaemonCommandLine::Mode::Console:
        return serverExit(runConsoleMode(argc, arguments));
    case DaemonCommandLine::Mode::Install:
        return runInstallMode(argc, arguments);
    case DaemonCommandLine::Mode::Remove:
        return runRemoveMode();
    case DaemonCommandLine::Mode::Update:
        return runUpdateMode(argc, arguments);
    case DaemonCommandLine::Mode::Help:
        printModeUsage();
        return 0;
    case DaemonCommandLine::Mode::Unknown:
        printModeUsage();
        return 1;
    case DaemonCommandLine::Mode::Service:
        break;
    }
    printGeneralUsage();
    return serverExit(runServiceMode());
}
