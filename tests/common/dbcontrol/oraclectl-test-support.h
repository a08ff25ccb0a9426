#pragma once

// Canned sqlplus outputs in the shapes the Oracle control object reads, and
// a fixture with an Oracle home and SID of its own.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-unsafecollectioniterator.h"
#include "common/dbcontrol/dbcontrol-test-support.h"
#include "common/dbcontrol/qel-oraclectl.h"

namespace dbtest {

// The prompt-mode answer of the mode query.
std::string modeOutput(const std::string& status, const std::string& logins);
// The answer of a query while the instance is down.
std::string downOutput();
std::vector<std::string> items(const QEL_List<QEL_CString>& list);
// Runs the call; the message number and text of what it threw (number 0
// and an empty text when it threw nothing).
Caught catchException(const std::function<void()>& call);

class OracleCtlTest : public StandinTest {
protected:
    void SetUp() override;
    void TearDown() override;
    QEL_OracleCtl& ctl();
    std::string home() const { return dir() + "/home"; }
    // The first statement line of each sqlplus call from `first` on.
    std::vector<std::string> firstStatementLines(int first) const;
    std::unique_ptr<QEL_OracleCtl> mpCtl;
};

}  // namespace dbtest
