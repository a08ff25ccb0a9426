#pragma once

// The database host of the RMAN handler tests: a sqlplus stand-in in
// <dir>/tools that keeps the instance's state ("down" or "mounted") in a
// file, counts its calls, keeps each call's arguments and answers the mode
// query and the further queries a test adds; the recording rman of the
// stand-in tools behind it on the PATH; ORACLE_HOME <dir>/oh, ORACLE_SID TST
// and TMPDIR <dir>/tmp. A fixture derives from it beside its own base and
// installs it in SetUp; every variable it sets gets its earlier value back
// when the fixture goes.
//
// Threading: the test's thread only.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "library/base/qel-system.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/common/dbcontrol/sqlplus-state-standin.h"

namespace rmantest {

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OracleHost {
public:
    OracleHost() = default;
    OracleHost(const OracleHost&) = delete;
    OracleHost& operator=(const OracleHost&) = delete;
    ~OracleHost()
    {
        for (auto kept = mKept.rbegin(); kept != mKept.rend(); ++kept) {
            QEL_System::setenv(kept->first.c_str(), kept->second.c_str());
        }
    }

    // Writes the tools into <dir>/tools; `queries` are further case arms of
    // the script, matched against what sqlplus reads.
    void installOracleHost(const std::string& dir, const std::string& queries)
    {
        mTools = dir + "/tools";
        mTmp = dir + "/tmp";
        for (const std::string& d : {mTools, mTmp, dir + "/oh/dbs"}) {
            std::filesystem::create_directories(d);
        }
        std::ofstream(mTools + "/sqlplus") << dbtest::statefulSqlplusScript(queries);
        std::filesystem::permissions(mTools + "/sqlplus", std::filesystem::perms::owner_all);
        setVariable("PATH", mTools + ":" + KORVANE_STANDIN_TOOLS + ":" + zarntest::str(QEL_System::getenv("PATH")));
        setVariable("STANDIN_DIR", mTools);
        setVariable("ORACLE_HOME", dir + "/oh");
        setVariable("ORACLE_SID", "TST");
        setVariable("TMPDIR", mTmp);
    }

    // Sets the variable for this test only.
    void setVariable(const std::string& name, const std::string& value)
    {
        mKept.emplace_back(name, zarntest::str(QEL_System::getenv(name.c_str())));
        QEL_System::setenv(name.c_str(), value.c_str());
    }

    bool exists(const std::string& name) const { return std::filesystem::exists(mTools + "/" + name); }
    // The instance's state as the stand-in keeps it.
    std::string state() const { return exists("state") ? readAll(mTools + "/state") : "down\n"; }

protected:
    std::string mTools;
    std::string mTmp;

private:
    std::vector<std::pair<std::string, std::string>> mKept;  // name, earlier value
};

}  // namespace rmantest
