/*
 * Registers one prototype object for each message class that these tests read back, and offers a
 * fixture that does so before every test. The fixture first runs the set-up of the init message
 * tests, then registers the classes, which happens once per process however many tests run. A
 * separate helper turns a raised exception into its number, so that a test can compare failures as
 * plain integers.
 */
#pragma once

// Shared by the tests of the library-interface and RMAN incremental
// messages: their prototypes registered as the programs register them.

#include <gtest/gtest.h>

#include "common/messages/qel-rmanincrementalbackupmessage.h"
#include "common/messages/qel-rmanincrementalrestoremessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/profiles/qel-sorminitmessage.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/messages/qel-sormiopenresponsemessage.h"
#include "common/messages/qel-sormirestoremessage.h"
#include "library/base/qel-number.h"
#include "tests/common/profiles/initmessage-test-support.h"
#include "tests/common/messages/protocol-test-support.h"

namespace libmsgtest {

inline void registerClasses()
{
    // The initializer of a static local runs on the first call only, so the prototypes are not
    // registered again when the next test's SetUp comes here. The classes of the two other test
    // groups are registered first.
    static const bool registered = [] {
        inittest::registerClasses();
        prototest::registerProtocolClasses();
        QEL_Serializable::registerClass(new QEL_Number(int32_t(0)));
        QEL_Serializable::registerClass(new QEL_SormiInitMessage());
        QEL_Serializable::registerClass(new QEL_SormiOpenMessage(QEL_WString(), 1, true, 1024000));
        QEL_Serializable::registerClass(new QEL_SormiOpenResponseMessage(QEL_Number(0)));
        QEL_Serializable::registerClass(new QEL_SormiRestoreMessage());
        QEL_Serializable::registerClass(new QEL_RMANIncrementalBackupMessage("dummy"));
        QEL_Serializable::registerClass(new QEL_RMANIncrementalBackupMessage::Response(0));
        QEL_Serializable::registerClass(new QEL_RMANIncrementalRestoreMessage("dummy"));
        QEL_Serializable::registerClass(new QEL_RMANIncrementalRestoreMessage::Response(0));
        return true;
    }();
    (void)registered;
}

class LibraryMessageTest : public inittest::InitMessageTest {
protected:
    void SetUp() override
    {
        inittest::InitMessageTest::SetUp();
        registerClasses();
    }
};

// The number of the exception that the call raises; 0 when it raises none.
template <class Call>
int32_t raisedNumber(Call call, std::string* pText = nullptr)
{
    // Only a QEL_Exception is turned into a number; any other exception passes through to the
    // test. The text is stored just when something was raised and the caller gave a pointer, so
    // otherwise the caller's string keeps its old value.
    try {
        call();
    } catch (const QEL_Exception& exception) {
        if (pText != nullptr) {
            *pText = proftest::messageText(exception);
        }
        return exception.getMsgString().getNumber();
    }
    return 0;
}

}  // namespace libmsgtest
