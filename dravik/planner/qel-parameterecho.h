#pragma once

#include <cstdint>
#include <vector>

#include "library/base/qel-msgstring.h"

class QEL_Para;

// What a backup-interface run shows the user: the parameters the daemon
// uses (the echo after the profile checks) and, at the end, the report of
// each file. The texts are the catalogue's; this class only chooses the
// messages, their inserts and the way each travels: to the default log, or
// to the client as a numbered log message that the client prints.
//
// Threading: reads the planner on the planner's own thread.
class QEL_ParameterEcho {
public:
    struct Line {
        QEL_MsgString message;
        bool toClient;
    };

    // The echo, in its order.
    static std::vector<Line> parameters(QEL_Para& planner);
    // The per-file report (REPORT 2 and above, backups and restores that are
    // not a library client's); empty otherwise or for an empty list.
    static std::vector<Line> fileReport(QEL_Para& planner);

    // The catalogue text of a message without its identifier.
    static QEL_WString textOf(const QEL_MsgString& message);
};
