#include "library/base/qel-msgstring.h"

#include <cstdlib>
#include <cstring>

#include "library/base/qel-nlswrapper.h"

namespace {

// An identifier of severity E, I or W followed by a blank gets a colon after
// it ("VQM1234E text" becomes "VQM1234E: text"); display texts (X) and the
// other severities keep the blank.
void applyColonRule(const char* text, size_t length, QEL_WString& out)
{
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
    if (!text)
        return;
    QEL_WString wide;
    applyColonRule(text, std::strlen(text), wide);
    std::free(text);
    QEL_WString::operator=(wide);
    mNumber = number;
    mpContext = pContext;
}

QEL_MsgString operator+(const QEL_MsgString& message, const QEL_WString& text)
{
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
