#include "common/handlers/deletemessagehandler.h"

#include "common/messages/qel-zarnserverkey.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/brvstuff.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-object-description.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-list.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

const char16_t* const kDevicePrefix = u"\\\\.\\";
constexpr size_t kBidLength = 16;

// The query step names version stubs "LUMO_VER", without the slash of the
// stored name; both forms are stubs, deleted as meta data without a line,
// so HANA never reads "#DELETED" for a file it did not name.
bool isVersionStub(const DeleteMessageHandler::DeletionEntry& entry)
{
    return entry.mDescription.length() > 0 && entry.mDescription.data()[0] == u'_' &&
           (entry.mFileName == QEL_WString(u"/LUMO_VER") || entry.mFileName == QEL_WString(u"LUMO_VER"));
}

bool isReportable(const DeleteMessageHandler::DeletionEntry& entry)
{
    return !entry.mIsMux && !(entry.mDescription.length() > 0 && entry.mDescription.data()[0] == u'_') &&
           entry.mFileName != QEL_WString(u"/LUMO_VER");
}

// The backup id of an entry: the description's first 16 characters.
QEL_WString descriptionPrefix(const DeleteMessageHandler::DeletionEntry& entry)
{
    if (entry.mDescription.length() < kBidLength) {
        throw QEL_IllegalAccessException(QEL_MsgString(9201, "VQM9201E", QEL_sourceName(__FILE__), __LINE__));
    }
    return QEL_WString(entry.mDescription.data(), kBidLength);
}

// '<tag> "<bid>" "<file>"'; the error form has a second blank after its tag.
void resultLine(const char16_t* pTag, const DeleteMessageHandler::DeletionEntry& entry)
{
    QEL_WString line(pTag);
    line.append(u" \"").append(descriptionPrefix(entry)).append(u"\" \"").append(entry.mFileName).append(u"\"\n");
    QEL_DefaultLog::error(QEL_MsgString(-1, line, nullptr));
}

void deleted(QEL_Brevik::Session::Transaction& transaction, const DeleteMessageHandler::DeletionEntry& entry)
{
    transaction.delete_object(entry.mObjectId);
    QEL_DefaultLog::log(QEL_MsgString(2003, "VQM2003I", entry.mDescription.toAscii().data(),
                                      entry.mFileName.toAscii().data()));
}

// True when an object with the container's exact description is still on
// the server.
bool containerStillNeeded(QEL_Brevik::Session& session, const DeleteMessageHandler::DeletionEntry& entry)
{
    QEL_List<QEL_Object_Description*> found;
    QEL_WString saveName(kDevicePrefix);
    saveName.append(u"*");
    QEL_WString description(entry.mDescription);
    description.append(u"*");
    bool needed = false;
    try {
        archiveQueryStub(session, found, saveName, description, QEL_WString(), false);
        for (int32_t i = 0; i < found.size(); ++i) {
            needed = needed || found.get(i)->mDescription == entry.mDescription;
        }
    } catch (...) {
        for (int32_t i = 0; i < found.size(); ++i) {
            delete found.get(i);
        }
        throw;
    }
    for (int32_t i = 0; i < found.size(); ++i) {
        delete found.get(i);
    }
    return needed;
}

}  // namespace

DeleteMessageHandler::DeleteMessageHandler() : QEL_MessageHandler(DeleteMessage::TYPE) {}

DeleteMessageHandler::DeleteMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                           QEL_DataMover& dataMover)
    : QEL_MessageHandler(DeleteMessage::TYPE), mpConnector(pcConnector), mDataMover(dataMover.getWeakReference())
{
}

DeleteMessageHandler::~DeleteMessageHandler() = default;

int32_t DeleteMessageHandler::deleteObjects(const std::vector<DeletionEntry>& entries, const DeleteMessage& request)
{
    int32_t errors = 0;
    size_t handled = 0;
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    const bool hana = dataMover.get() != nullptr && dataMover->isHanaMode();
    try {
        QEL_WString optionFile;
        const QEL_WString brviConfig = QEL_System::getenv(QEL_WString(u"BRVI_CONFIG"));
        if (!brviConfig.isEmpty()) {
            optionFile = QEL_DataMover::serverOptionFile(brviConfig, request.getServerName());
        } else {
            QEL_DefaultLog::log(QEL_MsgString(59, "VQM0059E"));
        }
        const QEL_ZarnServerKey key(request.getServerName());
        auto open = [&] {
            return QEL_Brevik::Session::open(request.getNodeName(), QEL_Brevik::nullString(),
                                             request.getNodePassword(), QEL_WString(u"LUMO SAP WINDOWS"), optionFile,
                                             request.getSessionOptions(), key);
        };
        QEL_CountedPointer<QEL_Brevik::Session> deleting = open();
        QEL_CountedPointer<QEL_Brevik::Session> querying = open();
        deleting->set_filespace(QEL_ZarnTask::dataFilespaceName(), QEL_CString("VORNV3"), QEL_CString("rr"));
        querying->set_filespace(QEL_ZarnTask::dataFilespaceName(), QEL_CString("VORNV3"), QEL_CString("rr"));
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> transaction =
            deleting->createTransaction();
        for (const DeletionEntry& entry : entries) {
            if (errors > 0) {
                if (!hana || !isReportable(entry)) {
                    break;
                }
                resultLine(u"#NOTDELETED", entry);
                ++handled;
                continue;
            }
            transaction->next_operation(QEL_MsgString(-1, QEL_WString(), nullptr));
            try {
                if (isVersionStub(entry)) {
                    deleted(*transaction, entry);
                } else if (entry.mIsMux) {
                    if (!containerStillNeeded(*querying, entry)) {
                        deleted(*transaction, entry);
                    }
                } else {
                    deleted(*transaction, entry);
                    if (hana) {
                        resultLine(u"#DELETED", entry);
                    }
                }
                ++handled;
            } catch (const QEL_Exception& exception) {
                ++errors;
                QEL_DefaultLog::error(QEL_MsgString(5019, "VQM5019E", entry.mFileName.toAscii().data(),
                                                    exception.getMessage().toAscii().data()));
                if (hana && isReportable(entry)) {
                    resultLine(u"#ERROR ", entry);
                    ++handled;
                }
            }
        }
        transaction->commit(QEL_MsgString(-1, QEL_WString(), nullptr));
    } catch (const QEL_Exception& exception) {
        ++errors;
        QEL_DefaultLog::error(QEL_MsgString(5020, "VQM5020E", exception.getMessage().toAscii().data()));
    } catch (...) {
        ++errors;
        QEL_TRACE(COMM_MIN, "caught (...)");
        QEL_DefaultLog::error(QEL_MsgString(5020, "VQM5020E", "caught (...)"));
    }
    if (errors > 0 && hana) {
        for (size_t i = handled; i < entries.size(); ++i) {
            if (isReportable(entries[i])) {
                resultLine(u"#NOTDELETED", entries[i]);
            }
        }
    }
    return errors;
}
