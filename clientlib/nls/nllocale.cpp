/*
 * Keeps one static format record and fills its patterns, separators and AM/PM texts from small
 * numeric codes. The three setters store a code and then run the matching apply function, which
 * looks the code up in a table. The apply functions take no arguments and work from the record
 * alone, so code that writes to the record through nlGetLocaleFormat can call them directly.
 */
#include "clientlib/nls/nllocale.h"

#include <clocale>
#include <cstring>

namespace {

nlsLocaleFormat gLocaleFormat = {
    1, "%m/%d/%Y", "%H:%M:%S", NL_CODEPAGE_UTF8, NL_CODEPAGE_UTF8, 0, 0, 0, '/', ':', "", "", ',', '.', '.'};

void copyFormat(char (&target)[16], const char* format)
{
    // strncpy adds no terminator when the source fills the 15 bytes, so the last byte is set
    // separately.
    std::strncpy(target, format, sizeof target - 1);
    target[sizeof target - 1] = '\0';
}

}  // namespace

nlsLocaleFormat* nlGetLocaleFormat()
{
    return &gLocaleFormat;
}

void nlInitLocale(int32_t fromSystem)
{
    if (fromSystem == 1)
        std::setlocale(LC_CTYPE, "");
    gLocaleFormat.ansiCodePage = NL_CODEPAGE_UTF8;
    gLocaleFormat.oemCodePage = NL_CODEPAGE_UTF8;
}

void nlApplyDateFormat()
{
    static const char* const formats[] = {"%m/%d/%Y", "%m/%d/%Y", "%d-%m-%Y", "%Y-%m-%d",
                                          "%d.%m.%Y", "%Y.%m.%d", "%Y/%m/%d", "%d/%m/%Y"};
    int32_t code = gLocaleFormat.dateCode;
    if (code >= 0 && code <= 7)
        copyFormat(gLocaleFormat.dateFormat, formats[code]);
    // Runs for an unknown code too, taking the separator from the pattern in place. Table patterns
    // open with a two-character specifier, so "%d.%m.%Y" gives '.' at index 2.
    gLocaleFormat.dateSeparator = gLocaleFormat.dateFormat[2];
}

void nlApplyTimeFormat()
{
    static const char* const formats[] = {"%H:%M:%S", "%H:%M:%S", "%H,%M,%S", "%H.%M.%S", "%I:%M:%S%p", "%p%I:%M:%S"};
    int32_t code = gLocaleFormat.timeCode;
    if (code >= 0 && code <= 5) {
        copyFormat(gLocaleFormat.timeFormat, formats[code]);
        bool twelveHour = code == 4 || code == 5;
        // The 24-hour patterns clear both texts, so going from code 4 to code 2 leaves no stale
        // "AM".
        std::strcpy(gLocaleFormat.amString, twelveHour ? "AM" : "");
        std::strcpy(gLocaleFormat.pmString, twelveHour ? "PM" : "");
    }
    // "%p%I:%M:%S" has its first separator at the fifth character.
    bool markFirst = std::strncmp(gLocaleFormat.timeFormat, "%p", 2) == 0;
    gLocaleFormat.timeSeparator = gLocaleFormat.timeFormat[markFirst ? 4 : 2];
}

void nlApplyNumberFormat()
{
    static const char separators[][2] = {{',', '.'}, {',', ','}, {' ', ','}, {' ', '.'}, {'.', ','}, {'\'', ','}};
    int32_t code = gLocaleFormat.numberCode;
    // Code 0 and unknown codes fall through and keep the current separators, replacing just those
    // that are zero.
    if (code >= 1 && code <= 6) {
        gLocaleFormat.thousandsSeparator = separators[code - 1][0];
        gLocaleFormat.decimalChar = separators[code - 1][1];
        gLocaleFormat.decimalCharAlt = separators[code - 1][1];
        return;
    }
    if (gLocaleFormat.thousandsSeparator == '\0')
        gLocaleFormat.thousandsSeparator = ',';
    if (gLocaleFormat.decimalChar == '\0') {
        gLocaleFormat.decimalChar = '.';
        gLocaleFormat.decimalCharAlt = '.';
    }
}

void nlSetDateFormat(int32_t code)
{
    gLocaleFormat.dateCode = code;
    nlApplyDateFormat();
}

void nlSetTimeFormat(int32_t code)
{
    gLocaleFormat.timeCode = code;
    nlApplyTimeFormat();
}

void nlSetNumberFormat(int32_t code)
{
    gLocaleFormat.numberCode = code;
    nlApplyNumberFormat();
}
