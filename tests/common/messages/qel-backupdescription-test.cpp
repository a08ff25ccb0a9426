/*
 * Pins the text form of a backup description: behind the headers come the description and then the
 * name, in the order of the constructor arguments.
 */
#include <gtest/gtest.h>

#include "common/messages/qel-backupdescription.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

TEST_F(ProtocolTest, BackupDescriptionWireForm)
{
    const QEL_BackupDescription description(QEL_WString(u"svc srv MC _1"), QEL_WString(u"svc_7"));
    expectWireForm(description, object("QEL_BackupDescription", base() + header("QEL_BackupDescription", 1) +
                                                                    text("svc srv MC _1") + text("svc_7")));
    EXPECT_EQ(ustr(description.getName()), u"svc_7");
    // Asked of a copy, so the copy constructor must carry the text over.
    EXPECT_EQ(ustr(QEL_BackupDescription(description).getDescription()), u"svc srv MC _1");
}

}  // namespace
