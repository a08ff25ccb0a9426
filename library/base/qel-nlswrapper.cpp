/*
 * Serves the process's one message catalogue from behind a single lock. QEL_NlsWrapper_init opens
 * it and sets gOpened and gpContext; the lookups then check gOpened, copy the context and fetch
 * the text while holding that lock, so a reopen cannot come between these steps. Severity queries
 * map the repository's letters to numbers. The banner is put together from ordinary message
 * strings, while the format functions build texts without the catalogue at all.
 */
#include "library/base/qel-nlswrapper.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include "clientlib/nls/amsgrtrv.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-date.h"
#include "library/base/qel-msgcatexception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-mutex.h"

namespace {

// Lock order: the catalogue lock, then the repository's lock inside it.
QEL_Mutex gCatalogueLock;
bool gOpened = false;       // guarded by gCatalogueLock; stays set after a failed open
void* gpContext = nullptr;  // guarded by gCatalogueLock; not owned

constexpr int32_t kCacheSize = 10;
constexpr int32_t kOutputMode = 9;

// The repository's own warnings and errors (a catalogue that cannot be
// opened or read) go to standard error: standard output carries the
// programs' result lines, which the backup tools read.
void toStandardError(const char* pText)
{
    std::fputs(pText, stderr);
    std::fflush(stderr);
}

}  // namespace

void QEL_NlsWrapper_init(const char* pFileName, const char* pDirectory, int32_t reopen, void* pContext)
{
    QEL_MutexLock lock(&gCatalogueLock);
    // Only the low byte counts: a reopen of 256 is treated like 0 and returns here.
    if (gOpened && (reopen & 0xFF) == 0)
        return;
    gOpened = true;
    gpContext = pContext;
    const char* fileName = pFileName ? pFileName : "";
    QEL_CString directory = QEL_System::makeAbsolutePath("EN_US", pDirectory ? pDirectory : "");
    // Starts as a failure, so when the handlers cannot be set and nlInit is skipped, the throw
    // below still happens.
    int32_t rc = 2;
    nlsOutputHandler handlers[NL_HANDLER_COUNT] = {};
    handlers[NL_SEV_WARNING] = &toStandardError;
    handlers[NL_SEV_ERROR] = &toStandardError;
    handlers[NL_SEV_SEVERE] = &toStandardError;
    if (nlResetWithHandlers(handlers)) {
        auto info = std::make_unique<nlsInfo>();
        rc = nlInit(fileName, kCacheSize, directory.data(), kOutputMode, 0, 0, 0, info.get(), fileName);
    }
    if (rc != 0) {
        // A longer path is cut to fit, with the terminator kept.
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "Unable to open the message repository '%s/%s'.  rc = %d\n",
                      directory.data(), fileName, static_cast<int>(rc));
        // Built from a given text, not by number: a lookup would enter gCatalogueLock again while
        // it is held here.
        throw QEL_MsgCatException(QEL_MsgString(0, QEL_WString(buffer), nullptr));
    }
}

std::string QEL_NlsWrapper_catalogueDirectory(const std::string& programDirectory, const char* pFileName)
{
    const QEL_CString variable = QEL_System::getenv("VORN_NLS_CATALOG_PATH");
    if (variable.length() > 0) {
        return std::string(variable.view());
    }
    // With an error code the file test answers false for a missing or unreachable path instead of
    // throwing.
    std::error_code error;
    const std::filesystem::path own(programDirectory);
    if (std::filesystem::is_regular_file(own / "EN_US" / (pFileName != nullptr ? pFileName : ""), error)) {
        return programDirectory;
    }
    // Normalised as text only, without following links: /opt/bin becomes /opt/share/korvane.
    return (own / ".." / "share" / "korvane").lexically_normal().string();
}

namespace {

// The caller must hold gCatalogueLock; QEL_NlsWrapper_requireOpened is the variant that takes it.
void requireOpened()
{
    if (!gOpened)
        throw QEL_MsgCatException(QEL_MsgString(0, QEL_WString("missed to call QEL_NlsWrapper_init"), nullptr));
}

// Maps by name, so the two enumerations need not share their numeric values.
nlValueKind valueKind(QEL_MsgString::Insert::Kind kind)
{
    switch (kind) {
    case QEL_MsgString::Insert::Int32:
        return nlValueKind::Int32;
    case QEL_MsgString::Insert::Int64:
        return nlValueKind::Int64;
    case QEL_MsgString::Insert::Double:
        return nlValueKind::Double;
    case QEL_MsgString::Insert::Text:
        return nlValueKind::Text;
    case QEL_MsgString::Insert::WideText:
        return nlValueKind::WideText;
    }
    return nlValueKind::Text;
}

}  // namespace

char* QEL_NlsWrapper_lookup(int32_t number, bool english, const QEL_MsgString::Insert* pInserts, size_t count,
                            void** ppContext)
{
    // Converted before locking to keep the allocation out of the locked section. The text pointers
    // are only borrowed, so the caller's texts must live until the call returns.
    std::vector<nlInsertValue> values(count);
    for (size_t i = 0; i < count; ++i) {
        const QEL_MsgString::Insert& in = pInserts[i];
        values[i] = nlInsertValue{valueKind(in.kind), in.isUnsigned, in.integer, in.real, in.pText, in.pWide};
    }
    QEL_MutexLock lock(&gCatalogueLock);
    requireOpened();
    *ppContext = gpContext;
    char* text = nullptr;
    nlGetMsgValues(number, &text, values.data(), values.size(), english ? 1 : 0, nullptr);
    return text;
}

char* QEL_NlsWrapper_vlookup(int32_t number, va_list args, void** ppContext)
{
    QEL_MutexLock lock(&gCatalogueLock);
    requireOpened();
    *ppContext = gpContext;
    char* text = nullptr;
    nlvMsgLen(&text, number, args);
    return text;
}

void QEL_NlsWrapper_requireOpened()
{
    QEL_MutexLock lock(&gCatalogueLock);
    requireOpened();
}

int32_t QEL_NlsWrapper_getSeverity(int32_t number)
{
    if (number <= 0)
        return 0;
    // The lock covers just the query; sorting the letter needs no shared state.
    int32_t code;
    {
        QEL_MutexLock lock(&gCatalogueLock);
        code = nlGetMsgSeverity(number);
    }
    switch (nlSeverityLetter(code)) {
    case 'I':
        return 1;
    case 'W':
        return 2;
    // Texts without an identifier of their own: display and parameter-echo
    // texts (their X identifier is part of the text) and banner lines. They
    // are shown, never counted as errors.
    case 'Z':
    case 'T':
    case 'R':
    case 'L':
        return 1;
    // 255 has the bit of value 4 set, while 1 and 2 do not, which is what the callers' test relies
    // on.
    default:
        return 255;
    }
}

// Each message string below takes the catalogue lock for itself, so this must not be called with
// the lock held.
QEL_MsgString QEL_NlsWrapper_getBanner()
{
    std::tm built{};
    QEL_Date(QEL_CString(__DATE__)).getTm(built);
    // tm_year counts from 1900, so 124 gives 2024. The 64-bit type makes the year an Int64 insert.
    int64_t year = built.tm_year + 1900;
    QEL_MsgString banner(107, "");
    QEL_MsgString english108(QEL_MsgString::English, 108, "", year);
    QEL_MsgString language108(108, "", year);
    QEL_MsgString last(109, "");
    QEL_WString text(banner.getText());
    text.append(english108.getText());
    if (language108.getText() != english108.getText())
        text.append(language108.getText());
    text.append(last.getText());
    return QEL_MsgString(107, text, banner.getContext());
}

QEL_WString QEL_NlsWrapper_vformatText(char severity, const char* pFormat, va_list args)
{
    // Measuring uses up an argument list, so it runs on a copy and args stays fresh for the real
    // formatting. Afterwards args is spent, and ending it is left to the caller.
    va_list sizing;
    va_copy(sizing, args);
    int needed = std::vsnprintf(nullptr, 0, pFormat, sizing);
    va_end(sizing);
    char head[] = "VQM____? ";
    // Index 7 is the question mark, so severity E gives "VQM____E ".
    head[7] = severity;
    QEL_WString text(head);
    // A formatting error (negative) or an empty result leaves just the head.
    if (needed > 0) {
        // One more than the measured length for the terminator: "%d" with 42 needs 2, the buffer
        // holds 3, and 2 characters are appended.
        std::vector<char> body(static_cast<size_t>(needed) + 1);
        std::vsnprintf(body.data(), body.size(), pFormat, args);
        text.append(QEL_WString(body.data(), static_cast<size_t>(needed)));
    }
    return text;
}

QEL_WString QEL_NlsWrapper_formatText(char severity, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    QEL_WString text = QEL_NlsWrapper_vformatText(severity, pFormat, args);
    va_end(args);
    return text;
}
