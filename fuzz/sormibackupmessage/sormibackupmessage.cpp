// The library's backup message arrives from the daemon's connection in the
// tagged text form: any byte string must either give a message or a
// library exception, never a crash or an object of another class in its
// description or server place.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/messages/qel-backupdescription.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-servicekey.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-stringserialization.h"
#include "mmapi/qel-sormibackupmessage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    QEL_Serializable::registerClass(new QEL_ServiceKey());
    QEL_Serializable::registerClass(new QEL_ServerInfo());
    QEL_Serializable::registerClass(new QEL_BackupDescription(QEL_WString(), QEL_WString()));
    QEL_Serializable::registerClass(new QEL_SormiBackupMessage());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QEL_StringSerialization reader(QEL_CString(reinterpret_cast<const char*>(data), size));
    try {
        std::unique_ptr<QEL_Serializable> object(reader.readObject());
        if (object) {
            QEL_SormiBackupMessage& message = QEL_SormiBackupMessage::asSormiBackupMessage(*object);
            (void)message.getText();
            (void)message.getServerInfo().getServerName();
            if (message.getBackupDescription() != nullptr) {
                (void)message.getBackupDescription()->getName();
            }
            std::unique_ptr<QEL_SormiBackupMessage> copy(message.clone());
            (void)copy->toString();
        }
    } catch (const QEL_Exception&) {
    }
    return 0;
}
