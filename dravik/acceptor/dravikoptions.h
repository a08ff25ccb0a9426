#pragma once

// The daemon's server options and the process-wide values they set.

#include <cstdint>
#include <memory>

#include "dravik/acceptor/qel-peercheck.h"
#include "library/base/qel-cstring.h"
#include "library/thread/qel-tlslogwriter.h"

// The parsed options, copied by value into every listener.
struct DravikOptions {
    QEL_CString listenPort;                            // "-p", blanks removed at both ends by the run
    std::shared_ptr<QEL_TlsLogWriter> pcLogWriter;     // the per-thread writer of the default log
    QEL_CString listenAddress;                         // the registry's "listenaddress"; empty: loopback only
    std::shared_ptr<const QEL_PeerCheck> pcPeerCheck;  // decides who is served
};

// The administration tool's server, from the two operands; empty and 0 until
// the options give them. Written while the daemon starts, before threads run.
extern QEL_CString Monitor_Host;
extern int32_t Monitor_Port;

// Fills the record from the command line (program path first):
//   -p port   -t file   -f flags   -s text   -n   -v   [<tools_host> <tools_port>]
// Makes the per-thread log writer (library threads start with their
// creator's writer; no fallback) and the default log over it, and starts the
// trace that "-t" asks for. A usage fault prints the usage line and throws
// QEL_ServerExit(1); a QEL_Exception of a step passes to the caller.
DravikOptions& parseServerOptions(DravikOptions& options, int32_t argc, const char* const* argv);

void printVersionBanner();
void printServerUsage(const char* programPath);

// The trace object that "-t" without "-f" holds for the run; released by the
// run's end and by a usage fault.
void releaseServerTraceObject();

// The registry key of the daemon's parameters.
extern const char* const DRAVIK_PARAMETERS_KEY;
