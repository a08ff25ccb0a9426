// The HANA application object: its init message from the HANA command line
// and environment, the SID taken from SAPSYSTEMNAME, and the refusal without
// it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/profiles/qel-trevleforhanainitmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "tests/common/storage/zarn-test-support.h"
#include "trevle/frontend/qel-trevleforhana.h"

namespace {

using zarntest::str;

// Sets the variables for one test and puts the old values back.
class EnvironmentGuard {
public:
    // Each call appends an entry, even for a variable set before, so the list keeps the whole
    // order of changes.
    void set(const char* pName, const char* pValue)
    {
        // The old value has to be read before the next line overwrites it.
        mSaved.emplace_back(pName, str(QEL_System::getenv(pName)));
        QEL_System::setenv(pName, pValue);
    }
    ~EnvironmentGuard()
    {
        // Newest entry first: a variable set twice, such as SAPSYSTEMNAME set to HDB in SetUp and
        // then to empty in the last test, gets its oldest saved value last.
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            QEL_System::setenv(it->first.c_str(), it->second.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> mSaved;
};

class TrevleForHanaTest : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        mEnvironment.set("SAPSYSTEMNAME", "HDB");
        // Differs from SAPSYSTEMNAME, so a SID taken from the wrong variable would show up as ORA.
        mEnvironment.set("ORACLE_SID", "ORA");
        mEnvironment.set("SAP_RETRIEVAL_PATH", "/hana/retrieval");
        // BRRESTORE and OLD match no expected value in the level table, so a value leaking from
        // the environment fails the comparison.
        mEnvironment.set("BI_CALLER", "BRRESTORE");
        mEnvironment.set("BI_REQUEST", "OLD");
        // Starting empty proves that a later HDB was put there by the entry object. Going through
        // the guard also gets SID restored after that object has changed it.
        mEnvironment.set("SID", "");
        mEnvironment.set("BRVI_CONFIG", mConfig.c_str());
    }
    QEL_OnlyPointer<QEL_InitMessage> message(QEL_TrevleForHana& entry) { return entry.getInitMessage(); }
    // The reference points into the object that the pointer owns, so the pointer must outlive it.
    static QEL_TrevleForHanaInitMessage& hana(QEL_OnlyPointer<QEL_InitMessage>& message)
    {
        return QEL_TrevleForHanaInitMessage::asTrevleForHanaInitMessage(*message);
    }

    EnvironmentGuard mEnvironment;
};

struct LevelCase {
    const char* name;
    int32_t level;
    const char* caller;
    const char* backupMode;
    const char* request;
};

// GoogleTest finds this overload by the argument's type and shows the case name instead of the
// struct's raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

class HanaLevel : public TrevleForHanaTest, public ::testing::WithParamInterface<LevelCase> {};

// The DE*Vured words of the environment (BI_CALLER, BI_REQUEST) are set to
// other values: only the level decides.
TEST_P(HanaLevel, DecidesCallerBackupModeAndRequest)
{
    const LevelCase& c = GetParam();
    QEL_CountedPointer<QEL_BriCallback> callback(new QEL_BriCallback());
    QEL_TrevleForHana entry(callback, c.level, QEL_CString("EB1"), 7, QEL_CString("SYSTEM"));
    QEL_OnlyPointer<QEL_InitMessage> m = message(entry);
    QEL_TrevleForHanaInitMessage& h = hana(m);
    EXPECT_EQ(str(h.getBiCaller()), c.caller);
    EXPECT_EQ(str(h.getBiBackup()), c.backupMode);
    EXPECT_EQ(str(h.getBiRequest()), c.request);
    EXPECT_EQ(str(h.getHanaBid()), "EB1");
    EXPECT_EQ(h.getHanaNumber(), 7);
    EXPECT_EQ(str(h.getHanaUser()), "SYSTEM");
    EXPECT_EQ(str(h.getRetrievalPath()), "/hana/retrieval");
    EXPECT_EQ(str(h.getBrviConfig()), mConfig);
}

// Level 1 expects three empty strings although BI_CALLER and BI_REQUEST are set; levels 2 and 3
// differ in caller and backup mode but share the request NEW.
INSTANTIATE_TEST_SUITE_P(Table, HanaLevel,
                         ::testing::Values(LevelCase{"NoLevel", 1, "", "", ""},
                                           LevelCase{"Complete", 2, "BRBACKUP", "FULL", "NEW"},
                                           LevelCase{"Log", 3, "BRARCHIVE", "ARCHIVE", "NEW"}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST_F(TrevleForHanaTest, SidComesFromSapSystemNameNeverOracleSid)
{
    QEL_CountedPointer<QEL_BriCallback> callback(new QEL_BriCallback());
    QEL_TrevleForHana entry(callback, 1, QEL_CString(), 0, QEL_CString());
    // Checked before the init message is asked for, so constructing the entry is what has already
    // copied HDB into SID.
    EXPECT_EQ(str(QEL_System::getenv("SID")), "HDB");
    QEL_OnlyPointer<QEL_InitMessage> m = message(entry);
    EXPECT_EQ(str(m->getSid()), "HDB");
    EXPECT_EQ(hana(m).getHanaNumber(), 0);
    EXPECT_EQ(str(entry.getServiceName()), "lumohana");
    EXPECT_TRUE(entry.getDataMover()->isHanaMode());
}

TEST_F(TrevleForHanaTest, WithoutSapSystemNameTheRunCannotBegin)
{
    mEnvironment.set("SAPSYSTEMNAME", "");
    QEL_CountedPointer<QEL_BriCallback> callback(new QEL_BriCallback());
    QEL_TrevleForHana entry(callback, 2, QEL_CString("EB1"), 1, QEL_CString("SYSTEM"));
    // Construction gets through without a SID; the refusal comes only when the init message is
    // requested.
    EXPECT_EQ(str(QEL_System::getenv("SID")), "");
    std::unique_ptr<QEL_Exception> e = zarntest::thrown<QEL_Exception>([&] { message(entry); });
    // Stops here if nothing was thrown, as the next line dereferences the pointer.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getMessage().getNumber(), 1081);
    // The log holds message 8629 once and nothing else, while the exception itself carries 1081.
    EXPECT_EQ(mpLog->numbers(), std::vector<int32_t>{8629});
    EXPECT_EQ(mpLog->texts(8629).size(), 1u);
}

}  // namespace
