/*
 * Builds reports and dumps as strings and hands them to the trace, standard output, a file or a
 * caller's buffer. The reports walk the class and aggregate tables of trace.h to their null-named
 * end rows and test the switch bytes directly. Typed data passes through resolvedType, which
 * settles the text type, and dumpText, which converts the bytes. trDumpData tries the locked trace
 * path first and falls back to the raw output file through utDumpToFile. Entries that write to the
 * trace do nothing while it is inactive.
 */
#include "clientlib/ut/trstatus.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clientlib/cu/nlcodepage.h"
#include "clientlib/nls/amsglog.h"
#include "clientlib/nls/nlchar.h"
#include "clientlib/nls/nlprintf.h"
#include "clientlib/nls/nlsbuffer.h"
#include "clientlib/ut/trace.h"

namespace {
// Saves errno on construction and restores it on every way out of the scope, early returns
// included, so declare it before the first call that could change errno.
struct ErrnoKeeper {
    int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

bool printable(unsigned char c)
{
    return c >= 32 && c < 127;
}

// The dump text of data by type (type 4 already resolved).
std::string dumpText(const uint8_t* bytes, size_t length, int32_t type)
{
    std::string text;
    // Room for the widest layout, the grouped one: two digits per byte and one separator per four
    // bytes, so 32 bytes need 64 + 8 characters.
    text.reserve(length * 2 + length / 4 + 1);
    const uint8_t* pEbcdic = nlEbcdicToAsciiTable();
    char hex[4];
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = bytes[i];
        switch (type) {
        case UT_DUMP_EBCDIC:
            c = pEbcdic[c];
            text += printable(c) ? static_cast<char>(c) : '.';
            break;
        case UT_DUMP_CHARS:
            text += printable(c) ? static_cast<char>(c) : '.';
            break;
        case UT_DUMP_HEX:
            std::snprintf(hex, sizeof hex, "%.2X", c);
            text += hex;
            break;
        case UT_DUMP_GROUPED:
            std::snprintf(hex, sizeof hex, "%.2X", c);
            text += hex;
            // The line break is tested first because 32 is also a multiple of 4; byte 32 ends its
            // line with a newline instead of a blank.
            if ((i + 1) % 32 == 0)
                text += '\n';
            else if ((i + 1) % 4 == 0)
                text += ' ';
            break;
        default:
            break;
        }
    }
    return text;
}

// Types other than 4 come back unchanged, so resolving an already resolved type gives the same
// answer; trDumpData relies on this when it calls utDumpToFile.
int32_t resolvedType(const void* data, size_t length, int32_t type)
{
    if (type != UT_DUMP_TEXT)
        return type;
    // The copy supplies the terminating zero that nlIsSingleByte needs; data itself need not end
    // with one.
    std::string text(static_cast<const char*>(data), length);
    return nlIsSingleByte(text.c_str()) ? UT_DUMP_CHARS : UT_DUMP_HEX;
}

// Carries the text through the void pointer of trWithFileLock. It only borrows the string, which
// must live until that call returns.
struct Piece {
    const std::string* pText;
};

void writePiece(void* context)
{
    trWriteRaw(static_cast<Piece*>(context)->pText->c_str());
}

void out(nlsBuffer* buffer, const std::string& text)
{
    if (buffer != nullptr)
        buffer->append(text.c_str(), 0);
    else {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
}

void outMessage(nlsBuffer* buffer, int32_t msgNum)
{
    if (buffer == nullptr) {
        nlprintf(msgNum);
        return;
    }
    char* pText = nlMsgOnly(msgNum, nullptr);
    if (pText != nullptr)
        buffer->append(pText, 0);
    // The message text belongs to this function once nlMsgOnly returns it; freeing null does
    // nothing, so the failed case needs no branch of its own.
    std::free(pText);
}
}  // namespace

void trPrintStatus()
{
    ErrnoKeeper keep;
    if (!trIsActive())
        return;
    std::string names;
    for (const trClassRow* pRow = trClassTable(); pRow->name != nullptr; ++pRow) {
        if (*pRow->pSwitch == 0)
            continue;
        if (!names.empty())
            names += ", ";
        names += pRow->name;
    }
    std::string text = "Current trace classes enabled: \n";
    if (names.empty())
        text += "None\n\nTracing not active.\n";
    else {
        text += names + "\n\n";
        std::string name = trGetFileName();
        if (name == "STDERR")
            text += "Tracing is active to standard error.\n";
        else if (name == "STDOUT")
            text += "Tracing is active to standard output.\n";
        else
            text += "Tracing is active to file '" + name + "'\n\n";
    }
    trWriteRaw(text.c_str());
}

void trPrintTables()
{
    ErrnoKeeper keep;
    std::string text = "Trace Class Table:\n";
    bool first = true;
    for (const trClassRow* pRow = trClassTable(); pRow->name != nullptr; ++pRow) {
        if (!first)
            text += ", ";
        text += pRow->name;
        first = false;
    }
    text += "\n\nTrace Aggregate Table:\n";
    for (const trAggregateRow* pRow = trAggregateTable(); pRow->name != nullptr; ++pRow)
        text += nlFormat("%s = %s\n", pRow->name, pRow->members);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void trShowStatus(char kind, nlsBuffer* buffer)
{
    ErrnoKeeper keep;
    // A buffer gets the settings even when the trace is inactive; only the printed form is
    // suppressed then.
    if (buffer == nullptr && !trIsActive())
        return;
    std::string settings = nlFormat("  TRACEFILE:    %s\n", trRequestedName());
    settings += nlFormat("  TRACEMAX :    %u\n", trMaxMB());
    settings += nlFormat("  TRACESEGSIZE: %u\n", trSegmentSizeMB());
    settings += nlFormat("  TRACE STATUS: %s\n\n", trIsOpened() ? "Enabled" : "Disabled");
    out(buffer, settings);
    switch (kind) {
    case 'e':
    case 'f': {
        bool wantOn = kind == 'e';
        outMessage(buffer, wantOn ? 11230 : 11231);
        std::string lines;
        for (const trClassRow* pRow = trClassTable(); pRow->name != nullptr; ++pRow)
            if ((*pRow->pSwitch != 0) == wantOn)
                lines += nlFormat("  %s\n", pRow->name);
        out(buffer, lines);
        break;
    }
    case 'g': {
        outMessage(buffer, 11232);
        std::string lines;
        int column = 0;
        for (const trClassRow* pRow = trClassTable(); pRow->name != nullptr; ++pRow) {
            // column counts the cells already on the line: the second cell gets a gap before it
            // and a newline after it, and the count starts again.
            if (column == 1)
                lines += "     ";
            lines += nlFormat(*pRow->pSwitch ? "  %-23sON " : "  %-23sOFF", pRow->name);
            if (++column == 2) {
                lines += "\n";
                column = 0;
            }
        }
        lines += "\n";
        out(buffer, lines);
        break;
    }
    default:
        break;
    }
}

void trDumpMemory(const void* address, size_t count, int32_t bytesPerLine)
{
    ErrnoKeeper keep;
    if (!trIsActive() || address == nullptr)
        return;
    if (bytesPerLine <= 0 || bytesPerLine > 254)
        bytesPerLine = bytesPerLine <= 0 ? 16 : 254;
    const uint8_t* pBytes = static_cast<const uint8_t*>(address);
    std::string text = nlFormat("\nDumping Memory Range %08p - %08p (%d Bytes)\n\n", address,
                                static_cast<const void*>(pBytes + count), static_cast<int32_t>(count));
    text += nlFormat("\n\n%08p: ", address);
    size_t perLine = static_cast<size_t>(bytesPerLine);
    std::string characters;
    for (size_t i = 0; i < count; ++i) {
        text += nlFormat("%02X ", pBytes[i]);
        characters += printable(pBytes[i]) ? static_cast<char>(pBytes[i]) : '.';
        if ((i + 1) % perLine == 0) {
            text += "    " + characters;
            characters.clear();
            // A new address is started only when bytes remain, so a count that is an exact
            // multiple of the width leaves no empty last line.
            if (i + 1 < count)
                text += nlFormat("\n%08p: ", static_cast<const void*>(pBytes + i + 1));
        }
    }
    // A short last line is filled out so its characters stand under the others: each missing byte
    // takes three columns, so 20 bytes at 16 per line leave 4 and add 36 blanks.
    if (!characters.empty())
        text += std::string((perLine - characters.size()) * 3, ' ') + "    " + characters;
    text += "\n\n";
    trWriteRaw(text.c_str());
}

void trDumpData(const void* data, size_t length, int32_t type)
{
    ErrnoKeeper keep;
    if (!trIsActive() || length == 0 || data == nullptr)
        return;
    int32_t resolved = resolvedType(data, length, type);
    if (trHandlerMode() || trWrapMode()) {
        std::string text = dumpText(static_cast<const uint8_t*>(data), length, resolved);
        Piece piece{&text};
        // False means no size-limited trace took the text; control then falls through to the raw
        // file.
        if (trWithFileLock(text.size(), writePiece, &piece))
            return;
    }
    if (std::FILE* pFile = trOutputFile())
        utDumpToFile(pFile, data, length, resolved);
}

void utDumpToFile(std::FILE* file, const void* data, size_t length, int32_t type)
{
    ErrnoKeeper keep;
    if (file == nullptr || data == nullptr)
        return;
    std::string text = dumpText(static_cast<const uint8_t*>(data), length, resolvedType(data, length, type));
    for (char c : text)
        std::fputc(c, file);
    std::fflush(file);
}

size_t utDumpToBuffer(char* buffer, size_t size, const void* data, size_t length, int32_t type)
{
    if (data == nullptr)
        return nlCopyBounded(buffer, size, "");
    std::string text = dumpText(static_cast<const uint8_t*>(data), length, resolvedType(data, length, type));
    return nlCopyBounded(buffer, size, text.c_str());
}
