/*
 * Registers the serializable classes that init-message tests need and gives them a fixture that
 * can load a message with known values. SetUp runs the profile fixture first and then registers,
 * so the classes are in place before a test body starts. A test calls fill itself on a message it
 * owns.
 */
#pragma once

// Shared by the init-message tests: the classes registered and messages
// filled in every field.

#include <gtest/gtest.h>

#include <string>

#include "common/profiles/qel-briinitmessage.h"
#include "common/profiles/qel-initmessage.h"
#include "common/profiles/qel-trevleforhanainitmessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "library/base/qel-version.h"
#include "library/communication/qel-serialization.h"
#include "tests/common/profiles/profile-test-support.h"

namespace inittest {

inline void registerClasses()
{
    // A function-local static is initialised once per process, so although SetUp calls this for
    // every test, the lambda registers the classes a single time.
    static const bool registered = [] {
        proftest::registerClasses();
        QEL_Serializable::registerClass(new QEL_Version(QEL_WString(), 0, 0, 0, 0));
        QEL_Serializable::registerClass(new QEL_InitMessage());
        QEL_Serializable::registerClass(new QEL_TrevleInitMessage());
        QEL_Serializable::registerClass(new QEL_BriInitMessage());
        QEL_Serializable::registerClass(new QEL_TrevleForHanaInitMessage());
        QEL_Serializable::registerClass(new QEL_TrevleInitMessage::Response(0));
        QEL_Serializable::registerClass(new QEL_VersionDeleteMessage());
        return true;
    }();
    (void)registered;
}

class InitMessageTest : public proftest::ProfileTest {
protected:
    void SetUp() override
    {
        proftest::ProfileTest::SetUp();
        registerClasses();
    }

    // Every field of the base set to a value of its own.
    static void fill(QEL_InitMessage& message)
    {
        message.setSenderVersion(QEL_Version(u"trevle", 8, 1, 2, 3));
        // Values differ between neighbouring fields, here 11, 12 and 13, so that two swapped
        // fields show up in a comparison.
        message.setCallerValues(11, 12, 13);
        QEL_FakeMode fake;
        fake.setEnabled(true);
        fake.setNetworkThroughput(77);
        message.setFakeMode(fake);
        message.setSid(u"SID");
        message.setFunction(u"restore");
        message.setType(u"file_online");
        // Kept as a raw pointer while values and the parent are added; setProfile then takes it
        // wrapped in a QEL_OnlyPointer.
        auto profile = new proftest::TestSection();
        profile->addValue("NAME", "in the message");
        profile->addValue("MAX_VERSIONS", "1");
        // The same keyword a second time with another value, so the section is not limited to
        // keywords given once.
        profile->addValue("MAX_VERSIONS", "2");
        auto parent = new QEL_Profile(0, "CLIENT");
        parent->addValue("FROM_PARENT", "p");
        profile->insertParent(QEL_OnlyPointer<QEL_Profile>(parent), 0);
        message.setProfile(u"/profiles/init.prf", QEL_OnlyPointer<QEL_Profile>(profile));
        message.setCaller(u"BRBACKUP");
        message.setBiBackup(u"FULL");
        message.setBiRequest(u"NEW");
        message.setBrviDir(u"/brvi");
        message.setBrviConfig(u"/brvi/opt");
        message.setBrviLog(u"/brvi/log");
        message.setServiceSuffix(u"suffix");
        message.setSequenceNumber(4711);
        message.setAuxiliaryObject(QEL_FakeMode());
        message.setReservedText("reserved");
        message.setBiRun(u"run");
        message.setBiCall(u"call");
        message.setBiType(u"type");
        message.setBiMode(u"ALL");
        // Reserved strings are numbered from 1, and each holds its own number as text, "1" to "5",
        // so a shifted slot is visible.
        for (int32_t i = 1; i <= 5; ++i) {
            message.setReservedString(i, QEL_WString(std::to_string(i).c_str()));
        }
        auto extra = new QEL_Profile();
        extra->addValue("EXTRA", "x");
        message.setExtraProfile(QEL_OnlyPointer<QEL_Profile>(extra));
        const char* const arguments[] = {"trevle", "-f", "backup"};
        // The count must match the length of the array above.
        message.setCommandLine(3, arguments);
    }
};

}  // namespace inittest
