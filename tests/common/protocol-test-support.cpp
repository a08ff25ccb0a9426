#include "tests/common/protocol-test-support.h"

#include "common/qel-datakey.h"
#include "common/qel-muxkey.h"
#include "common/qel-restoreinfo.h"
#include "common/qel-serverinfo.h"
#include "common/qel-servicekey.h"
#include "common/qel-servicemessage.h"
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
        QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"prototype"), 0, 0, 0, 0));
        return true;
    }();
    (void)registered;
}

}  // namespace prototest
