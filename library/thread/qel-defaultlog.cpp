/*
 * Keeps one fan-out writer behind a static pointer, made on first use, and sends each message
 * first to the trace and then to that writer. Functions that need the writer go through create
 * with a null argument, which makes it if absent. The timestamp setting is held apart from the
 * writer, so it outlasts clear and destroy.
 */
#include "library/thread/qel-defaultlog.h"

#include <atomic>

#include "library/base/qel-exception.h"
#include "library/base/qel-reporter.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-logreporter.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// Absent until the default log is first used; always a fan-out writer.
std::shared_ptr<QEL_MultiLogWriter>* spWriter = nullptr;
// Every data mover of a process sets it at its configure, two of them at once
// when RMAN runs two channels.
std::atomic<bool> sTimestamps{false};

std::shared_ptr<QEL_MultiLogWriter> newDefaultWriter()
{
    auto pcWriter = std::make_shared<QEL_MultiLogWriter>();
    pcWriter->setTimestamps(sTimestamps);
    return pcWriter;
}

// The reference is not an owner: it holds good only until clear or destroy lets the writer go, so
// use it at once and do not store it.
QEL_MultiLogWriter& defaultWriter()
{
    QEL_DefaultLog::create(nullptr);
    return **spWriter;
}

// Traces the text, then hands it to the default writer; the default log
// never lets a failure of either reach its caller.
template <class Text>
void traceAndForward(const Text& text, void (QEL_LogWriter::*write)(const Text&))
{
    // The shared pointer returned by getWriter lives until the end of the full expression, which
    // keeps the writer alive throughout the call.
    try {
        QEL_TRACE(TRACE_ALL, text.toAscii().data());
        (*QEL_DefaultLog::getWriter().*write)(text);
    } catch (...) {
    }
}

}  // namespace

QEL_DefaultLog::~QEL_DefaultLog() = default;

QEL_DefaultLog& QEL_DefaultLog::operator=(const QEL_DefaultLog& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}

QEL_DefaultLog::WriterPtr QEL_DefaultLog::create(const WriterPtr& pcWriter)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    if (spWriter == nullptr) {
        spWriter = new std::shared_ptr<QEL_MultiLogWriter>(newDefaultWriter());
        // A reporter is installed only where none is set, so one chosen by the program stays.
        // destroy leaves the reporter in place, and a later create then finds it.
        if (QEL_Reporter::hasNoReporter())
            delete QEL_Reporter::setReporter(new QEL_LogReporter());
    }
    if (pcWriter)
        (*spWriter)->add(pcWriter);
    return pcWriter;
}

QEL_DefaultLog::WriterPtr QEL_DefaultLog::replace(const WriterPtr& pcNew, const WriterPtr& pcOld)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    return defaultWriter().replace(pcNew, pcOld, false);
}

void QEL_DefaultLog::remove(const WriterPtr& pcOld)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // A null replacement turns the exchange into a plain removal.
    defaultWriter().replace(nullptr, pcOld, false);
}

void QEL_DefaultLog::clear()
{
    // Guarantees that the holder exists before it is assigned to. Only the pointer inside is
    // exchanged, so a caller with a copy from getWriter still has the earlier writer.
    create(nullptr);
    *spWriter = newDefaultWriter();
}

QEL_DefaultLog::WriterPtr QEL_DefaultLog::getWriter()
{
    create(nullptr);
    return *spWriter;
}

void QEL_DefaultLog::setTimestamps(bool timestamps)
{
    // Stored even when there is no default log yet, and without making one; newDefaultWriter picks
    // the value up later.
    sTimestamps = timestamps;
    if (spWriter != nullptr)
        (*spWriter)->setTimestamps(timestamps);
}

void QEL_DefaultLog::log(const QEL_MsgString& message)
{
    traceAndForward(message, &QEL_LogWriter::log);
}

void QEL_DefaultLog::info(const QEL_MsgString& message)
{
    traceAndForward(message, &QEL_LogWriter::info);
}

void QEL_DefaultLog::warning(const QEL_MsgString& message)
{
    traceAndForward(message, &QEL_LogWriter::warning);
}

void QEL_DefaultLog::error(const QEL_MsgString& message)
{
    traceAndForward(message, &QEL_LogWriter::error);
}

void QEL_DefaultLog::print(const QEL_WString& text)
{
    traceAndForward(text, &QEL_LogWriter::print);
}

void QEL_DefaultLog::printSecondary(const QEL_WString& text)
{
    traceAndForward(text, &QEL_LogWriter::printSecondary);
}

QEL_CString QEL_DefaultLog::getTypes()
{
    return getWriter()->getType();
}

// The mutex belongs to the current writer, so a lock taken through it must be released before
// clear or destroy.
QEL_Mutex& QEL_DefaultLog::getLock()
{
    return defaultWriter().getMutex();
}

void QEL_DefaultLog::destroy()
{
    delete spWriter;
    // Null is what makes create build a new log; without the reset the next use would follow a
    // deleted pointer. Calling destroy twice is harmless, since deleting null does nothing.
    spWriter = nullptr;
}
