/*
 * Turns a message number and its inserts into a text, either at once or later through Deferred.
 * Both ways end in build, which gets a malloc'd narrow text from the catalogue wrapper and hands
 * it to setFromCatalogue, where the colon rule is applied, the buffer freed, and number and
 * context set. An object starts with number -1 and changes only when a text was found.
 * Deferred::keep copies the inserts so that format can run that same path after the caller's own
 * texts are gone.
 */
#include "library/base/qel-msgstring.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/base/qel-nlswrapper.h"

namespace {

// An identifier of severity E, I or W followed by a blank gets a colon after
// it ("VQM1234E text" becomes "VQM1234E: text"); display texts (X) and the
// other severities keep the blank.
void applyColonRule(const char* text, size_t length, QEL_WString& out)
{
    // The length test comes first so that indexes 7 and 8 can be read. The blank at index 8 goes
    // into the second slice, so it follows the colon; a text of exactly 8 characters has none and
    // stays as it is.
    if (length > 8 && (text[7] == 'E' || text[7] == 'I' || text[7] == 'W') && text[8] == ' ') {
        out = QEL_WString(text, 8);
        out.append(u":");
        out.append(QEL_WString(text + 8, length - 8));
        return;
    }
    out = QEL_WString(text, length);
}

}  // namespace

QEL_MsgString::QEL_MsgString(int32_t number, va_list args) : mNumber(-1), mpContext(nullptr)
{
    void* pContext = nullptr;
    setFromCatalogue(number, QEL_NlsWrapper_vlookup(number, args, &pContext), nullptr);
}

QEL_MsgString::QEL_MsgString(int32_t number, const QEL_WString& text, void* pContext)
    : QEL_WString(text),
      mNumber(number),
      mpContext(pContext)
{}

QEL_MsgString::QEL_MsgString(const QEL_MsgString& other) = default;

QEL_MsgString& QEL_MsgString::operator=(const QEL_MsgString& other)
{
    if (this != &other) {
        QEL_WString::operator=(other);
        mNumber = other.mNumber;
    }
    return *this;
}

QEL_MsgString::~QEL_MsgString() = default;

bool QEL_MsgString::isInstanceOf(const QEL_WString& className) const
{
    return className == getClassName();
}

QEL_WString QEL_MsgString::getClassName() const
{
    return QEL_WString(u"QEL_MsgString");
}

void QEL_MsgString::build(int32_t number, bool english, const Insert* pInserts, size_t count)
{
    void* pContext = nullptr;
    char* text = QEL_NlsWrapper_lookup(number, english, pInserts, count, &pContext);
    setFromCatalogue(number, text, pContext);
}

void QEL_MsgString::setFromCatalogue(int32_t number, char* text, void* pContext)
{
    // Nothing was found, so the empty text, number -1 and null context set by the constructors
    // stay.
    if (!text)
        return;
    QEL_WString wide;
    applyColonRule(text, std::strlen(text), wide);
    std::free(text);
    QEL_WString::operator=(wide);
    mNumber = number;
    mpContext = pContext;
}

// The inserts with their texts copied; the pointers of the text inserts
// point into the copies, which stay where they are (a Kept never moves).
struct QEL_MsgString::Deferred::Kept {
    int32_t number = -1;
    std::vector<Insert> inserts;
    std::string narrow;   // every narrow text with its terminator
    std::u16string wide;  // every wide text with its terminator
};

void QEL_MsgString::Deferred::keep(int32_t number, const Insert* pInserts, size_t count)
{
    // Fails here, where the message is made, and not later in format.
    QEL_NlsWrapper_requireOpened();
    auto kept = std::make_shared<Kept>();
    kept->number = number;
    kept->inserts.assign(pInserts, pInserts + count);
    // First pass: the vector still holds the caller's pointers, and their texts are gathered.
    // Appending can move a string's buffer, so no pointer into the copies is taken before both
    // strings are complete.
    for (const Insert& insert : kept->inserts) {
        if (insert.kind == Insert::Text && insert.pText != nullptr) {
            kept->narrow.append(insert.pText, std::strlen(insert.pText) + 1);
        } else if (insert.kind == Insert::WideText && insert.pWide != nullptr) {
            kept->wide.append(insert.pWide, std::char_traits<char16_t>::length(insert.pWide) + 1);
        }
    }
    // Second pass, in the same order and with the same conditions, so the offsets match. Text
    // inserts "ab" and "c" give the narrow bytes ab, 0, c, 0 and the offsets 0 and 3. Null texts
    // were not copied and stay null.
    size_t narrowAt = 0;
    size_t wideAt = 0;
    for (Insert& insert : kept->inserts) {
        if (insert.kind == Insert::Text && insert.pText != nullptr) {
            insert.pText = kept->narrow.data() + narrowAt;
            narrowAt += std::strlen(insert.pText) + 1;
        } else if (insert.kind == Insert::WideText && insert.pWide != nullptr) {
            insert.pWide = kept->wide.data() + wideAt;
            wideAt += std::char_traits<char16_t>::length(insert.pWide) + 1;
        }
    }
    mpKept = std::move(kept);
}

QEL_MsgString QEL_MsgString::Deferred::format() const
{
    // Starts as the no-message value; build leaves it so when the catalogue has no such number.
    QEL_MsgString message(-1, QEL_WString(), nullptr);
    if (mpKept != nullptr) {
        message.build(mpKept->number, false, mpKept->inserts.data(), mpKept->inserts.size());
    }
    return message;
}

QEL_MsgString operator+(const QEL_MsgString& message, const QEL_WString& text)
{
    // Works on a copy, so the left operand is unchanged. Number and context carry over, and the
    // joined text is neither looked up nor given a colon again.
    QEL_WString joined(message.getText());
    joined.append(text);
    return QEL_MsgString(message.getNumber(), joined, message.getContext());
}

QEL_MsgString operator+(const QEL_MsgString& message, const char16_t* pText)
{
    QEL_WString joined(message.getText());
    joined.append(pText);
    return QEL_MsgString(message.getNumber(), joined, message.getContext());
}
