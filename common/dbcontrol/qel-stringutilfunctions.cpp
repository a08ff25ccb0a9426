/*
 * Turns lists into texts and texts into lists, counts pattern hits and writes lists to the trace.
 * The functions do not call each other; what they need comes in as arguments, and split() hands
 * its result back through the caller's list.
 */
#include "common/dbcontrol/qel-stringutilfunctions.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-stringtokenizer.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/thread/qel-defaulttrace.h"

QEL_StringUtilFunctions::~QEL_StringUtilFunctions() = default;

QEL_StringUtilFunctions& QEL_StringUtilFunctions::operator=(const QEL_StringUtilFunctions& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_CString QEL_StringUtilFunctions::join(const QEL_List<QEL_CString>& list, const QEL_CString& separator)
{
    QEL_CString text;
    bool first = true;
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    while (it.next()) {
        // The separator goes before each element but the first, so an empty list gives an empty
        // text and one element stands alone.
        if (!first) {
            text.append(separator);
        }
        text.append(it.current());
        first = false;
    }
    return text;
}

void QEL_StringUtilFunctions::split(const QEL_CString& text, const QEL_CString& delimiter, QEL_List<QEL_CString>& list)
{
    QEL_StringTokenizer tokenizer(text);
    // An empty token is the end signal. Tokens are added behind what the list already holds; it is
    // not cleared.
    for (QEL_CString token = tokenizer.nextToken(delimiter); !token.isEmpty(); token = tokenizer.nextToken(delimiter)) {
        list.append(token);
    }
}

uint32_t QEL_StringUtilFunctions::countOccurrences(const QEL_CString& text, const QEL_CString& pattern)
{
    if (pattern.isEmpty()) {
        return 0;
    }
    uint32_t count = 0;
    int32_t hit = text.index(pattern, 0, QEL_CString::ignoreCase);
    while (hit >= 0) {
        ++count;
        // Moves on by one character, not by the pattern's length, so that overlapping hits are
        // found.
        size_t next = static_cast<size_t>(hit) + 1;
        // Keeps the next search from starting past the end of the text.
        if (next >= text.length()) {
            break;
        }
        hit = text.index(pattern, next, QEL_CString::ignoreCase);
    }
    return count;
}

void QEL_StringUtilFunctions::traceStringList(const QEL_List<QEL_CString>& list)
{
    // Checked first, so that the text is not built when nobody will see it.
    if (!traceEnabled(APPLICATION_MIN)) {
        return;
    }
    QEL_CString text("\n");
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    while (it.next()) {
        text.append(it.current());
        text.append('\n');
    }
    QEL_TRACE(APPLICATION_MIN, "stringList.data() = " << text);
}
