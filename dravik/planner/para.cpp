#include "dravik/planner/para.h"

#include <unordered_map>

#include "common/messages/errorpmessage.h"
#include "common/messages/logmessage.h"
#include "common/messages/stopmessage.h"
#include "dravik/planner/qel-parameterecho.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/base/qel-time.h"
#include "library/thread/qel-defaulttrace.h"

Para::Client::~Client() = default;

Para::Para(const std::shared_ptr<Client>& pcClient, const QEL_WString& profilePath)
    : QEL_Para(profilePath), mpcClient(pcClient)
{
    Parameter.profile = profilePath;
    setReadAccess(QEL_ReadAccess::forUser(mpcClient->getPeerUid()));
}

Para::~Para() = default;

void Para::error(const QEL_WString& text, int32_t rc, bool stop)
{
    mRc = rc;
    if (Parameter.database_type == DB_SORMI) {
        return;
    }
    ErrorPMessage message;
    message.setErrorString(text);
    message.setErrorNumber(rc);
    mpcClient->postMessage(message);
    send_perf_info(-1, text);
    mEndTime = QEL_Time().getTime();
    if (stop) {
        send_stop_msg(2);
    }
}

void Para::error(const QEL_CString& text, int32_t rc, bool stop)
{
    error(QEL_WString(text), rc, stop);
}

void Para::send_stop_msg(int32_t /*rc*/)
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        pServer->setSessionUseCount(0);
    }
    if (mStopSent) {
        return;
    }
    mStopSent = true;
    StopMessage message;
    mpcClient->postMessage(message);
    ++mPendingRestoreMessages;
}

QEL_OnlyPointer<QEL_FileInformationMessage> Para::buildFileInformation()
{
    QEL_OnlyPointer<QEL_FileInformationMessage> pMessage(new QEL_FileInformationMessage());
    FileList* pList = nullptr;
    if (Parameter.bi_function == BACKUP) {
        FileList& list = getBackupFileList();
        struct Hash {
            size_t operator()(const QEL_WString& name) const { return name.hash(); }
        };
        std::unordered_map<QEL_WString, int32_t, Hash> numbers(static_cast<size_t>(list.size() * 1.3) + 1);
        int32_t next = 0;
        for (const std::unique_ptr<Fileinfo>& pEntry : list) {
            const auto [it, added] = numbers.emplace(pEntry->name, next + 1);
            if (added) {
                ++next;
            }
            pEntry->index = it->second;
        }
        pList = &list;
    } else if (Parameter.bi_function == RESTORE) {
        pList = &getRestoreList();
    }
    if (pList != nullptr) {
        for (const std::unique_ptr<Fileinfo>& pEntry : *pList) {
            if (pEntry->state != Fileinfo::OTHER_COPY) {
                pMessage->addFile(pEntry->name, static_cast<uint64_t>(pEntry->index), pEntry->size,
                                  pEntry->sizeGiven, static_cast<int64_t>(pEntry->compressedSize), pEntry->fileType);
            }
        }
    }
    return pMessage;
}

void Para::sendFileInformation(Client& target)
{
    QEL_OnlyPointer<QEL_FileInformationMessage> pMessage = buildFileInformation();
    target.postSerializable(pMessage.get());
}

void Para::sendErrorRecord(const QEL_WString& fileName)
{
    if (Parameter.database_type == DB_SORMI) {
        return;
    }
    LogMessage message;
    message.setMessageNumber(1204);
    message.setMessageText(fileName);
    mpcClient->postMessage(message);
}

void Para::deliver(const QEL_MsgString& message, bool toClient)
{
    if (!toClient) {
        QEL_DefaultLog::log(message);
        return;
    }
    LogMessage record;
    record.setMessageNumber(message.getNumber());
    record.setMessageText(message.getText());
    mpcClient->postMessage(record);
}

void Para::send_parameters()
{
    for (const QEL_ParameterEcho::Line& line : QEL_ParameterEcho::parameters(*this)) {
        deliver(line.message, line.toClient);
    }
}

void Para::writeFileReport()
{
    for (const QEL_ParameterEcho::Line& line : QEL_ParameterEcho::fileReport(*this)) {
        deliver(line.message, line.toClient);
    }
}

void Para::writeEndOfLog()
{
    writeFileReport();
    mEndTime = currentTime();
    const int32_t function = Parameter.bi_function;
    if (function == BACKUP || function == RESTORE) {
        const double seconds = static_cast<double>(mEndTime - mStartTime);
        const double gigabytesPerHour = seconds > 0 ? mBytesSent / 1073741824.0 / seconds * 3600.0 : 0;
        const double megabytesPerSecond = seconds > 0 ? mBytesSent / 1048576.0 / seconds : 0;
        const QEL_CString perHour = QEL_System::formatDecimal3(gigabytesPerHour);
        const QEL_CString perSecond = QEL_System::formatDecimal3(megabytesPerSecond);
        deliver(QEL_MsgString(1215, "VQM1215I", perHour.data(), perSecond.data()), true);
        QEL_WString rate(u"Average transmission rate was ");
        rate.append(QEL_WString(perHour))
            .append(u" GB/h (")
            .append(QEL_WString(perSecond))
            .append(u" MB/sec).\n");
        send_perf_info(-1, rate);
    }
    if (function == BACKUP) {
        double sizes = 0;
        double compressed = 0;
        for (const std::unique_ptr<Fileinfo>& pEntry : getBackupFileList()) {
            if (pEntry->state == Fileinfo::SAVED || pEntry->state == Fileinfo::RESTORED) {
                sizes += static_cast<double>(pEntry->size);
                compressed += pEntry->compressedSize;
            }
        }
        const double factor = compressed > 0 ? sizes / compressed : 1.0;
        const QEL_CString text = QEL_System::formatDecimal3(factor);
        QEL_TRACE(DRAVIK_MIN, "averagecompressfactor=" << text.data());
        QEL_WString info(u"Average compression factor was ");
        info.append(QEL_WString(text)).append(u".\n");
        send_perf_info(-1, info);
        deliver(QEL_MsgString(1227, "VQM1227I", text.data()), true);
    }
}
