#include "common/dbcontrol/oraclectl-test-support.h"

#include <filesystem>

#include "library/base/qel-exception.h"

namespace dbtest {

std::string modeOutput(const std::string& status, const std::string& logins)
{
    return "\nSTATUS       LOGINS\n------------ ----------\n" + status + "       " + logins + "\n\nSQL> ";
}

std::string downOutput()
{
    return "ERROR:\nORA-01034: ORACLE not available\nProcess ID: 0\nSession ID: 0 Serial number: 0\n";
}

std::vector<std::string> items(const QEL_List<QEL_CString>& list)
{
    std::vector<std::string> result;
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    while (it.next()) {
        result.push_back(str(it.current()));
    }
    return result;
}

Caught catchException(const std::function<void()>& call)
{
    Caught caught;
    try {
        call();
    } catch (const QEL_Exception& e) {
        caught.number = e.getMessage().getNumber();
        caught.text = str(e.getMessage());
        // A marker keeps an exception without text apart from no exception at all.
        if (caught.text.empty()) {
            caught.text = "(empty)";
        }
    }
    return caught;
}

void OracleCtlTest::SetUp()
{
    StandinTest::SetUp();
    std::filesystem::create_directories(home() + "/dbs");
}

void OracleCtlTest::TearDown()
{
    // The object ends its kept session while the stand-ins are still there.
    mpCtl.reset();
    StandinTest::TearDown();
}

QEL_OracleCtl& OracleCtlTest::ctl()
{
    // Creation waits for the first call, and later calls return the same object.
    if (!mpCtl) {
        mpCtl = std::make_unique<QEL_OracleCtl>(QEL_CString("ORCL"), false, QEL_CString(home().c_str()));
    }
    return *mpCtl;
}

std::vector<std::string> OracleCtlTest::firstStatementLines(int first) const
{
    std::vector<std::string> result;
    for (int call = first; call <= calls("sqlplus"); ++call) {
        std::vector<std::string> lines = statementLines(call);
        // A call without a statement keeps its place as an empty string, so index 0 stays call
        // number first.
        result.push_back(lines.empty() ? "" : lines.front());
    }
    return result;
}

}  // namespace dbtest
