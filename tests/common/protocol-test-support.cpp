/*
 * Registers one prototype of each listed protocol class, such as messages, keys and info records,
 * with QEL_Serializable, for tests that work with serialized objects. The work sits in the
 * initialiser of a function-local static, so it runs on the first call and later calls do nothing.
 * A test can therefore call it whenever it needs the classes, without regard to other tests in the
 * same process.
 */
#include "tests/common/protocol-test-support.h"

#include "common/qel-backupdescription.h"
#include "common/qel-backupmessage.h"
#include "common/qel-changeconfigmessage.h"
#include "common/qel-configmessage.h"
#include "common/qel-datakey.h"
#include "common/qel-deletemessage.h"
#include "common/qel-fileinformationmessage.h"
#include "common/qel-incrementversionmessage.h"
#include "common/qel-inquiredmessage.h"
#include "common/qel-inquiremessage.h"
#include "common/qel-muxkey.h"
#include "common/qel-performancemessage.h"
#include "common/qel-restoreinfo.h"
#include "common/qel-restoremessage.h"
#include "common/qel-restoreresponsemessage.h"
#include "common/qel-serverinfo.h"
#include "common/qel-servicedonemessage.h"
#include "common/qel-servicekey.h"
#include "common/qel-servicemessage.h"
#include "common/qel-serviceresponsemessage.h"
#include "common/qel-sormiconfigmessage.h"
#include "common/qel-statuscheckmessage.h"
#include "common/qel-stubkey.h"
#include "common/qel-trevlerestoremessage.h"
#include "common/qel-versiondeletemessage.h"
#include "common/qel-versionresponsemessage.h"
#include "common/qel-zarnsessionstatemessage.h"
#include "library/base/qel-version.h"

namespace prototest {

void registerProtocolClasses()
{
    // The language runs this initialiser once, even when two threads arrive together. If a
    // registration threw, the static would stay uninitialised and the next call would start the
    // list again from the top.
    static const bool registered = [] {
        // The instances come from new and no pointer to them is kept here, so this function has no
        // means of taking a registration back.
        QEL_Serializable::registerClass(new QEL_ServerInfo());
        QEL_Serializable::registerClass(new QEL_ServiceKey());
        QEL_Serializable::registerClass(new QEL_DataKey());
        QEL_Serializable::registerClass(new QEL_MuxKey());
        QEL_Serializable::registerClass(new QEL_RestoreInfo());
        QEL_Serializable::registerClass(new QEL_ServiceMessage());
        QEL_Serializable::registerClass(new QEL_StatusCheckMessage());
        QEL_Serializable::registerClass(new QEL_VersionResponseMessage());
        QEL_Serializable::registerClass(new QEL_ConfigMessage());
        QEL_Serializable::registerClass(new QEL_FileInformationMessage());
        QEL_Serializable::registerClass(new QEL_BackupMessage());
        QEL_Serializable::registerClass(new QEL_RestoreMessage());
        QEL_Serializable::registerClass(new QEL_TrevleRestoreMessage());
        // This class and the next are built with an argument of 0, unlike the entries around them.
        QEL_Serializable::registerClass(new QEL_ServiceResponseMessage(0));
        QEL_Serializable::registerClass(new QEL_ServiceDoneMessage(0));
        QEL_Serializable::registerClass(new QEL_SormiConfigMessage());
        QEL_Serializable::registerClass(new QEL_InquireMessage());
        QEL_Serializable::registerClass(new QEL_InquiredMessage());
        QEL_Serializable::registerClass(new QEL_StubKey());
        QEL_Serializable::registerClass(new QEL_VersionDeleteMessage());
        // A nested class needs an entry of its own, as the entry of its enclosing message does not
        // name it. The same holds for Attrib further down.
        QEL_Serializable::registerClass(new QEL_VersionDeleteMessage::ZarnInfo());
        QEL_Serializable::registerClass(new QEL_IncrementVersionMessage());
        QEL_Serializable::registerClass(new QEL_DeleteMessage());
        QEL_Serializable::registerClass(new QEL_ChangeConfigMessage());
        QEL_Serializable::registerClass(new QEL_BackupDescription());
        QEL_Serializable::registerClass(new QEL_ZarnSessionStateMessage());
        QEL_Serializable::registerClass(new QEL_PerformanceMessage());
        QEL_Serializable::registerClass(new QEL_RestoreResponseMessage());
        QEL_Serializable::registerClass(new QEL_RestoreResponseMessage::Attrib());
        QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"prototype"), 0, 0, 0, 0));
        // The value carries no information; it gives the static something to be initialised with.
        return true;
    }();
    (void)registered;
}

}  // namespace prototest
