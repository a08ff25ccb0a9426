/*
 * Keeps the totals of a run in a small text file and changes them by reading all of it, adding in
 * memory and writing it back over the same stream. Both adding calls take that path: open without
 * following links, parse, change, format, write, with Closer ending the stream also when an
 * exception leaves. addProcess has to come first, since addSaved does not create the file. Reading
 * and writing back are separate steps, which is why callers must hold the lock across the whole
 * call.
 */
#include "dravik/planner/qel-hanaruncounter.h"

#include <cerrno>
#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-files.h"
#include "platform/korvane-privatefiles.h"

namespace {

// Closes the stream on every way out of a read-change-write.
struct Closer {
    std::FILE* pFile;
    ~Closer()
    {
        // A failed open leaves the pointer null, and fclose must not be given null.
        if (pFile != nullptr) {
            std::fclose(pFile);
        }
    }
};

QEL_CString decimal(uint64_t value)
{
    return QEL_CString(std::to_string(value).c_str());
}

[[noreturn]] void ioFailure(const QEL_CString& name, int error)
{
    throw QEL_IllegalParameterException(name.data(), std::to_string(error).c_str(), __FILE__, __LINE__);
}

}  // namespace

QEL_HanaRunCounter::QEL_HanaRunCounter(const QEL_CString& base) : mBase(base) {}

QEL_CString QEL_HanaRunCounter::withSuffix(const char* pSuffix) const
{
    QEL_CString name(mBase);
    name.append(pSuffix);
    return name;
}

bool QEL_HanaRunCounter::parse(const char* pText, size_t size, Counts& counts)
{
    uint64_t values[4] = {};
    size_t at = 0;
    for (uint64_t& value : values) {
        const size_t start = at;
        value = 0;
        while (at < size && pText[at] >= '0' && pText[at] <= '9') {
            const uint64_t digit = static_cast<uint64_t>(pText[at] - '0');
            // Tests before multiplying, so the sum cannot wrap. With 1844674407370955161 read so
            // far, a digit 5 still fits and gives 2^64 - 1, while a digit 6 is refused.
            if (value > (UINT64_MAX - digit) / 10) {
                return false;
            }
            value = value * 10 + digit;
            ++at;
        }
        // Refuses a line without digits, a text that ends before its line feed, and any other
        // character after the digits, a carriage return included.
        if (at == start || at >= size || pText[at] != '\n') {
            return false;
        }
        ++at;
    }
    if (at != size) {
        return false;
    }
    // Assigned only once the whole text has passed, so a false return leaves the caller's counts
    // unchanged.
    counts = Counts{values[0], values[1], values[2], values[3]};
    return true;
}

QEL_CString QEL_HanaRunCounter::format(const Counts& counts)
{
    const std::string text = std::to_string(counts.expected) + "\n" + std::to_string(counts.registered) + "\n" +
                             std::to_string(counts.pipes) + "\n" + std::to_string(counts.saved) + "\n";
    return QEL_CString(text.c_str());
}

QEL_HanaRunCounter::Counts QEL_HanaRunCounter::read(std::FILE* pFile) const
{
    std::string text;
    char buffer[256];
    size_t got = 0;
    // A sound file is four numbers of at most 20 digits; more is damage.
    while ((got = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0 && text.size() < 4096) {
        text.append(buffer, got);
    }
    Counts counts;
    if (!parse(text.data(), text.size(), counts)) {
        throw QEL_IllegalParameterException(countName().data(), "not four numbers", __FILE__, __LINE__);
    }
    return counts;
}

// The seek also meets C's rule for switching an update stream from reading to writing. The flush
// makes a late write error show up here, because Closer ignores the result of fclose.
void QEL_HanaRunCounter::write(std::FILE* pFile, const Counts& counts) const
{
    const QEL_CString text = format(counts);
    // The new numbers are never shorter than the old ones, so writing over
    // them from the start leaves nothing of the old text behind.
    if (std::fseek(pFile, 0, SEEK_SET) != 0 || std::fwrite(text.data(), 1, text.length(), pFile) != text.length() ||
        std::fflush(pFile) != 0) {
        ioFailure(countName(), errno);
    }
}

QEL_HanaRunCounter::Counts QEL_HanaRunCounter::addProcess(uint64_t expected, uint64_t pipes)
{
    const QEL_CString name = countName();
    korvane::platform::FileStatus status;
    bool isLink = false;
    const int missing = korvane::platform::statPath(name.data(), status);
    // The file is created only when both lookups fail. If the name itself can be looked up though
    // statPath failed, as with a dangling link, control goes on to the update below, which does
    // not create anything.
    if (missing != 0 && korvane::platform::linkStatus(name.data(), isLink) != 0) {
        int error = 0;
        Closer file{korvane::platform::openStreamNoFollow(name.data(), "w", error)};
        if (file.pFile == nullptr) {
            ioFailure(name, error);
        }
        const Counts counts{expected, 1, pipes, 0};
        write(file.pFile, counts);
        return counts;
    }
    int error = 0;
    Closer file{korvane::platform::openStreamNoFollow(name.data(), "r+", error)};
    if (file.pFile == nullptr) {
        ioFailure(name, error);
    }
    Counts counts = read(file.pFile);
    // Checked before anything is changed or written, so a process of a differently sized run
    // cannot disturb the totals.
    if (counts.expected != expected) {
        throw QEL_IllegalParameterException(decimal(expected), decimal(counts.expected), __FILE__, __LINE__);
    }
    ++counts.registered;
    counts.pipes += pipes;
    write(file.pFile, counts);
    return counts;
}

QEL_HanaRunCounter::Counts QEL_HanaRunCounter::addSaved(uint64_t saved)
{
    const QEL_CString name = countName();
    int error = 0;
    Closer file{korvane::platform::openStreamNoFollow(name.data(), "r+", error)};
    if (file.pFile == nullptr) {
        // Only a missing file gets the message of its own; other open errors are reported with
        // their number.
        if (korvane::platform::isMissingPathError(error)) {
            throw QEL_Exception(QEL_MsgString(-1, QEL_WString(u"SEVERE: counter file not found"), nullptr));
        }
        ioFailure(name, error);
    }
    Counts counts = read(file.pFile);
    counts.saved += saved;
    write(file.pFile, counts);
    return counts;
}

bool QEL_HanaRunCounter::isComplete(const Counts& counts)
{
    // With 2 of 2 processes registered and 5 pipes, 5 saved files complete the run and 4 do not.
    // More files than pipes are accepted, but a run without pipes is not complete.
    return counts.expected == counts.registered && counts.pipes <= counts.saved && counts.pipes != 0;
}

void QEL_HanaRunCounter::removeSharedFiles() const
{
    for (const char* pSuffix : {".count", ".bid", ".lock"}) {
        const QEL_CString name = withSuffix(pSuffix);
        const int error = korvane::platform::removeFile(name.data());
        // A failed removal is traced and not thrown, so the remaining files still get their turn.
        if (error != 0 && !korvane::platform::isMissingPathError(error)) {
            QEL_TRACE(DRAVIK_MIN, "shared file " << name.data() << " not removed, error " << error);
        } else {
            QEL_TRACE(DRAVIK_MIN, "shared file " << name.data() << " removed");
        }
    }
}
