#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"

// What the two RMAN incremental handlers share: the checks that keep outside
// texts from changing what an rman command file or a catalogue query does,
// the pieces of those files, and the rman run itself (an argument vector, no
// shell, the command file on standard input, NLS_LANG for ASCII messages).
//
// Threading: class-wide operations; any thread may call them.
class QEL_RMANScript {
public:
    // QEL_IllegalParameterException (VQM9206E) naming the parameter when the
    // value holds a line end, a carriage return or one of the bytes given.
    // A secret is shown as "***" in the exception.
    static void checkText(const char* pParameter, const std::string& value, const char* pForbidden,
                          bool secret = false);
    // The catalogue texts: no line end, carriage return or double quote
    // (the password sits between double quotes).
    static void checkCatalog(const std::string& user, const std::string& password, const std::string& connect);
    // A name between single quotes: no quote of either kind.
    static void checkName(const char* pParameter, const std::string& value);
    // A value inside ENV=(...): no quote, comma or ")".
    static void checkEnvValue(const char* pParameter, const std::string& value);

    // "connect target /" and the catalogue connection, each on its line.
    static std::string connectLines(const std::string& user, const std::string& password, const std::string& connect);
    // "allocate channel 'c<i>' type SBT parms 'ENV=(<env>)';" for 1..count.
    static std::string channelLines(int32_t count, const std::string& env);
    // "'<name>'" a line, every line but the first beginning with a comma.
    static std::string nameLines(const std::vector<std::string>& names);
    // Blanks, tabs, line feeds and carriage returns dropped at both ends.
    static std::string trim(const std::string& text);
    static std::vector<std::string> splitLines(const std::string& text);
    // A log text without message number.
    static QEL_MsgString text(const std::string& line);

    // Runs rman on the command text (a 0600 file that is gone when this
    // returns); the trace shows the masked text. rman's output is appended
    // to output. QEL_Process::Exception when rman cannot be started.
    static int32_t runRman(const std::string& text, const std::string& maskedText, std::string& output);
};
