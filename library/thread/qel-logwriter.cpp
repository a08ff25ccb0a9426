/*
 * Classifies a message by the letter at a fixed index and routes it to info, warning or error.
 * Those three, like the plain-text calls, set their flag and then call a virtual write function,
 * so a subclass can change the output without touching the bookkeeping. The flags therefore record
 * what was received, not what was successfully written. Prefixes and index are set during
 * construction and are read without a lock afterwards.
 */
#include "library/thread/qel-logwriter.h"

#include "library/base/qel-exception.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

enum class Kind { info, warning, error };

Kind kindOf(char16_t letter)
{
    if (letter == u'E' || letter == u'S')
        return Kind::error;
    if (letter == u'W')
        return Kind::warning;
    return Kind::info;
}

bool beginsWith(const QEL_WString& text, const QEL_WString& prefix)
{
    // Keeps the loop below inside both buffers. An empty prefix passes and matches every text.
    if (prefix.length() > text.length())
        return false;
    const char16_t* pText = text.data();
    const char16_t* pPrefix = prefix.data();
    for (size_t i = 0; i < prefix.length(); ++i)
        if (pText[i] != pPrefix[i])
            return false;
    return true;
}

}  // namespace

QEL_LogWriter::QEL_LogWriter() : mPrefixes{QEL_WString("???")}, mSeverityPos(3) {}

QEL_LogWriter::QEL_LogWriter(const QEL_WString& prefix, uint64_t offset)
    : mPrefixes{prefix},
      mSeverityPos(prefix.length() + offset)
{}

// The index starts at 0 and is computed only after the checks, since front() on an empty vector is
// undefined.
QEL_LogWriter::QEL_LogWriter(PrefixList prefixes, uint64_t offset) : mPrefixes(std::move(prefixes)), mSeverityPos(0)
{
    if (mPrefixes.empty()) {
        QEL_TRACE(APPLICATION_MIN, "QEL_LogWriter constructed with empty prefix list");
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    // One index serves all prefixes, so their lengths must agree: two prefixes of length 3 with
    // offset 4 both put the letter at index 7.
    const size_t length = mPrefixes.front().length();
    for (const QEL_WString& prefix : mPrefixes) {
        if (prefix.length() != length) {
            QEL_TRACE(APPLICATION_MIN, "QEL_LogWriter constructed with prefixes of different sizes: "
                                           << prefix.toAscii().data() << ", " << mPrefixes.front().toAscii().data());
            raiseIllegalAccess(__FILE__, __LINE__);
        }
    }
    mSeverityPos = length + offset;
}

// The atomics cannot be copied as such, so each value is loaded separately; flags set by another
// thread meanwhile may or may not be included. The enable_shared_from_this base starts fresh, so
// the copy does not join the source's shared ownership.
QEL_LogWriter::QEL_LogWriter(const QEL_LogWriter& other)
    : std::enable_shared_from_this<QEL_LogWriter>(),
      mMutex(),
      mPrefixes(other.mPrefixes),
      mSeverityPos(other.mSeverityPos),
      mInfoWritten(other.mInfoWritten.load()),
      mWarningWritten(other.mWarningWritten.load()),
      mErrorWritten(other.mErrorWritten.load()),
      mPrintWritten(other.mPrintWritten.load()),
      mPrintSecondaryWritten(other.mPrintSecondaryWritten.load())
{}

QEL_LogWriter& QEL_LogWriter::operator=(const QEL_LogWriter& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}

QEL_LogWriter::~QEL_LogWriter() = default;

// With prefix "VQM" and offset 4 the index is 7, which in "VQM0064E" holds 'E'. A text of 7 or
// fewer characters has no letter there and yields '?', even if its prefix matches.
char16_t QEL_LogWriter::severityOf(const QEL_WString& text) const
{
    for (const QEL_WString& prefix : mPrefixes)
        if (beginsWith(text, prefix) && text.length() > mSeverityPos)
            return text.data()[mSeverityPos];
    return u'?';
}

void QEL_LogWriter::log(const QEL_MsgString& message)
{
    switch (kindOf(severityOf(message))) {
    case Kind::error:
        error(message);
        break;
    case Kind::warning:
        warning(message);
        break;
    case Kind::info:
        info(message);
        break;
    }
}

void QEL_LogWriter::logStamped(const QEL_MsgString& message, const QEL_WString& stamp)
{
    const QEL_MsgString stamped(message.getNumber(), stamp + message, nullptr);
    // The virtual calls below receive the stamped text, so an override that drops a severity drops
    // its stamped messages too.
    switch (kindOf(severityOf(message))) {
    case Kind::error:
        error(stamped);
        break;
    case Kind::warning:
        warning(stamped);
        break;
    case Kind::info:
        info(stamped);
        break;
    }
}

void QEL_LogWriter::info(const QEL_MsgString& message)
{
    // Set before the write, so the flag stays true even if write raises. Relaxed order is enough
    // because the flag publishes no other data.
    mInfoWritten.store(true, std::memory_order_relaxed);
    write(message);
}

void QEL_LogWriter::warning(const QEL_MsgString& message)
{
    mWarningWritten.store(true, std::memory_order_relaxed);
    write(message);
}

void QEL_LogWriter::error(const QEL_MsgString& message)
{
    mErrorWritten.store(true, std::memory_order_relaxed);
    write(message);
}

// Plain text is not classified: even one that looks like an error sets only the print flag.
void QEL_LogWriter::print(const QEL_WString& text)
{
    mPrintWritten.store(true, std::memory_order_relaxed);
    write(text);
}

void QEL_LogWriter::printSecondary(const QEL_WString& text)
{
    // Set even when the writer has no secondary output and the text goes nowhere.
    mPrintSecondaryWritten.store(true, std::memory_order_relaxed);
    writeSecondary(text);
}

bool QEL_LogWriter::hasInfo()
{
    return mInfoWritten.load(std::memory_order_relaxed);
}

bool QEL_LogWriter::hasWarning()
{
    return mWarningWritten.load(std::memory_order_relaxed);
}

bool QEL_LogWriter::hasError()
{
    return mErrorWritten.load(std::memory_order_relaxed);
}

bool QEL_LogWriter::hasPrint()
{
    return mPrintWritten.load(std::memory_order_relaxed);
}

bool QEL_LogWriter::hasPrintSecondary()
{
    return mPrintSecondaryWritten.load(std::memory_order_relaxed);
}

bool QEL_LogWriter::hasSecondaryOutput()
{
    return false;
}

bool QEL_LogWriter::isOpen()
{
    return false;
}

// The fan-out writer's getPrimaryType passes over this value when it looks for a member's type.
QEL_CString QEL_LogWriter::getType()
{
    return QEL_CString("UNDEFINED");
}

void QEL_LogWriter::write(const QEL_WString&) {}

void QEL_LogWriter::writeSecondary(const QEL_WString&) {}

// Goes out through print although the identifier ends in 'I', so it sets the print flag instead of
// the information flag and also reaches a writer that drops information.
void QEL_LogWriter::logCallStack()
{
    const QEL_MsgString message(9306, "VQM9306I");
    print(message + QEL_WString(QEL_StackTraceMark::getCallStack()));
}
