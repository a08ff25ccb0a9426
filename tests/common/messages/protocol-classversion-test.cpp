/*
 * Feeds the reader nested objects whose class header carries a version one above the known one,
 * and checks which exception comes back and what it names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// A peer that writes a newer class version than this reader knows is
// refused, naming the found and the supported version.
TEST_F(ProtocolTest, NewerClassVersionsAreRefused)
{
    struct Case {
        std::string className;
        // Must follow the class version the reader supports, since the test derives both expected
        // texts from it.
        int known;
    };
    const std::vector<Case> cases = {
        {"QEL_DataKey", 2},
        {"QEL_ServerInfo", 1},
        {"QEL_MuxKey", 1},
        {"QEL_StubKey", 2},
        {"QEL_FileInformationMessage", 2},
        {"QEL_VersionDeleteMessage", 3},
        {"QEL_RestoreResponseMessage", 3},
        {"QEL_RestoreResponseMessage::Attrib", 1},
        {"QEL_PerformanceMessage", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        try {
            // No fields follow the class header, so the refusal must come before the first field
            // is read.
            readText(object(c.className, base() + header(c.className, c.known + 1)));
            FAIL() << "no exception";
        } catch (const QEL_IllegalParameterException& e) {
            // For QEL_DataKey the name is "QEL_DataKey version 3" and the value "QEL_DataKey
            // version 2".
            EXPECT_EQ(str(e.getParameterName()), c.className + " version " + std::to_string(c.known + 1));
            EXPECT_EQ(str(e.getParameterValue()), c.className + " version " + std::to_string(c.known));
        }
    }
}

}  // namespace
