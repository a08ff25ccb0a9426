/*
 * Fills the class registry with a prototype object for each class the protocol tests read, nested
 * ones included. readText and roundTrip meet a class name in the text, and the registry supplies
 * the object that is then filled from the fields. ProtocolTest registers once per suite and
 * PrototypeClones before each test, so the function has to bear repeated calls in one process.
 */
#include "tests/common/messages/protocol-test-support.h"

#include "common/messages/qel-backupdescription.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-changeconfigmessage.h"
#include "common/messages/qel-configmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-deletemessage.h"
#include "common/messages/qel-fileinformationmessage.h"
#include "common/messages/qel-incrementversionmessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-performancemessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-servicedonemessage.h"
#include "common/messages/qel-servicekey.h"
#include "common/messages/qel-servicemessage.h"
#include "common/messages/qel-serviceresponsemessage.h"
#include "common/messages/qel-sormiconfigmessage.h"
#include "common/messages/qel-statuscheckmessage.h"
#include "common/messages/qel-stubkey.h"
#include "common/messages/qel-trevlerestoremessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/messages/qel-versionresponsemessage.h"
#include "common/messages/qel-zarnsessionstatemessage.h"
#include "library/base/qel-version.h"

namespace prototest {

// A class that a test reads by name needs an entry here. That includes classes that occur inside
// others: QEL_ConfigMessage writes its server info and service key as nested objects with class
// names of their own, so QEL_ServerInfo and QEL_ServiceKey are needed to read it.
void registerProtocolClasses()
{
    // A local static is initialised once, even when threads arrive together, so later calls skip
    // the whole list and no class is registered twice.
    static const bool registered = [] {
        // Nothing here keeps or deletes the pointers: the prototypes are handed to the registry,
        // which builds later objects from them.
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
        QEL_Serializable::registerClass(new QEL_ServiceResponseMessage(0));
        QEL_Serializable::registerClass(new QEL_ServiceDoneMessage(0));
        QEL_Serializable::registerClass(new QEL_SormiConfigMessage());
        QEL_Serializable::registerClass(new QEL_InquireMessage());
        QEL_Serializable::registerClass(new QEL_InquiredMessage());
        QEL_Serializable::registerClass(new QEL_StubKey());
        QEL_Serializable::registerClass(new QEL_VersionDeleteMessage());
        QEL_Serializable::registerClass(new QEL_VersionDeleteMessage::ZarnInfo());
        QEL_Serializable::registerClass(new QEL_IncrementVersionMessage());
        QEL_Serializable::registerClass(new QEL_DeleteMessage());
        QEL_Serializable::registerClass(new QEL_ChangeConfigMessage());
        QEL_Serializable::registerClass(new QEL_BackupDescription());
        QEL_Serializable::registerClass(new QEL_ZarnSessionStateMessage());
        QEL_Serializable::registerClass(new QEL_PerformanceMessage());
        QEL_Serializable::registerClass(new QEL_RestoreResponseMessage());
        // Travels under its qualified name QEL_RestoreResponseMessage::Attrib, so the entry of the
        // enclosing message does not cover it.
        QEL_Serializable::registerClass(new QEL_RestoreResponseMessage::Attrib());
        // The constructor arguments are only filler; lookups go by the class name QEL_Version.
        QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"prototype"), 0, 0, 0, 0));
        return true;
    }();
    (void)registered;
}

}  // namespace prototest
