#include "library/thread/qel-secretmasker.h"

#include <cstdio>

const char QEL_SecretMasker::cutMarker[] = " [... line cut: longer than 8192 characters]";

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The upper-case word stands in the text at `at`, in any case.
bool wordAt(std::string_view text, std::size_t at, std::string_view word)
{
    if (at + word.size() > text.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (upper(text[at + k]) != word[k])
            return false;
    return true;
}

std::size_t wordEnd(std::string_view line, std::size_t at)
{
    while (at < line.size() && !isBlank(line[at]))
        ++at;
    return at;
}

// Where a value that starts at `at` ends: behind its closing quote when it
// begins with one (the end of the line when there is none), else at the next
// blank.
std::size_t valueEnd(std::string_view line, std::size_t at)
{
    if (at < line.size() && isQuote(line[at])) {
        const std::size_t close = line.find(line[at], at + 1);
        return close == std::string_view::npos ? line.size() : close + 1;
    }
    return wordEnd(line, at);
}

// A word read as a key: leading '#', '-' and quotes, the name, closing
// quotes, then '=' or ':' (npos when the word has neither there).
struct Key {
    std::string_view name;
    std::size_t separator = std::string_view::npos;
};

Key readKey(std::string_view word)
{
    Key key;
    std::size_t at = 0;
    while (at < word.size() && (word[at] == '#' || word[at] == '-' || isQuote(word[at])))
        ++at;
    const std::size_t nameStart = at;
    while (at < word.size() && isNameChar(word[at]))
        ++at;
    key.name = word.substr(nameStart, at - nameStart);
    while (at < word.size() && isQuote(word[at]))
        ++at;
    if (at < word.size() && (word[at] == '=' || word[at] == ':'))
        key.separator = at;
    else if (at < word.size())
        key.name = std::string_view();  // something else follows: no key
    return key;
}

bool onlyHashes(std::string_view word)
{
    return word.find_first_not_of('#') == std::string_view::npos;
}

}  // namespace

bool QEL_SecretMasker::isSecretName(std::string_view name)
{
    // One pass over the name; only a first letter of a secret word looks
    // further.
    for (std::size_t at = 0; at < name.size(); ++at) {
        switch (upper(name[at])) {
        case 'P':
            if (wordAt(name, at, "PASS") || wordAt(name, at, "PWD"))
                return true;
            break;
        case 'S':
            if (wordAt(name, at, "SECRET"))
                return true;
            break;
        case 'T':
            if (wordAt(name, at, "TOKEN"))
                return true;
            break;
        case 'K':
            if (wordAt(name, at, "KEY"))
                return true;
            break;
        case 'A':
            if (wordAt(name, at, "AUTH"))
                return true;
            break;
        case 'C':
            if (wordAt(name, at, "CREDENTIAL"))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

std::string QEL_SecretMasker::maskLine(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    std::size_t at = 0;
    auto copyBlanks = [&] {
        while (at < line.size() && isBlank(line[at]))
            out += line[at++];
    };
    // Writes "***" for the value that starts at `at` (the rest of the line
    // for the leading key) and moves behind it.
    auto maskValue = [&](bool rest) {
        if (at >= line.size())
            return;
        out += "***";
        at = rest ? line.size() : valueEnd(line, at);
    };

    bool leading = true;
    copyBlanks();
    while (at < line.size()) {
        const std::size_t start = at;
        const std::size_t end = wordEnd(line, at);
        const std::string_view word = line.substr(start, end - start);
        at = end;
        if (leading && (onlyHashes(word) || word == "export")) {
            out += word;
            copyBlanks();
            continue;
        }
        const Key key = readKey(word);
        if (!key.name.empty() && isSecretName(key.name)) {
            if (key.separator != std::string_view::npos) {
                out += word.substr(0, key.separator + 1);
                at = start + key.separator + 1;
                if (at == end)
                    copyBlanks();  // "KEY=" or "KEY:" and the value in the next word
                maskValue(leading);
            } else if (leading || word[0] == '-') {
                out += word;
                copyBlanks();
                // "KEY = value" and "KEY : value"
                if (leading && at < line.size() && (line[at] == '=' || line[at] == ':') &&
                    (at + 1 == line.size() || isBlank(line[at + 1]))) {
                    out += line[at++];
                    copyBlanks();
                }
                maskValue(leading);
            } else {
                out += word;
            }
        } else {
            out += word;
        }
        leading = false;
        copyBlanks();
    }
    return out;
}

std::string QEL_SecretMasker::environmentEntry(std::string_view entry)
{
    std::string_view shown = entry;
    std::string masked;
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos && isSecretName(entry.substr(0, equals))) {
        masked.assign(entry.substr(0, equals + 1));
        masked += "***";
        shown = masked;
    }
    std::string out;
    out.reserve(shown.size());
    for (char c : shown) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}
