/*
 * Carries the backup-interface program's input list and backup id to the daemon, and the return
 * code back. setInputFile reads the list when the path is set, so the message holds the text
 * itself and the receiver does not need the file. validate later tests that the path is readable,
 * except for the password functions. The response can own a version-delete message, which it
 * clones when copied and streams as an optional object.
 */
#include "common/profiles/qel-trevleinitmessage.h"

#include <string>

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-msgstring.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

QEL_TrevleInitMessage::QEL_TrevleInitMessage() : mCommandFlag(false) {}

QEL_TrevleInitMessage::QEL_TrevleInitMessage(const QEL_TrevleInitMessage& other) = default;

QEL_TrevleInitMessage& QEL_TrevleInitMessage::operator=(const QEL_TrevleInitMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_TrevleInitMessage::~QEL_TrevleInitMessage() = default;

void QEL_TrevleInitMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_InitMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // The flag travels as an integer; on reading, a value other than 0 counts as set.
    serialization.writeInt(mCommandFlag ? 1 : 0);
    serialization.writeString(mInputFile);
    serialization.writeCString(mInputFileContent);
    serialization.writeCString(mBackupId);
}

void QEL_TrevleInitMessage::readObject(QEL_Serialization& serialization)
{
    QEL_InitMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mCommandFlag = serialization.readInt() != 0;
    mInputFile = serialization.readString();
    mInputFileContent = serialization.readCString();
    mBackupId = serialization.readCString();
}

bool QEL_TrevleInitMessage::validate(ValidationHandler& handler)
{
    bool valid = QEL_InitMessage::validate(handler);
    // The two password functions work without an input list, so a missing or unreadable one is not
    // reported for them.
    if (getFunction() != u"password" && getFunction() != u"catalog_password" && !isReadable(mInputFile)) {
        // The handler is called before the earlier result is looked at, so the unreadable file is
        // reported even when a base test has already failed. The closing "&& valid" keeps that
        // earlier failure from being lost.
        valid = handler.invalidInputFile(mInputFile) && valid;
    }
    return valid;
}

void QEL_TrevleInitMessage::setInputFile(const QEL_WString& path)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    if (path.isEmpty()) {
        return;
    }
    mInputFile = makeAbsolute(path);
    // Cleared before the file is opened, so a failed read leaves no text of an earlier file behind
    // the new path.
    mInputFileContent = QEL_CString();
    const auto unreadable = [&] { return QEL_Exception(QEL_MsgString(1210, "VQM1210E", mInputFile.toAscii().data())); };
    try {
        QEL_File file(mInputFile.toAscii(), "r");
        // A short read that is not the end of the file is a read error (a
        // directory opens, and then every read fails): waiting for the end
        // would never end.
        // The list gathers in a buffer that doubles and becomes the content
        // in one copy: a string grows by at most 1 KiB a step, so appending
        // each read to it copied the whole list again at every read.
        std::string content;
        char buffer[8192];
        for (;;) {
            const size_t got = file.read(buffer, sizeof buffer);
            content.append(buffer, got);
            // A list of 10000 bytes arrives as 8192 and 1808. One of exactly 8192 bytes fills the
            // first read and needs a second, which returns 0 at the end of the file.
            if (got < sizeof buffer) {
                if (!file.isEof()) {
                    throw unreadable();
                }
                break;
            }
        }
        mInputFileContent = QEL_CString(content.data(), content.size());
    } catch (const QEL_Exception&) {
        // Failures to open or read, and the exception thrown in the loop, leave here as the same
        // message with the absolute path.
        throw unreadable();
    }
}

// ---- QEL_TrevleInitMessage::Response ------------------------------------------------

QEL_TrevleInitMessage::Response::Response(int32_t returnCode, QEL_OnlyPointer<QEL_VersionDeleteMessage> attachment)
    : mReturnCode(returnCode),
      mpAttachment(std::move(attachment))
{}

// Each response owns its attachment, so a copy gets a clone; a missing attachment stays missing.
QEL_TrevleInitMessage::Response::Response(const Response& other)
    : QEL_SerializableClass(other),
      mReturnCode(other.mReturnCode),
      mpAttachment(other.mpAttachment.get() != nullptr ? other.mpAttachment->clone() : nullptr)
{}

QEL_TrevleInitMessage::Response& QEL_TrevleInitMessage::Response::operator=(const Response& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_TrevleInitMessage::Response::~Response() = default;

void QEL_TrevleInitMessage::Response::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mReturnCode);
    // The attachment may be null here, which is why readObject reads it back as an optional
    // object.
    serialization.writeObject(mpAttachment.get());
}

void QEL_TrevleInitMessage::Response::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mReturnCode = serialization.readInt();
    mpAttachment = QEL_readOptional<QEL_VersionDeleteMessage>(serialization, __FILE__, __LINE__);
}

QEL_TrevleInitMessage::Response& QEL_TrevleInitMessage::Response::asTrevleInitMessageResponse(QEL_Serializable& object)
{
    return QEL_castTo<Response>(object, __FILE__, __LINE__);
}

QEL_OnlyPointer<QEL_TrevleInitMessage::Response> QEL_TrevleInitMessage::Response::toTrevleInitMessageResponse(
    QEL_OnlyPointer<QEL_Serializable>& owned)
{
    return QEL_takeAs<Response>(owned, __FILE__, __LINE__);
}
