// What sqlplus writes into its output file is read back by the Oracle
// control object: the instance mode, data, control and redo log files,
// tablespace names, parameter values, the role, the version and the numbers
// of single-value queries. Any bytes must give an answer or a library
// exception.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/driver/fuzz-catalogue.h"
#include "fuzz/driver/fuzz-lines.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/thread/qel-stacktracemark.h"
#include "common/dbcontrol/qel-oraclectl.h"

using fuzzsupport::guarded;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Lines with their line ends, as the line reader gives them.
    const std::vector<QEL_CString> lines = fuzzsupport::linesOf(data, size);
    const std::vector<QEL_OracleCtl::TokenLine> tokens = QEL_OracleCtl::toTokenLines(lines);

    guarded([&] { (void)QEL_OracleCtl::parseMode(tokens); });
    guarded([&] {
        QEL_OracleCtl::NameList files;
        QEL_CString read;
        (void)QEL_OracleCtl::parseFileRows(tokens, files, read);
    });
    guarded([&] {
        QEL_OracleCtl::NameList files;
        QEL_OracleCtl::parseControlFileRows(tokens, files);
    });
    guarded([&] {
        QEL_OracleCtl::NameList names;
        QEL_OracleCtl::parseNameRows(tokens, names);
    });
    guarded([&] {
        QEL_OracleCtl::NameList members;
        QEL_OracleCtl::parseRedoLogMembers(lines, members);
    });
    guarded([&] { (void)QEL_OracleCtl::parseParameterValue(lines); });
    guarded([&] { (void)QEL_OracleCtl::parseRole(lines); });
    guarded([&] { (void)QEL_OracleCtl::parseVersion(lines.empty() ? QEL_CString() : lines.front()); });
    for (const QEL_CString& line : lines) {
        guarded([&] { (void)QEL_OracleCtl::leadingNumber(line); });
    }
    return 0;
}
