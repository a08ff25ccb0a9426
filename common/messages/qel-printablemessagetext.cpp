#include "common/messages/qel-printablemessagetext.h"

#include <string>

#include "common/messages/numbered/backupmessage.h"
#include "common/messages/numbered/deletemessage.h"
#include "common/messages/numbered/inquiremessage.h"
#include "common/messages/numbered/password-ok-message.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-message.h"

namespace {

// Reads the message at the start of the block's text into a fresh object of
// the class the type names and prints that.
template <class T>
QEL_WString printReceived(const QEL_MessageBlock& block)
{
    QEL_MessageBlock copy(block);
    copy.rewind();
    T message;
    copy.readNested(message);
    return message.printText();
}

QEL_WString notShown(int32_t type)
{
    const std::string text =
        type < 0 ? "(unreadable message not shown)" : "(message of type " + std::to_string(type) + " not shown)";
    return QEL_WString(text.c_str());
}

}  // namespace

QEL_WString QEL_printableMessageText(QEL_MessageBlock& block)
{
    if (const BackupMessage* pBackup = dynamic_cast<const BackupMessage*>(&block)) {
        return pBackup->printText();
    }
    if (const DeleteMessage* pDelete = dynamic_cast<const DeleteMessage*>(&block)) {
        return pDelete->printText();
    }
    if (const Password_OK_Message* pPassword = dynamic_cast<const Password_OK_Message*>(&block)) {
        return pPassword->printText();
    }
    // A message object built for sending holds only its opened section until
    // it is written.
    if (block.getStart() == 0 && block.getWholeText().length() == block.getKey().length() + 1) {
        block.write();
    }

    int32_t type = -1;
    try {
        QEL_MessageBlock copy(block);
        copy.rewind();
        QEL_Message header;
        copy.readNested(header);
        type = header.getHeader().getType();
        switch (type) {
        case BackupMessage::TYPE:
        case InquireMessage::TYPE:
            return printReceived<BackupMessage>(block);
        case DeleteMessage::TYPE:
            return printReceived<DeleteMessage>(block);
        case Password_OK_Message::TYPE:
            return printReceived<Password_OK_Message>(block);
        default:
            break;
        }
    } catch (const QEL_Exception&) {
        // A text that is no readable message, or not readable as the message
        // its type names, may still hold a secret that cannot be masked.
        return notShown(type);
    }
    return block.getBlockText();
}
