/*
 * Serves the data mover as trevle's callback: it supplies the session factory, attaches a console
 * log to new sessions and puts questions to the operator. createSessionFactory has to run before
 * onSessionCreated, since it stores the log level that a new BriSuccessLog is built with. That log
 * is then told of the start and the success of files, and outside HANA mode it adds their sizes to
 * a byte total shared by the whole process. Two locks are involved: totalLock for that total, and
 * the log writer's mutex for questions and their answers.
 */
#include "trevle/frontend/qel-bricallback.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages/qel-muxkey.h"
#include "common/datamover/qel-trevlesessionfactory.h"
#include "common/profiles/qel-resultlines.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-consolehelpers.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/base/qel-time.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "trevle/frontend/qel-consoletext.h"

namespace {

// Guards the byte total that every success log of the process adds to.
std::mutex totalLock;
// Only ever added to and not reset between runs in one process. A double holds whole byte counts
// exactly up to 2^53, about 9 PB.
double processTotal = 0;  // totalLock
// The announced total as the progress line writes it, and the total it was
// written for: every line of a run names the same announcement, which is
// formatted again only when the file information changes it.
int64_t announcedBytes = -1;  // totalLock
// Empty until the first progress line: announcedBytes starts at -1, which differs from an
// announced total of zero or more, so the first comparison fills the text.
std::string announcedText;    // totalLock

}  // namespace

QEL_BriCallback::QEL_BriCallback() : mpInput(stdin) {}

QEL_BriCallback& QEL_BriCallback::operator=(const QEL_BriCallback& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_BriCallback::~QEL_BriCallback()
{
    mpInitMessage = nullptr;
    mpcLogWriter.reset();
}

void QEL_BriCallback::setInitMessage(const QEL_TrevleInitMessage& message)
{
    // The callback keeps its own copy, so the caller's message may change or end without affecting
    // createSessionFactory. A second call replaces the earlier copy.
    mpInitMessage = QEL_OnlyPointer<QEL_TrevleInitMessage>(new QEL_TrevleInitMessage(message));
}

QEL_DataMover::SessionFactoryPtr QEL_BriCallback::createSessionFactory(QEL_DataMover& dataMover,
                                                                       const QEL_ConfigMessage& config)
{
    // Kept in a member because onSessionCreated is given no config and needs the level for each
    // log it builds.
    mSuccessLogLevel = config.getFrontEndValue();
    const QEL_FakeMode fakeMode = QEL_ZarnApi::getFakeMode();
    // The bit counts only while fake mode is enabled: mode 3 gives 3 & 2 = 2 and simulates the
    // server, mode 1 gives 0 and does not.
    const bool simulatedServer = fakeMode.isEnabled() && (fakeMode.getServerMode() & 2) != 0;
    const QEL_WString optionFile = QEL_ZarnApi::instance()->getBrviConfig();
    // The plain pool: trevle's sessions are its own, nothing is reported to
    // the daemon per session.
    auto pool = std::make_shared<QEL_ZARNSessionResouceController>(optionFile, config.sessionsLimit(), simulatedServer,
                                                                   config.getBuffCopyMode(),
                                                                   static_cast<int32_t>(config.getDirectIoValue()));
    // The init message's function wins over the data mover's; the fallback covers a factory built
    // before setInitMessage was called.
    const QEL_WString function =
        mpInitMessage.get() != nullptr ? mpInitMessage->getFunction() : dataMover.getFunction();
    // The factory gets the data mover's plain address and no share in it, so the data mover must
    // stay alive while the factory uses it.
    return QEL_DataMover::SessionFactoryPtr(new QEL_TrevleSessionFactory(
        pool, function, config.getBlockSize(), optionFile, config.getPerformanceMonitor(), fakeMode, &dataMover));
}

void QEL_BriCallback::onSessionCreated(const QEL_CountedPointer<QEL_SessionManager>& pcManager,
                                       QEL_DataMover& dataMover)
{
    // Each session gets a log object of its own. The level is read at this moment, so a changed
    // config reaches only sessions created later.
    pcManager->addEventHandler(
        QEL_OnlyPointer<QEL_SessionManager::EventHandler>(new BriSuccessLog(mSuccessLogLevel.load(), &dataMover)));
}

QEL_WString QEL_BriCallback::getPassword(const QEL_WString& server, const QEL_WString& node)
{
    QEL_TRACE(APPLICATION_MIN, "getPassword " << server.toAscii().data() << " " << node.toAscii().data());
    if (!hasPasswords()) {
        std::shared_ptr<QEL_LogWriter> writer = mpcLogWriter ? mpcLogWriter : QEL_DefaultLog::getWriter();
        // Held over the prompt and the typing together, so another thread that logs under this
        // mutex cannot put its text between them.
        QEL_MutexLock lock(&writer->getMutex());
        const QEL_CString nodeText = node.toAscii();
        const QEL_CString serverText = server.toAscii();
        writer->info(QEL_MsgString(49, "VQM0049I", nodeText.data(), serverText.data()));
        char* typed = readHiddenInput();
        const QEL_WString password(typed);
        // The wide copy must be made first: the input buffer is overwritten with zeros here, and
        // copying afterwards would return an empty password.
        std::memset(typed, 0, std::strlen(typed));
        return password;
    }
    QEL_WString password;
    if (!findPassword(server, node, password)) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return password;
}

bool QEL_BriCallback::confirmContinue()
{
    // Without a data mover there is no auto-continue setting to look at, so the operator is asked.
    if (mpDataMover != nullptr && mpDataMover->isAutoContinue()) {
        return true;
    }
    std::shared_ptr<QEL_LogWriter> writer = mpcLogWriter ? mpcLogWriter : QEL_DefaultLog::getWriter();
    QEL_MutexLock lock(&writer->getMutex());
    // Tested only once the lock is held: a thread that waited while another one was told to stop
    // finds 0 here and does not ask again.
    if (mAsk == 0) {
        return false;
    }
    bool answer = false;
    QEL_CString typed;
    for (;;) {
        // The question shows texts 336 and 338, but the answer is compared with others: 334 or 337
        // to go on, 335 or 339 to stop. Input that matches none of these four brings the question
        // again.
        const QEL_CString continueShort = QEL_ConsoleText::messageText(334, "VQM0334X");
        const QEL_CString continueShown = QEL_ConsoleText::messageText(336, "VQM0336X");
        const QEL_CString continueLong = QEL_ConsoleText::messageText(337, "VQM0337X");
        const QEL_CString stopShort = QEL_ConsoleText::messageText(335, "VQM0335X");
        const QEL_CString stopShown = QEL_ConsoleText::messageText(338, "VQM0338X");
        const QEL_CString stopLong = QEL_ConsoleText::messageText(339, "VQM0339X");
        writer->info(QEL_MsgString(101, "VQM0101I", continueShown.data(), stopShown.data()));
        char buffer[10];
        if (std::fgets(buffer, sizeof buffer, mpInput) == nullptr) {
            // Nobody is left to answer: stopping is the answer that loses
            // nothing already stored, and the question is not asked again.
            mAsk = 0;
            typed = QEL_CString();
            answer = false;
            break;
        }
        size_t length = std::strlen(buffer);
        // Strips from the end, so both kinds of line ending go: a two-letter answer with "\r\n"
        // has length 4, loses '\n', then '\r', and is compared with length 2. A bare Enter becomes
        // the empty text.
        while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) {
            buffer[--length] = '\0';
        }
        typed = QEL_CString(buffer);
        if (QEL_ConsoleText::equalsIgnoringAsciiCase(typed, stopShort) ||
            QEL_ConsoleText::equalsIgnoringAsciiCase(typed, stopLong)) {
            mAsk = 0;
            answer = false;
            break;
        }
        if (QEL_ConsoleText::equalsIgnoringAsciiCase(typed, continueShort) ||
            QEL_ConsoleText::equalsIgnoringAsciiCase(typed, continueLong)) {
            answer = true;
            break;
        }
    }
    // Logged before the lock is released, so that the outcome follows its question. At the end of
    // the input the logged text is empty.
    writer->info(QEL_MsgString(102, "VQM0102I", typed.data()));
    return answer;
}

// ---- Success log ------------------------------------------------------------

QEL_BriCallback::BriSuccessLog::BriSuccessLog(int32_t level, QEL_DataMover* pDataMover)
    : QEL_DataMover::SessionSuccessLog(level, pDataMover)
{}

QEL_BriCallback::BriSuccessLog::~BriSuccessLog() noexcept(false) = default;

void QEL_BriCallback::BriSuccessLog::onStart(QEL_SessionManager& manager, const QEL_DataKey& dataKey)
{
    QEL_TRACE(0x800, "onStart");
    const QEL_WString fileName = dataKey.getFileName();
    // Session threads look files up at the same time: through the data
    // mover's lock only.
    const QEL_FileInformationMessage::Info record = mpDataMover->getFileRecord(fileName);
    const int32_t fileCount = mpDataMover->getFileRecordCount();
    const bool restore =
        mpDataMover->getFunction() == QEL_WString(u"restore") || mpDataMover->getFunction() == QEL_WString(u"retrieve");
    const QEL_WString sizeText = QEL_System::formatBytes(record.fileSize);
    QEL_SessionManager::LockedIterator<QEL_SessionManager::TailEntry> it = manager.getTailTaskIterator();
    // next() has to succeed before current() is used; with no tail entries the loop logs nothing.
    while (it.next()) {
        const QEL_MuxKey& key = it.current().key;
        const QEL_CString now = QEL_Time().format();
        QEL_DefaultLog::log(QEL_MsgString(27, "VQM0027I", now.data(), static_cast<int32_t>(record.groupNumber),
                                          fileCount, fileName.toAscii().data(), sizeText.toAscii().data(),
                                          key.getServerName().toAscii().data(),
                                          key.getServerInfo().getServerName().toAscii().data()));
        // Reading a file back is announced once, by the first entry. Other functions log every
        // entry: three entries give three lines with the same file and size, each with the server
        // names of its own key.
        if (restore) {
            break;
        }
    }
}

void QEL_BriCallback::BriSuccessLog::onSuccess(QEL_SessionManager& manager, const QEL_DataKey& dataKey)
{
    const QEL_FileInformationMessage::Info record = mpDataMover->getFileRecord(dataKey.getFileName());
    // In HANA mode this step is left out, so the file's bytes do not enter processTotal either.
    if (!mpDataMover->isHanaMode()) {
        reportProgress(record.fileSize);
    }
    QEL_DataMover::SessionSuccessLog::onSuccess(manager, dataKey);
    QEL_CountedPointer<QEL_Task> task = manager.getTask(dataKey);
    // The task is required in both modes, although only a HANA backup writes its figures below. A
    // missing task raises VQM9203E after the base class has already handled the success.
    if (task.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
    }
    const QEL_Task::PerformanceRecord performance = task->getPerformanceRecord();
    if (mpDataMover->isHanaMode() && mpDataMover->getFunction() == QEL_WString(u"backup")) {
        // A negative count is written as 0; cast directly, -1 would become 18446744073709551615.
        const uint64_t bytes = performance.bytesIn > 0 ? static_cast<uint64_t>(performance.bytesIn) : 0;
        QEL_ResultLines::write(
            QEL_ResultLines::savedHana(dataKey.getBackupId().toAscii(), dataKey.getFileName().toAscii(), bytes),
            QEL_ResultLines::Entry::INFO);
    }
}

int64_t QEL_BriCallback::BriSuccessLog::estimatedEnd(int64_t start, int64_t now, double expected, double total)
{
    const double elapsed = static_cast<double>(now - start);
    // With start 1000, now 1060, 600 bytes expected and 200 done, the elapsed 60 become 60 * 600 /
    // 200 = 180 and the end is 1180. If 900 are done, more than announced, the result is 1040 and
    // lies before now.
    return start + static_cast<int64_t>(total > 0 ? elapsed * expected / total : elapsed);
}

QEL_CString QEL_BriCallback::BriSuccessLog::percentageText(double expected, double total)
{
    char buffer[64];
    // 200 of 800 bytes give "25.0 %". The value is not capped: 1000 of 800 give "125.0 %".
    std::snprintf(buffer, sizeof buffer, "%.1f %%", expected > 0 ? total * 100 / expected : 100.0);
    return QEL_CString(buffer);
}

void QEL_BriCallback::BriSuccessLog::reportProgress(int64_t bytes)
{
    // An empty file would change neither the total nor the share, so it gets no progress line.
    if (bytes == 0) {
        return;
    }
    const double expected = mpDataMover->getFileInformationMessage()->getTotalWeightedSize();
    const int64_t start = mpDataMover->getStartTime().getTime();
    // Lines of one stream report their successes side by side: the line is
    // logged under the lock that made its total, so the totals a user reads
    // only ever grow.
    std::lock_guard<std::mutex> lock(totalLock);
    processTotal += static_cast<double>(bytes);
    const double total = processTotal;
    // Read under the lock as well, so that the estimate pairs this total with the moment it was
    // reached.
    const QEL_Time now;
    const QEL_Time end(estimatedEnd(start, now.getTime(), expected, total));
    const QEL_WString totalText = QEL_System::formatBytes(static_cast<int64_t>(total));
    // Compared as whole bytes: 1000.2 and 1000.7 both become 1000 and share one formatted text.
    if (static_cast<int64_t>(expected) != announcedBytes) {
        announcedBytes = static_cast<int64_t>(expected);
        const QEL_CString text = QEL_System::formatBytes(announcedBytes).toAscii();
        announcedText.assign(text.data(), text.length());
    }
    QEL_DefaultLog::log(QEL_MsgString(23, "VQM0023I", now.format().data(), totalText.toAscii().data(),
                                      percentageText(expected, total).data(), announcedText.c_str(),
                                      end.format().data()));
}
