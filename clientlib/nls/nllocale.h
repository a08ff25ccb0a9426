// Locale format record of the storage-client library: the process-wide date,
// time and number formats and the recorded code pages.
//
// The record is process-wide and unguarded: the repository open sets it while
// it holds the repository lock, and every other reader only reads it.
#pragma once

#include <cstdint>

struct nlsLocaleFormat {
    int32_t ansiInput;    // cleared by the ANSIINPUT test flag at open
    char dateFormat[16];  // strftime form, initially "%m/%d/%Y"
    char timeFormat[16];  // strftime form, initially "%H:%M:%S"
    int32_t ansiCodePage;
    int32_t oemCodePage;
    int32_t dateCode;  // the stored codes that the apply functions use
    int32_t timeCode;
    int32_t numberCode;
    char dateSeparator;
    char timeSeparator;
    char amString[4];
    char pmString[4];
    char thousandsSeparator;
    char decimalChar;
    char decimalCharAlt;
};

// The code page number this platform's texts are in: UTF-8 everywhere.
constexpr int32_t NL_CODEPAGE_UTF8 = 65001;

nlsLocaleFormat* nlGetLocaleFormat();

// Sets the character classification of the process from its environment and
// records the code pages. Only the character part of the locale is taken: the
// numeric part stays "C", so the decimal point of every text the system writes
// and parses stays ".".
void nlInitLocale(int32_t fromSystem);

// Store a format code and apply it; a code beyond the known ones keeps the
// current format.
void nlSetDateFormat(int32_t code);
void nlSetTimeFormat(int32_t code);
void nlSetNumberFormat(int32_t code);
void nlApplyDateFormat();
void nlApplyTimeFormat();
void nlApplyNumberFormat();
