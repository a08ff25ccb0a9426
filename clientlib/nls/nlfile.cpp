/*
 * Wraps stdio for callers with narrow or wide texts: copying, opening, removing and renaming
 * files, line input and output, bounded conversions and formatted printing. The wide variants
 * convert their names or texts to the multi-byte form and then take the narrow path, refusing
 * names that fail to convert or exceed a limit. Two test flags can route output through an ANSI to
 * OEM conversion, which falls back to the unconverted text when it fails. Result conventions
 * differ from function to function, so check each one before using its value.
 */
#include "clientlib/nls/nlfile.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clientlib/cu/nlcodepage.h"
#include "clientlib/nls/nlmbconv.h"
#include "clientlib/nls/nlprintf.h"
#include "clientlib/ut/trtestflags.h"
#include "platform/korvane-pslayer.h"

namespace {
constexpr size_t kMaxBlock = 65536;
constexpr size_t kTextLine = 512;
constexpr size_t kConvertibleBytes = 6256;
constexpr size_t kRemoveNameBytes = 6001;
constexpr size_t kRenameNameBytes = 256;
constexpr int kMaxMarked = 20;

// Converts a wide file name and accepts it only if it leaves room for a terminator within limit:
// 6001 admits 6000 bytes, 256 admits 255. On false, out must not be used as a name.
bool narrowName(const char16_t* name, size_t limit, std::string& out)
{
    if (name == nullptr || nlWideToMb(name, out, nullptr) != 0)
        return false;
    return out.size() < limit;
}

bool isConsole(std::FILE* file)
{
    return file == stdout || file == stderr;
}
}  // namespace

// Copies in blocks and returns 0 or one of the NL_RC codes. The source is opened first, so a
// source that cannot be opened leaves the destination untouched. A block size of 0 or above 65536
// becomes 65536. After a failed read or write, the part already written stays in place.
int32_t nlCopyFileBinary(const char* from, const char* to, size_t blockSize)
{
    if (blockSize == 0 || blockSize > kMaxBlock)
        blockSize = kMaxBlock;
    std::FILE* pIn = pslayer::openFile(from, "r");
    if (pIn == nullptr)
        return NL_RC_CANNOT_OPEN;
    std::FILE* pOut = pslayer::openFile(to, "w");
    if (pOut == nullptr) {
        std::fclose(pIn);
        return NL_RC_CANNOT_OPEN;
    }
    std::vector<char> block(blockSize);
    int32_t result = 0;
    for (;;) {
        size_t got = std::fread(block.data(), 1, blockSize, pIn);
        if (got > 0 && std::fwrite(block.data(), 1, got, pOut) != got) {
            result = NL_RC_SHORT_WRITE;
            break;
        }
        // A short read means end of file or an error, and only ferror tells them apart. A file of
        // exactly 131072 bytes takes two full reads of 65536 and a third that returns 0.
        if (got < blockSize) {
            if (std::ferror(pIn))
                result = NL_RC_READ_FAILED;
            break;
        }
    }
    // Flushing before the close brings out write errors of data still buffered, since the results
    // of fclose are not looked at. An earlier error code is kept.
    if (std::fflush(pOut) != 0 && result == 0)
        result = NL_RC_SHORT_WRITE;
    std::fclose(pOut);
    std::fclose(pIn);
    return result;
}

int32_t nlCopyFileBinaryW(const char16_t* from, const char16_t* to, size_t blockSize)
{
    std::string narrowFrom;
    std::string narrowTo;
    if (!narrowName(from, kRemoveNameBytes, narrowFrom) || !narrowName(to, kRemoveNameBytes, narrowTo))
        return NL_RC_CANNOT_OPEN;
    return nlCopyFileBinary(narrowFrom.c_str(), narrowTo.c_str(), blockSize);
}

// Returns 1 on success and 0 when either file cannot be opened, the opposite of nlCopyFileBinary.
// Lines go through nlFputs, so the copy is converted when OEMLOGMSGS is on. A line longer than 512
// bytes passes through in several pieces.
int32_t nlCopyFileText(const char* from, const char* to)
{
    std::FILE* pIn = pslayer::openFile(from, "r");
    if (pIn == nullptr)
        return 0;
    std::FILE* pOut = pslayer::openFile(to, "w");
    if (pOut == nullptr) {
        std::fclose(pIn);
        return 0;
    }
    char line[kTextLine + 1];
    while (std::fgets(line, sizeof line, pIn) != nullptr)
        nlFputs(line, pOut);
    std::fclose(pOut);
    std::fclose(pIn);
    return 1;
}

int32_t nlCopyFileTextW(const char16_t* from, const char16_t* to)
{
    std::string narrowFrom;
    std::string narrowTo;
    if (!narrowName(from, kRemoveNameBytes, narrowFrom) || !narrowName(to, kRemoveNameBytes, narrowTo))
        return 0;
    return nlCopyFileText(narrowFrom.c_str(), narrowTo.c_str());
}

// OEMDISPLAY affects only stdout and stderr, OEMLOGMSGS affects every stream. The stream is
// flushed after each text, so output appears at once, at the price of a flush per call.
int32_t nlFputs(const char* text, std::FILE* file)
{
    if (text == nullptr || file == nullptr)
        return -1;
    bool toOem = (isConsole(file) && trTestFlagOn("OEMDISPLAY")) || trTestFlagOn("OEMLOGMSGS");
    int32_t result;
    if (toOem) {
        size_t length = std::strlen(text);
        // Room for four output bytes per input byte plus the terminator; a 10-byte text gets 41
        // bytes.
        std::vector<char> converted(length * 4 + 1);
        if (nlAnsiToOem(text, converted.data(), converted.size()) == 0)
            result = std::fputs(converted.data(), file);
        else
            result = std::fputs(text, file);
    } else {
        result = std::fputs(text, file);
        if (result < 0) {
            // The stream's error indicator stays set after a failure, so it is cleared before the
            // single retry.
            std::clearerr(file);
            result = std::fputs(text, file);
        }
    }
    std::fflush(file);
    return result;
}

// Returns bytes but stores units in count: "abc" with a null out gives 6 and a count of 3. A null
// out only measures. On failure the result is -1, count is 0 and out, if it has room, is emptied.
int32_t nlMbsToWcsBytes(const char* text, char16_t* out, size_t outUnits, int32_t* count)
{
    std::u16string wide;
    if (nlMbToWide(text, wide) != 0) {
        if (count != nullptr)
            *count = 0;
        if (out != nullptr && outUnits > 0)
            out[0] = 0;
        return -1;
    }
    size_t units = out == nullptr ? wide.size() : nlCopyBoundedW(out, outUnits, wide.c_str());
    if (count != nullptr)
        *count = static_cast<int32_t>(units);
    return static_cast<int32_t>(units * sizeof(char16_t));
}

// Returns the length in bytes without the terminator, or -1 with out emptied when the conversion
// fails. A null out returns the full length needed, so callers can measure first and allocate one
// byte more.
int32_t nlWcsToMbs(char* out, size_t outSize, const char16_t* text, size_t count)
{
    std::string narrow;
    if (nlWideToMb(text, count, narrow, nullptr) != 0) {
        if (out != nullptr && outSize > 0)
            out[0] = 0;
        return -1;
    }
    if (out == nullptr)
        return static_cast<int32_t>(narrow.size());
    return static_cast<int32_t>(nlCopyBounded(out, outSize, narrow.c_str()));
}

int32_t nlWcsToMbs(char* out, size_t outSize, const char16_t* text)
{
    // The largest size_t as count means that only the terminator ends the text.
    return nlWcsToMbs(out, outSize, text, static_cast<size_t>(-1));
}

// The size is in bytes and is rounded down to whole units: 11 bytes allow 5 units.
char16_t* nlWcsCopyBytes(char16_t* out, const char16_t* text, size_t byteSize)
{
    nlCopyBoundedW(out, byteSize / sizeof(char16_t), text);
    return out;
}

// Here n counts text units without the terminator, so out needs n + 1 units: "abcdef" with n = 4
// stores four units and a zero at out[4]. nlWcsCopyLimit instead passes its limit on as the bound
// of the copy. memmove allows text and out to overlap.
char16_t* nlWcsCopyN(char16_t* out, const char16_t* text, size_t n)
{
    if (out == nullptr)
        return nullptr;
    size_t length = nlU16Length(text);
    if (length > n)
        length = n;
    if (length > 0)
        std::memmove(out, text, length * sizeof(char16_t));
    out[length] = 0;
    return out;
}

char16_t* nlWcsCopyLimit(char16_t* out, const char16_t* text, size_t limit)
{
    nlCopyBoundedW(out, limit, text);
    return out;
}

int32_t nlIsConvertible(const char16_t* text)
{
    std::string narrow;
    // The limit is inclusive, unlike in narrowName: 6256 bytes pass, 6257 do not.
    return nlWideToMb(text, narrow, nullptr) == 0 && narrow.size() <= kConvertibleBytes ? 1 : 0;
}

// A null locale only queries the current name. Any other value changes the locale of the whole
// process, and with it the results of the multi-byte and classification functions.
const char* nlSetlocale(int32_t category, const char* locale)
{
    return std::setlocale(category, locale);
}

const char16_t* nlWsetlocale(int32_t category, const char16_t* locale)
{
    // Holds the returned name, one per thread. The next successful call on the same thread
    // overwrites it, so callers that need the old name later, for instance to restore it, must
    // copy it.
    static thread_local std::u16string result;
    std::string narrowLocale;
    if (locale != nullptr && nlWideToMb(locale, narrowLocale, nullptr) != 0)
        return nullptr;
    const char* pName = std::setlocale(category, locale == nullptr ? nullptr : narrowLocale.c_str());
    if (pName == nullptr)
        return nullptr;
    nlMbToWide(pName, result);
    return result.c_str();
}

int32_t nlFputws(const char16_t* text, std::FILE* file)
{
    std::string narrow;
    // Passes "?" where the other conversions here pass null, and writes what nlWideToMb produced
    // without checking its result.
    nlWideToMb(text, narrow, "?");
    return file == nullptr ? -1 : std::fputs(narrow.c_str(), file);
}

char* nlFgets(char* out, int32_t size, std::FILE* file)
{
    return file == nullptr ? nullptr : std::fgets(out, size, file);
}

char16_t* nlFgetws(char16_t* out, int32_t size, std::FILE* file)
{
    if (file == nullptr || out == nullptr || size <= 0)
        return nullptr;
    // The line is read as bytes and then converted, so the buffer allows four bytes per wide unit:
    // size 80 gives 321 bytes, of which fgets fills at most 320 plus a terminator.
    std::vector<char> line(static_cast<size_t>(size) * 4 + 1);
    if (std::fgets(line.data(), static_cast<int>(line.size()), file) == nullptr)
        return nullptr;
    std::u16string wide;
    nlMbToWide(line.data(), wide);
    nlCopyBoundedW(out, static_cast<size_t>(size), wide.c_str());
    return out;
}

std::FILE* nlFopen(const char* path, const char* mode)
{
    return pslayer::openFile(path, mode);
}

std::FILE* nlWfopenA(const char16_t* path, const char* mode)
{
    std::string narrowPath;
    if (!narrowName(path, kRemoveNameBytes, narrowPath))
        return nullptr;
    return nlFopen(narrowPath.c_str(), mode);
}

int32_t nlRemove(const char* path)
{
    return std::remove(path);
}

int32_t nlRemoveW(const char16_t* path)
{
    std::string narrowPath;
    if (!narrowName(path, kRemoveNameBytes, narrowPath))
        return -1;
    return std::remove(narrowPath.c_str());
}

int32_t nlRename(const char* from, const char* to)
{
    return std::rename(from, to);
}

// The limit for both names is 255 bytes, much shorter than for removing or opening. A refused name
// gives -1, the same as many failures of rename itself, and leaves the files alone.
int32_t nlRenameW(const char16_t* from, const char16_t* to)
{
    std::string narrowFrom;
    std::string narrowTo;
    if (!narrowName(from, kRenameNameBytes, narrowFrom) || !narrowName(to, kRenameNameBytes, narrowTo))
        return -1;
    return std::rename(narrowFrom.c_str(), narrowTo.c_str());
}

// Formats the whole text first and writes it in one call. The result is the byte length of the
// text, not the value of fputs, and -1 on a null file or failed write.
int32_t nlFprintf(std::FILE* file, const char* format, ...)
{
    if (file == nullptr)
        return -1;
    va_list arguments;
    va_start(arguments, format);
    std::string text = nlFormatV(format, arguments);
    va_end(arguments);
    return std::fputs(text.c_str(), file) < 0 ? -1 : static_cast<int32_t>(text.size());
}

int32_t nlPrintf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = nlFormatV(format, arguments);
    va_end(arguments);
    int32_t result = std::fputs(text.c_str(), stdout) < 0 ? -1 : static_cast<int32_t>(text.size());
    std::fflush(stdout);
    return result;
}

int32_t nlVsprintf(char* out, size_t outSize, const char* format, va_list arguments)
{
    return static_cast<int32_t>(nlFormatToBufferV(out, outSize, format, arguments));
}

int32_t nlSprintf(char* out, size_t outSize, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int32_t result = nlVsprintf(out, outSize, format, arguments);
    va_end(arguments);
    return result;
}

int32_t nlVswprintf(char16_t* out, size_t outUnits, const char16_t* format, va_list arguments)
{
    return static_cast<int32_t>(nlFormatToBufferWV(out, outUnits, format, arguments));
}

int32_t nlSwprintf(char16_t* out, size_t outUnits, const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int32_t result = nlVswprintf(out, outUnits, format, arguments);
    va_end(arguments);
    return result;
}

// Follows OEMDISPLAY only, not OEMLOGMSGS as nlFputs does. The text is written as it is, without
// formatting, so percent signs in it are harmless.
int32_t nlPrintfOem(const char* text)
{
    if (text == nullptr)
        return 0;
    int32_t result;
    if (trTestFlagOn("OEMDISPLAY")) {
        std::vector<char> converted(std::strlen(text) * 4 + 1);
        if (nlAnsiToOem(text, converted.data(), converted.size()) == 0)
            result = std::fputs(converted.data(), stdout);
        else
            result = std::fputs(text, stdout);
    } else
        result = std::fputs(text, stdout);
    std::fflush(stdout);
    return result;
}

// Copies a format and inserts "h" before the letter of each c or s conversion whose bit is set in
// mask. Bit 0 stands for the first conversion: mask 2 turns "%d %s" into "%d %hs". Conversions
// past the 32nd are never marked, and at most 20 are marked in all. A null format gives an empty
// text. The result is a new allocation that the caller must free, or null when memory runs out.
char16_t* nlWideFormat(uint32_t mask, const char16_t* format)
{
    std::u16string result;
    int conversion = 0;
    int marked = 0;
    for (const char16_t* p = format == nullptr ? u"" : format; *p != 0;) {
        if (*p != u'%') {
            result += *p++;
            continue;
        }
        result += *p++;
        if (*p == u'%') {
            result += *p++;
            // "%%" uses up a mask bit although it takes no argument, so in "%% %s" the s belongs
            // to bit 1. Callers must count it when building the mask.
            ++conversion;
            continue;
        }
        nlFormatSpec spec = nlParseFormatSpec(p);
        bool mark = conversion < 32 && (mask >> conversion & 1u) != 0 && marked < kMaxMarked &&
                    (spec.conversion == 'c' || spec.conversion == 's');
        ++conversion;
        // Copies flags, width and precision but holds back the conversion letter, so that the "h"
        // lands right before it: "%-10s" becomes "%-10hs". Without a recognised letter, everything
        // consumed is copied unchanged.
        size_t before = spec.conversion != 0 ? spec.consumed - 1 : spec.consumed;
        result.append(p, before);
        p += before;
        if (spec.conversion == 0)
            continue;
        if (mark) {
            result += u'h';
            ++marked;
        }
        result += *p++;
    }
    // calloc supplies the terminator, because the string's copy call does not write one.
    char16_t* pCopy = static_cast<char16_t*>(std::calloc(result.size() + 1, sizeof(char16_t)));
    if (pCopy != nullptr)
        result.copy(pCopy, result.size());
    return pCopy;
}
