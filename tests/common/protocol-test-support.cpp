#include "tests/common/protocol-test-support.h"

#include "common/qel-backupmessage.h"
#include "common/qel-configmessage.h"
#include "common/qel-datakey.h"
#include "common/qel-fileinformationmessage.h"
#include "common/qel-muxkey.h"
#include "common/qel-restoreinfo.h"
#include "common/qel-restoremessage.h"
#include "common/qel-serverinfo.h"
#include "common/qel-servicekey.h"
#include "common/qel-servicedonemessage.h"
#include "common/qel-servicemessage.h"
#include "common/qel-serviceresponsemessage.h"
#include "common/qel-sormiconfigmessage.h"
#include "common/qel-statuscheckmessage.h"
#include "common/qel-trevlerestoremessage.h"
#include "common/qel-versionresponsemessage.h"
#include "library/base/qel-version.h"

namespace prototest {

void registerProtocolClasses()
{
    static const bool registered = [] {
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
        QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"prototype"), 0, 0, 0, 0));
        return true;
    }();
    (void)registered;
}

}  // namespace prototest
