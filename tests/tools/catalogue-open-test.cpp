// Opening the message catalogue, in a program that has not opened it: the
// test programs of the class library open it for all their tests at start,
// so these cases live here, each in a fresh child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "library/base/qel-cstring.h"
#include "library/base/qel-msgcatexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nlswrapper.h"

namespace {

std::string text(const QEL_WString& s)
{
    QEL_CString narrow = s.toAscii();
    return std::string(narrow.data(), narrow.length());
}

TEST(MsgStringDeathTest, BuildingBeforeTheCatalogueIsOpenThrows)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            try {
                QEL_MsgString m(9201, "VQM9201E", "x", 1);
            } catch (const QEL_MsgCatException& e) {
                QEL_MsgString message = e.getMessage();
                bool right = message.getNumber() == 0 && text(message) == "missed to call QEL_NlsWrapper_init";
                std::_Exit(right ? 0 : 2);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MsgStringDeathTest, FailedOpenThrowsAndLaterMessagesAreEmpty)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool thrown = false;
            try {
                QEL_NlsWrapper_init("missing.cat", "/nonexistent-korvane-dir", 0, nullptr);
            } catch (const QEL_MsgCatException& e) {
                std::string t = text(e.getMessage());
                thrown =
                    e.getMessage().getNumber() == 0 &&
                    t.find("Unable to open the message repository '/nonexistent-korvane-dir/EN_US/missing.cat'") == 0 &&
                    t.find("rc = 610") != std::string::npos;
            }
            QEL_MsgString later(9201, "VQM9201E", "x", 1);
            std::_Exit(thrown && later.isEmpty() && later.getNumber() == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
