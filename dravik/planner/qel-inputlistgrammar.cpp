/*
 * Turns lines of input lists into names, ids, sizes and options by scanning views over the
 * caller's string and copying out the pieces that are kept. A list goes through splitLines and
 * strip, then a tag decision in parseBackupLine or classify, and then the entry parser for its
 * kind; the tag and entry parsers rely on the stripping. Backup and restore entries translate
 * backslash-quote themselves, while inquire and delete entries leave that to the caller. Sort
 * files have a reader of their own with different separators. Nothing is kept between calls.
 */
#include "dravik/planner/qel-inputlistgrammar.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"

namespace {

using View = std::string_view;

// The view borrows the string's characters, so the string must stay alive and unchanged while the
// view is in use.
View view(const QEL_CString& text)
{
    return text.view();
}

// Terminated in a block of its own: the names are handed to the file
// system, and copies of the string then find the terminator standing
// instead of each copying the block to write one.
QEL_CString make(View text)
{
    // The extra character leaves room for the terminator.
    QEL_CString made(text.size() + 1);
    made.append(text.data(), text.size());
    made.data();
    return made;
}

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

View stripView(View text)
{
    size_t begin = 0;
    while (begin < text.size() && isWhite(text[begin])) {
        ++begin;
    }
    size_t end = text.size();
    while (end > begin && isWhite(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Drops every quote at either end, not just one matching pair: ""a" becomes a, and a text of
// quotes alone becomes empty.
View removeQuotesView(View text)
{
    while (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '"') {
        text.remove_suffix(1);
    }
    return text;
}

// The next double quote at or after start that no backslash precedes.
size_t closingQuote(View text, size_t start)
{
    for (size_t i = start; i < text.size(); ++i) {
        // Only the one character before the quote is examined, so a quote after two backslashes is
        // passed over too.
        if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) {
            return i;
        }
    }
    return View::npos;
}

// The caller hands in its own file and line, so the message points at the check that refused the
// text and not at this helper.
[[noreturn]] void raiseUninterpretable(const char* pFile, int32_t line, View text)
{
    QEL_CString message("Could not interpret line: ");
    message.append(text.data(), text.size());
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(pFile), line, message.data()));
}

[[noreturn]] void raiseEmptyName(int32_t line)
{
    raiseIllegalAccess(__FILE__, line);
}

}  // namespace

std::vector<QEL_CString> QEL_InputListGrammar::splitLines(const QEL_CString& text)
{
    std::vector<QEL_CString> lines;
    const View all = view(text);
    size_t begin = 0;
    while (begin < all.size()) {
        size_t end = all.find('\n', begin);
        if (end == View::npos) {
            // Makes the text after the last line feed a line too; begin then moves past the size
            // and ends the loop.
            end = all.size();
        }
        // Skips only pieces of no length: a line holding just a carriage return or blanks is kept,
        // and becomes empty when the caller strips it.
        if (end > begin) {
            lines.push_back(make(all.substr(begin, end - begin)));
        }
        begin = end + 1;
    }
    return lines;
}

QEL_CString QEL_InputListGrammar::strip(const QEL_CString& text)
{
    const View stripped = stripView(view(text));
    // An unchanged length means nothing was cut off, so the original string is returned without
    // building a new one.
    return stripped.size() == text.length() ? text : make(stripped);
}

QEL_InputListGrammar::LineKind QEL_InputListGrammar::parseBackupLine(const QEL_CString& line, BackupSpec& spec)
{
    spec = BackupSpec();
    const View text = view(line);
    if (text.starts_with("#SOFTWAREID")) {
        return LineKind::SoftwareId;
    }
    if (text.starts_with("#TOOLOPTION")) {
        return LineKind::ToolOption;
    }
    // A line without a tag is an entry as a whole and describes a file, not a pipe.
    View listEntry = text;
    if (text.starts_with("#PIPE") || text.starts_with("#FILE")) {
        const size_t blank = text.find(' ');
        // The tag must be followed by a blank somewhere. "#PIPE /tmp/p 100" is a pipe with the
        // entry "/tmp/p 100", whereas "#PIPE" alone is refused.
        if (blank == View::npos) {
            raiseUninterpretable(__FILE__, __LINE__, text);
        }
        spec.pipe = text.starts_with("#PIPE");
        listEntry = text.substr(blank + 1);
    } else if (text.starts_with("#")) {
        raiseUninterpretable(__FILE__, __LINE__, text);
    }
    const bool pipe = spec.pipe;
    parseFileEntryText(listEntry, spec);
    spec.pipe = pipe;
    return LineKind::Entry;
}

void QEL_InputListGrammar::parseFileEntry(const QEL_CString& listEntry, BackupSpec& spec)
{
    parseFileEntryText(view(listEntry), spec);
}

void QEL_InputListGrammar::parseFileEntryText(std::string_view text, BackupSpec& spec)
{
    View sizeField;
    if (!text.empty() && text.front() == '"') {
        const size_t close = closingQuote(text, 1);
        View rawName;
        // In "a b" 12 the closing quote is at index 4, so the name is the three characters a b and
        // the size field is the rest, " 12".
        if (close != View::npos) {
            rawName = text.substr(1, close - 1);
            sizeField = text.substr(close + 1);
        } else {
            // Without a closing quote the name runs to the first tab, blanks included, or to the
            // end of the line when there is no tab.
            const size_t tab = text.find('\t', 1);
            rawName = tab == View::npos ? text.substr(1) : text.substr(1, tab - 1);
            sizeField = tab == View::npos ? View() : text.substr(tab + 1);
        }
        spec.name = translateQuotes(make(rawName));
        if (spec.name.isEmpty()) {
            raiseEmptyName(__LINE__);
        }
    } else {
        // A plain name ends at the first blank or tab after its first character.
        size_t end = View::npos;
        for (size_t i = 1; i < text.size(); ++i) {
            if (isBlankOrTab(text[i])) {
                end = i;
                break;
            }
        }
        spec.name = make(end == View::npos ? text : text.substr(0, end));
        sizeField = end == View::npos ? View() : text.substr(end + 1);
    }
    sizeField = stripView(sizeField);
    spec.sizeGiven = false;
    spec.size = 0;
    // Only a field of a single word counts as a size. "my file 12" gives the name my and the field
    // "file 12", which holds a blank, so no size is given. A single word without leading digits
    // does count, as size 0.
    if (!sizeField.empty() && sizeField.find_first_of(" \t") == View::npos) {
        spec.size = parseSizeText(sizeField);
        spec.sizeGiven = true;
    }
}

uint64_t QEL_InputListGrammar::parseSize(const QEL_CString& field)
{
    return parseSizeText(view(field));
}

uint64_t QEL_InputListGrammar::parseSizeText(std::string_view field)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') {
            break;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, because the product could wrap to a small size.
        // 18446744073709551616, one above the range, yields the maximum, and the remaining digits
        // no longer matter.
        if (value > (kMax - digit) / 10) {
            return kMax;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Does not raise on tags it does not know: they come back as entries with the whole line in rest,
// and so does "#TOOLOPTION" when toolOptionsKnown is false. For the SoftwareId and ToolOption
// kinds rest is left as the caller had it.
QEL_InputListGrammar::LineKind QEL_InputListGrammar::classify(const QEL_CString& line, bool toolOptionsKnown,
                                                              QEL_CString& rest, bool& ebid)
{
    const View text = view(line);
    ebid = false;
    if (text.starts_with("#SOFTWAREID")) {
        return LineKind::SoftwareId;
    }
    if (toolOptionsKnown && text.starts_with("#TOOLOPTION")) {
        return LineKind::ToolOption;
    }
    if (text.starts_with("#EBID")) {
        ebid = true;
        // The tag is 5 characters long, so "#EBID X1 /a" leaves "X1 /a".
        rest = make(stripView(text.substr(5)));
        return LineKind::Entry;
    }
    rest = line;
    return LineKind::Entry;
}

bool QEL_InputListGrammar::parseRestoreEntry(const QEL_CString& line, RestoreSpec& spec)
{
    spec = RestoreSpec();
    // A tab counts as a blank. Writing through the shared line's index made
    // a block of its own for every line and a check of it for every byte.
    View whole = view(line);
    // Declared outside the block because whole, and the views cut from it below, point into this
    // string until the function returns.
    std::string blanks;
    if (whole.find('\t') != View::npos) {
        blanks.assign(whole);
        std::replace(blanks.begin(), blanks.end(), '\t', ' ');
        whole = blanks;
    }
    const View text = stripView(whole);
    if (text.empty()) {
        return false;
    }
    const size_t blank = text.find(' ');
    // A backup id alone is no restore entry; a name must follow it.
    if (blank == View::npos) {
        throw QEL_IllegalParameterException("<restore spec>", make(text).data(), __FILE__, __LINE__);
    }
    spec.backupId = make(text.substr(0, blank));
    const View after = text.substr(blank + 1);
    View rest;
    // For ID1 "/a b" "/t/" the name lies between the first two unescaped quotes and is /a b. The
    // rest is stripped and loses its quotes, giving /t/, and then its trailing slash, so the
    // target is /t.
    const size_t quote = after.find('"');
    if (quote != View::npos) {
        const size_t nameStart = quote + 1;
        const size_t close = closingQuote(after, nameStart + 1);
        // An unclosed name takes everything up to the end of the line, so such an entry has no
        // target.
        if (close == View::npos) {
            spec.name = translateQuotes(make(after.substr(nameStart)));
        } else {
            spec.name = translateQuotes(make(after.substr(nameStart, close - nameStart)));
            rest = after.substr(close + 1);
        }
    } else {
        const size_t end = after.size() > 1 ? after.find(' ', 1) : View::npos;
        if (end == View::npos) {
            spec.name = make(after);
        } else {
            spec.name = make(after.substr(0, end));
            rest = after.substr(end + 1);
        }
    }
    // The line was stripped, so a rest that is not empty holds more than white space. The target
    // can therefore become empty only by losing its quotes or its trailing slash, and that is an
    // error, not a missing target.
    if (!rest.empty()) {
        View target = removeQuotesView(stripView(rest));
        // The home platform's directory separator; here a trailing '/'.
        if (!target.empty() && target.back() == '/') {
            target.remove_suffix(1);
        }
        if (target.empty()) {
            raiseEmptyName(__LINE__);
        }
        spec.hasTarget = true;
        spec.target = make(target);
    }
    return true;
}

bool QEL_InputListGrammar::parseInquireEntry(const QEL_CString& line, IdAndName& spec)
{
    spec = IdAndName();
    const View text = view(line);
    size_t end = 0;
    while (end < text.size() && !isBlankOrTab(text[end])) {
        ++end;
    }
    // True for an empty line and also for one that starts with a blank or tab, which is why the
    // line has to be stripped first.
    if (end == 0) {
        return false;
    }
    spec.backupId = make(removeQuotesView(text.substr(0, end)));
    // The name is everything after the one separator, so it may contain blanks. An id with nothing
    // behind it leaves the name empty, but a name made only of quotes raises.
    if (end + 1 < text.size()) {
        const View name = removeQuotesView(text.substr(end + 1));
        if (name.empty()) {
            raiseEmptyName(__LINE__);
        }
        spec.name = make(name);
    }
    return true;
}

bool QEL_InputListGrammar::parseDeleteEntry(const QEL_CString& line, IdAndName& spec)
{
    spec = IdAndName();
    const View text = view(line);
    std::vector<View> words;
    size_t i = 0;
    // Collects at most two words, the id and the name; further words are ignored. Unlike in an
    // inquire entry, several separators in a row count as one, and a name of quotes alone becomes
    // an empty name without an error.
    while (i < text.size() && words.size() < 2) {
        while (i < text.size() && isBlankOrTab(text[i])) {
            ++i;
        }
        const size_t begin = i;
        while (i < text.size() && !isBlankOrTab(text[i])) {
            ++i;
        }
        if (i > begin) {
            words.push_back(text.substr(begin, i - begin));
        }
    }
    if (words.empty()) {
        return false;
    }
    spec.backupId = make(removeQuotesView(words[0]));
    if (words.size() > 1) {
        spec.name = make(removeQuotesView(words[1]));
    }
    return true;
}

QEL_CString QEL_InputListGrammar::translateQuotes(const QEL_CString& name)
{
    const View text = view(name);
    // Without a backslash-quote pair there is nothing to translate, and the name is returned as it
    // is.
    if (text.find("\\\"") == View::npos) {
        return name;
    }
    QEL_CString result(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops only the backslash; the quote is appended on the next turn, so a\"b becomes a"b. A
        // backslash before any other character stays.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            continue;
        }
        result.append(text[i]);
    }
    return result;
}

QEL_CString QEL_InputListGrammar::parseSoftwareIdLine(const QEL_CString& line)
{
    const View text = view(line);
    const size_t blank = text.find(' ');
    // Each search starts from the one before, and a miss is handed along, so the single test on
    // close covers a missing blank, opening quote or closing quote. Backslashes have no meaning
    // here: the id ends at the very next quote.
    const size_t open = blank == View::npos ? View::npos : text.find('"', blank + 1);
    const size_t close = open == View::npos ? View::npos : text.find('"', open + 1);
    if (close == View::npos) {
        throw QEL_IllegalParameterException("SOFTWAREID tag", line.data(), __FILE__, __LINE__);
    }
    return make(text.substr(open + 1, close - open - 1));
}

QEL_CString QEL_InputListGrammar::toolOptions(const QEL_CString& line)
{
    const View text = view(line);
    const size_t blank = text.find(' ');
    if (blank == View::npos) {
        throw QEL_Exception(QEL_MsgString(5638, "TOOLOPTION_UNPARSABLE", line.data()));
    }
    // Quotes around the options are kept; findStanza allows for a closing one after the value.
    return make(stripView(text.substr(blank + 1)));
}

bool QEL_InputListGrammar::findStanza(const QEL_CString& options, QEL_CString& stanza)
{
    // Finds the word anywhere in the options and in any case. The value then starts after the next
    // equals sign, and stanza is untouched when the word is absent.
    const int32_t position = options.index("STANZA", 0, QEL_CString::ignoreCase);
    if (position < 0) {
        return false;
    }
    const View text = view(options);
    const size_t equals = text.find('=', static_cast<size_t>(position));
    if (equals == View::npos) {
        throw QEL_Exception(QEL_MsgString(5639, "TOOLOPTION_PARAMETER_UNPARSABLE", "STANZA"));
    }
    const View after = text.substr(equals + 1);
    size_t end = after.find(' ');
    // The value ends at the first blank or, if there is none, at a quote. In "STANZA=abc" the text
    // after the equals sign is abc", so the stanza is abc. A blank directly after the equals sign
    // leaves an empty value, which raises.
    if (end == View::npos) {
        end = after.find('"');
    }
    const View value = stripView(end == View::npos ? after : after.substr(0, end));
    if (value.empty()) {
        throw QEL_Exception(QEL_MsgString(5639, "TOOLOPTION_PARAMETER_UNPARSABLE", "STANZA"));
    }
    stanza = make(value);
    return true;
}

bool QEL_InputListGrammar::parseSortFileLine(const QEL_CString& line, SortFileLine& result)
{
    result = SortFileLine();
    const View text = view(line);
    // Only a # in the first column marks a comment; after a leading blank it is part of a word.
    if (!text.empty() && text.front() == '#') {
        return false;
    }
    auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::vector<View> words;
    size_t i = 0;
    while (i < text.size() && words.size() < 2) {
        while (i < text.size() && isSeparator(text[i])) {
            ++i;
        }
        const size_t begin = i;
        while (i < text.size() && !isSeparator(text[i])) {
            ++i;
        }
        if (i > begin) {
            words.push_back(text.substr(begin, i - begin));
        }
    }
    if (words.empty()) {
        return false;
    }
    result.name = make(words[0]);
    if (words.size() > 1) {
        // As atol: an optional sign, then the leading digits; kept in range.
        View number = words[1];
        bool negative = false;
        if (!number.empty() && (number.front() == '-' || number.front() == '+')) {
            negative = number.front() == '-';
            number.remove_prefix(1);
        }
        // Held in 64 bits so that the step past the 32-bit limit can be seen before it is cut
        // back: at most 2147483647 * 10 + 9 is reached.
        int64_t value = 0;
        for (const char c : number) {
            if (c < '0' || c > '9') {
                break;
            }
            value = value * 10 + (c - '0');
            if (value > std::numeric_limits<int32_t>::max()) {
                value = std::numeric_limits<int32_t>::max();
                break;
            }
        }
        // Set for any second word, so "name x" has a number, and it is 0. The limit applies before
        // the sign, so the lowest result is -2147483647.
        result.hasNumber = true;
        result.number = static_cast<int32_t>(negative ? -value : value);
    }
    return true;
}

std::vector<QEL_InputListGrammar::SortFileLine> QEL_InputListGrammar::readSortFile(std::istream& in)
{
    std::vector<SortFileLine> lines;
    std::string physical;
    while (std::getline(in, physical)) {
        // A long line is read as several, as a reader with a line buffer of
        // this size does.
        for (size_t begin = 0; begin == 0 || begin < physical.size(); begin += kSortFileLineLength) {
            // A line of 2500 characters gives pieces of 1024, 1024 and 452, each parsed as a line
            // of its own, so a word across a cut becomes two. An empty line still makes one pass
            // and is dropped by the parser.
            const std::string piece = physical.substr(begin, kSortFileLineLength);
            SortFileLine line;
            if (parseSortFileLine(QEL_CString(piece.data(), piece.size()), line)) {
                lines.push_back(line);
            }
            if (physical.size() <= kSortFileLineLength) {
                break;
            }
        }
    }
    return lines;
}

int32_t QEL_InputListGrammar::sortFileDisk(int32_t number)
{
    // Added in 64 bits, since a number near the 32-bit limit would overflow: 5 gives 100005, and
    // 2147483647 stays at the limit. No lower bound is needed, because adding 100000 to any 32-bit
    // number cannot go below the range.
    const int64_t disk = int64_t(100000) + number;
    return disk > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(disk);
}
