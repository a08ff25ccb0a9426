// catgen: compiles the message text source into the binary message catalogue
// that the message repository reads.
//
//   catgen <source.txt> <catalogue.cat>
//
// Source lines (blank lines and lines starting with '#' are skipped):
//   <key> | <inserts> | <text>
// key      VQMnnnnL with L one of E, W, I, X; or "<number> <severity> [NAME]"
//          with severity E, W, I (an identifier is made from the number) or T
//          (a plain text without identifier).
// inserts  the kinds of the inserts in the order callers pass them, separated
//          by blanks or commas: text, wtext, int32, uint32, int64, uint64,
//          double. Empty for none.
// text     {1}, {2}, ... stand for the inserts, in any order, each exactly
//          once; {2:%-10s} gives an insert its own conversion. \n is a line
//          end, \t a tab, \\ a backslash; {{ and }} are braces.
//
// Every message is written with ordered inserts (form 0), so the repository
// knows the kind of each insert. X messages are display texts: they are
// stored as plain texts whose text begins with their identifier, since the
// repository's severity letters have no X and the identifier must print as
// written; a text that begins with its own identifier is taken as it stands.
#include "clientlib/nls/nlformat.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kControlValue = 0x63554126;
constexpr size_t kHeaderSize = 64;
constexpr size_t kRecordSize = 64;
constexpr uint32_t kMaxNumber = 0xFFFF;
constexpr size_t kMaxPartText = 255;
constexpr size_t kMaxSegment = 7087;
constexpr size_t kMaxText = 19000;

enum Severity : uint8_t { Text = 1, Info = 4, Warning = 5, Error = 6 };

struct Kind {
    const char* name;
    uint8_t descriptorKind;
    const char* conversion;
    nlValueKind reads;
};

const Kind kKinds[] = {
    {"text", 0, "%s", nlValueKind::Text},     {"wtext", 0, "%ls", nlValueKind::WideText},
    {"int32", 1, "%d", nlValueKind::Int32},   {"uint32", 1, "%u", nlValueKind::Int32},
    {"int64", 2, "%lld", nlValueKind::Int64}, {"uint64", 2, "%llu", nlValueKind::Int64},
    {"double", 3, "%g", nlValueKind::Double},
};

struct Message {
    uint32_t number = 0;
    uint8_t severity = Text;
    std::string identifier;  // VQMnnnnX of a display text, else empty
    std::string body;
    int line = 0;
};

class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

const Kind* findKind(const std::string& name)
{
    for (const Kind& k : kKinds)
        if (name == k.name)
            return &k;
    return nullptr;
}

void parseKey(const std::string& key, Message& m)
{
    if (key.size() == 8 && key.compare(0, 3, "VQM") == 0 && std::isdigit((unsigned char)key[3]) &&
        std::isdigit((unsigned char)key[4]) && std::isdigit((unsigned char)key[5]) &&
        std::isdigit((unsigned char)key[6])) {
        m.number = std::stoul(key.substr(3, 4));
        switch (key[7]) {
        case 'E':
            m.severity = Error;
            break;
        case 'W':
            m.severity = Warning;
            break;
        case 'I':
            m.severity = Info;
            break;
        case 'X':
            m.severity = Text;
            m.identifier = key + " ";
            break;
        default:
            throw SourceError("identifier " + key + " has a severity letter other than E, W, I or X");
        }
        return;
    }
    std::istringstream words(key);
    std::string number, severity, name, extra;
    words >> number >> severity >> name >> extra;
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5)
        throw SourceError("key '" + key + "' is neither an identifier nor a number");
    m.number = std::stoul(number);
    if (m.number > kMaxNumber)
        throw SourceError("message number " + number + " is outside 0 to 65535");
    if (severity == "E")
        m.severity = Error;
    else if (severity == "W")
        m.severity = Warning;
    else if (severity == "I")
        m.severity = Info;
    else if (severity == "T")
        m.severity = Text;
    else
        throw SourceError("message " + number + " needs a severity E, W, I or T");
    if (!extra.empty())
        throw SourceError("message " + number + ": unexpected '" + extra + "' after the name");
}

std::vector<const Kind*> parseKinds(const std::string& field)
{
    std::vector<const Kind*> kinds;
    std::string list = field;
    for (char& c : list)
        if (c == ',')
            c = ' ';
    std::istringstream words(list);
    std::string word;
    while (words >> word) {
        const Kind* k = findKind(word);
        if (!k)
            throw SourceError("unknown insert kind '" + word + "'");
        kinds.push_back(k);
    }
    if (kinds.size() > 255)
        throw SourceError("more than 255 inserts");
    return kinds;
}

// Checks that a conversion given in the text reads what the insert kind holds.
void checkConversion(const std::string& conversion, const Kind& kind, size_t insert)
{
    nlConversion c;
    std::string where = "insert {" + std::to_string(insert) + "}: ";
    if (!nlParseConversion(conversion.data(), conversion.size(), c) || c.length != conversion.size())
        throw SourceError(where + "'" + conversion + "' is not one conversion");
    if (c.starCount() != 0)
        throw SourceError(where + "widths and precisions from arguments are not supported");
    if (c.width > NL_MAX_FIELD_WIDTH)
        throw SourceError(where + "width " + std::to_string(c.width) + " is above " +
                          std::to_string(NL_MAX_FIELD_WIDTH));
    bool fits = c.kind == kind.reads;
    if (kind.reads == nlValueKind::Int32 && c.kind == nlValueKind::Char)
        fits = true;
    if (!fits)
        throw SourceError(where + "conversion '" + conversion + "' does not read a " + kind.name);
}

void putU16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

// Builds the form-0 body of a text: segments and insert slots in text order,
// the order list mapping each caller argument to its slot.
std::string buildBody(const std::string& text, const std::vector<const Kind*>& kinds, const std::string& identifier)
{
    std::vector<std::string> segments(1, identifier);
    std::vector<size_t> slotInsert;       // slot -> insert number (0-based)
    std::vector<std::string> slotFormat;  // slot -> conversion
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 't' || text[i + 1] == '\\')) {
            char e = text[++i];
            segments.back().push_back(e == 'n' ? '\n' : e == 't' ? '\t' : '\\');
        } else if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            segments.back().push_back('{');
            ++i;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            segments.back().push_back('}');
            ++i;
        } else if (c == '{') {
            size_t close = text.find('}', i);
            if (close == std::string::npos)
                throw SourceError("unclosed '{' in the text");
            std::string inside = text.substr(i + 1, close - i - 1);
            std::string number = inside.substr(0, inside.find(':'));
            if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
                throw SourceError("'{" + inside + "}' is not an insert");
            size_t n = std::stoul(number);
            if (n < 1 || n > kinds.size())
                throw SourceError("insert {" + number + "} but the entry names " + std::to_string(kinds.size()) +
                                  " insert kinds");
            for (size_t used : slotInsert)
                if (used == n - 1)
                    throw SourceError("insert {" + number + "} is used twice");
            std::string conversion = kinds[n - 1]->conversion;
            if (inside.size() > number.size()) {
                conversion = inside.substr(number.size() + 1);
                checkConversion(conversion, *kinds[n - 1], n);
            }
            slotInsert.push_back(n - 1);
            slotFormat.push_back(conversion);
            segments.emplace_back();
            i = close;
        } else if (c == '}') {
            throw SourceError("single '}' in the text (write '}}')");
        } else {
            segments.back().push_back(c);
        }
    }
    if (slotInsert.size() != kinds.size())
        throw SourceError("the text uses " + std::to_string(slotInsert.size()) + " of its " +
                          std::to_string(kinds.size()) + " inserts");
    for (const std::string& s : segments) {
        if (s.size() > kMaxSegment)
            throw SourceError("a text segment is longer than 7087 characters");
        if (s.find('\0') != std::string::npos)
            throw SourceError("zero byte in the text");
    }
    size_t count = kinds.size();
    std::string body;
    body.push_back('\0');  // form 0: ordered inserts
    body.append(4, '\0');  // not read
    body.push_back(static_cast<char>(count));
    std::vector<uint8_t> order(count);
    for (size_t slot = 0; slot < count; ++slot)
        order[slotInsert[slot]] = static_cast<uint8_t>(slot);
    for (uint8_t o : order)
        body.push_back(static_cast<char>(o));
    for (size_t slot = 0; slot < count; ++slot) {
        body.push_back('\0');  // no extra integer arguments
        body.push_back(static_cast<char>(kinds[slotInsert[slot]]->descriptorKind));
        body += slotFormat[slot];
        body.push_back('\0');
    }
    for (const std::string& s : segments) {
        body += s;
        body.push_back('\0');
    }
    if (body.size() > kMaxText)
        throw SourceError("the message is too long");
    return body;
}

std::map<uint32_t, Message> readSource(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SourceError("cannot open " + path);
    std::map<uint32_t, Message> messages;
    std::string line;
    int lineNo = 0;
    int errors = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        try {
            size_t bar1 = line.find('|');
            size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
            if (bar2 == std::string::npos)
                throw SourceError("expected '<key> | <inserts> | <text>'");
            Message m;
            m.line = lineNo;
            parseKey(trim(line.substr(0, bar1)), m);
            std::vector<const Kind*> kinds = parseKinds(line.substr(bar1 + 1, bar2 - bar1 - 1));
            std::string text = line.substr(bar2 + 1);
            if (!text.empty() && text[0] == ' ')
                text.erase(0, 1);
            while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
                text.pop_back();
            if (text.empty())
                throw SourceError("empty text");
            // A display text may write its identifier itself ("VQM1155X: ...").
            std::string identifier = m.identifier;
            if (!identifier.empty() && text.compare(0, 8, identifier, 0, 8) == 0)
                identifier.clear();
            m.body = buildBody(text, kinds, identifier);
            auto [at, fresh] = messages.emplace(m.number, m);
            if (!fresh)
                throw SourceError("message number " + std::to_string(m.number) + " is already defined on line " +
                                  std::to_string(at->second.line));
        } catch (const SourceError& e) {
            std::cerr << path << ":" << lineNo << ": " << e.what() << "\n";
            ++errors;
        }
    }
    if (errors > 0)
        throw SourceError(std::to_string(errors) + " error(s) in " + path);
    return messages;
}

std::string buildCatalogue(const std::map<uint32_t, Message>& messages)
{
    // The index covers every 16-bit message number, so that a lookup of any
    // number reads a real index entry and never a piece of a record.
    size_t indexEnd = 2 * size_t(kMaxNumber) + 62 + 2;
    size_t firstRecord = (indexEnd + kRecordSize - 1) / kRecordSize + 1;
    std::string file(kHeaderSize, '\0');
    file[0] = static_cast<char>(kControlValue >> 24);
    file[1] = static_cast<char>((kControlValue >> 16) & 0xFF);
    file[2] = static_cast<char>((kControlValue >> 8) & 0xFF);
    file[3] = static_cast<char>(kControlValue & 0xFF);
    file[20] = 1;  // date format %m/%d/%Y
    file[21] = 1;  // time format %H:%M:%S
    file[22] = 1;  // number format "," and "."
    std::memcpy(&file[27], "VQM", 4);
    file.resize((firstRecord - 1) * kRecordSize, '\0');
    for (const auto& [number, m] : messages) {
        size_t record = file.size() / kRecordSize + 1;
        if (record > 0xFFFF)
            throw SourceError("the catalogue has more records than a 16-bit index can address");
        file[2 * number + 62] = static_cast<char>(record >> 8);
        file[2 * number + 63] = static_cast<char>(record & 0xFF);
        for (size_t at = 0; at < m.body.size(); at += kMaxPartText) {
            size_t len = std::min(kMaxPartText, m.body.size() - at);
            bool more = at + len < m.body.size();
            putU16(file, static_cast<uint16_t>((more ? 0x8000 : 0) | (m.severity << 11) | len));
            file.append(m.body, at, len);
        }
        file.resize((file.size() + kRecordSize - 1) / kRecordSize * kRecordSize, '\0');
    }
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: catgen <source.txt> <catalogue.cat>\n";
        return 2;
    }
    try {
        std::map<uint32_t, Message> messages = readSource(argv[1]);
        std::string file = buildCatalogue(messages);
        std::string tmp = std::string(argv[2]) + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(file.data(), static_cast<std::streamsize>(file.size()));
            if (!out)
                throw SourceError("cannot write " + tmp);
        }
        std::filesystem::rename(tmp, argv[2]);
        std::cout << "catgen: " << messages.size() << " messages written to " << argv[2] << "\n";
    } catch (const std::exception& e) {
        std::cerr << "catgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
