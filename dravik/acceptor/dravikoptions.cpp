/*
 * Reads the daemon's command line into an options record and sets up logging and tracing on the
 * way. The default log gets its new writer before any option is read; then the options are
 * collected, the trace is started and the operands are checked. What outlives a call (the trace
 * object, the installed writer and the mark of an opened trace stream) sits in one process-wide
 * state under a mutex, where a later call finds it.
 */
#include "dravik/acceptor/dravikoptions.h"

#include <iostream>
#include <string>

#include "common/messages/qel-productversion.h"
#include "dravik/acceptor/qel-defaulttraceobject.h"
#include "dravik/acceptor/qel-serverexit.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"

QEL_CString Monitor_Host;
int32_t Monitor_Port = 0;

const char* const DRAVIK_PARAMETERS_KEY = "SYSTEM\\CurrentControlSet\\Services\\Dravik\\Parameters";

namespace {

// Process-wide state of the options; changed by the starting thread only.
struct OptionState {
    QEL_Mutex mutex;
    QEL_CountedPointer<QEL_DefaultTraceObject> pcTraceObject;  // "-t" without "-f"
    bool traceStreamOpened = false;                            // "-t" with "-f", once per process
    std::shared_ptr<QEL_LogWriter> pcDefaultLogWriter;         // the writer put into the default log
};

OptionState& optionState()
{
    static OptionState* pState = new OptionState();  // lives for the process
    return *pState;
}

// Leading decimal digits; text that is no number gives 0.
uint32_t decimal(const char* pText)
{
    uint64_t value = 0;
    for (const char* p = pText; p != nullptr && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Clamps instead of wrapping: "4294967296" gives 0xFFFFFFFF, while "12ab" stops at the
        // letter and gives 12. The value is at most 0xFFFFFFFF before each multiplication, so the
        // 64-bit arithmetic cannot overflow.
        if (value > 0xFFFFFFFFull) {
            return 0xFFFFFFFFu;
        }
    }
    return static_cast<uint32_t>(value);
}

[[noreturn]] void usageExit(const char* programPath)
{
    printServerUsage(programPath);
    // The operand check runs after the trace has been started, so the object held in the state is
    // let go here before the exception leaves.
    releaseServerTraceObject();
    throw QEL_ServerExit(1);
}

}  // namespace

void printVersionBanner()
{
    std::cout << "Dravik " << QEL_ProductVersion::kText << " (Build " << QEL_ProductVersion::kBuild << ") compiled "
              << __DATE__ << "\n\n";
    std::cout.flush();
}

void printServerUsage(const char* programPath)
{
    std::cout << "Usage: " << (programPath != nullptr ? programPath : "dravik") << " -p port [-v]" << std::endl;
}

void releaseServerTraceObject()
{
    OptionState& state = optionState();
    // Declared outside the locked block so that it is destroyed after the mutex is released. If it
    // holds the last reference, the trace object's destructor, which stops the trace and takes the
    // trace lock, runs without the state mutex held.
    QEL_CountedPointer<QEL_DefaultTraceObject> pcGone;
    {
        QEL_MutexLock lock(&state.mutex);
        pcGone = state.pcTraceObject;
        state.pcTraceObject = nullptr;
    }
}

DravikOptions& parseServerOptions(DravikOptions& options, int32_t argc, const char* const* argv)
{
    options = DravikOptions();
    OptionState& state = optionState();
    options.pcLogWriter = std::make_shared<QEL_TlsLogWriter>(1, std::shared_ptr<QEL_LogWriter>());
    {
        QEL_MutexLock lock(&state.mutex);
        // A later run's writer takes the place of the earlier one.
        QEL_DefaultLog::create(std::shared_ptr<QEL_LogWriter>());
        QEL_DefaultLog::replace(options.pcLogWriter, state.pcDefaultLogWriter);
        // Remembered so that the next call can name it as the writer to be replaced.
        state.pcDefaultLogWriter = options.pcLogWriter;
    }
    const char* programPath = argc > 0 ? argv[0] : nullptr;
    bool portGiven = false;
    bool flagsGiven = false;
    uint32_t flags = 0;
    const char* pTraceFile = nullptr;
    // The scan position is static and survives a call; without the reset a second parse would
    // start where the first one ended.
    QEL_System::optind = 1;
    for (;;) {
        const int32_t option = QEL_System::getopt(argc, argv, "p:t:f:s:cnvh?");
        if (option == -1) {
            break;
        }
        switch (option) {
        case 'p':
            options.listenPort = QEL_CString(QEL_System::optarg);
            portGiven = true;
            break;
        case 't':
            setTraceCommandLine(argc, argv);
            pTraceFile = QEL_System::optarg;
            break;
        case 'f':
            flags = decimal(QEL_System::optarg);
            flagsGiven = true;
            break;
        case 's':
        case 'n':
            break;
        case 'v':
            printVersionBanner();
            break;
        default:
            usageExit(programPath);
        }
    }
    // Done after the loop because "-f" may stand before or after "-t", and its presence decides
    // between the plain stream and the trace object.
    if (pTraceFile != nullptr) {
        if (flagsGiven) {
            bool first;
            {
                QEL_MutexLock lock(&state.mutex);
                // Test and set happen under one lock. The mark is set before the file is opened,
                // so later calls skip the opening even if this attempt fails.
                first = !state.traceStreamOpened;
                state.traceStreamOpened = true;
            }
            int32_t error = 0;
            std::ostream* pStream = first ? openTraceFile(pTraceFile, &error) : nullptr;
            if (pStream != nullptr) {
                startTrace(pStream, true);
                setTraceFlags(flags);
            }
        } else {
            QEL_CountedPointer<QEL_DefaultTraceObject> pcTrace =
                QEL_DefaultTraceObject::instance(QEL_WString(QEL_CString(pTraceFile)), TRACE_ALL, 0);
            QEL_MutexLock lock(&state.mutex);
            state.pcTraceObject = pcTrace;
        }
    }
    // With "dravik -p 1500 host 1600" argc is 5 and the scan stops at index 3, which leaves 2
    // operands. One operand alone is a usage fault, as host and port belong together.
    const int32_t operands = argc - QEL_System::optind;
    if (!portGiven || (operands != 0 && operands != 2)) {
        usageExit(programPath);
    }
    if (operands == 2) {
        Monitor_Host = QEL_CString(argv[QEL_System::optind]);
        Monitor_Port = static_cast<int32_t>(decimal(argv[QEL_System::optind + 1]));
    }
    return options;
}
