// Small repository files for tests: header, index and message records in the
// repository's binary layout, with bodies of either form.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace nlstest {

// One record of a message. Its header packs everything into sixteen bits, so a response may hold
// up to 7 bytes and a text up to 255.
struct Part {
    int severity;
    std::string text;
    std::string response = "";
};

struct Entry {
    uint16_t number;
    std::vector<Part> parts;
};

inline std::string u16(uint16_t v)
{
    return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

// Header, an index for messages 1..indexMax, then one record run per entry.
inline std::string buildRepository(const std::vector<Entry>& entries, uint32_t control = 0x63554126,
                                   const char* prefix = "VQM", uint16_t indexMax = 200)
{
    std::string file(64, '\0');
    file[0] = static_cast<char>(control >> 24);
    file[1] = static_cast<char>(control >> 16);
    file[2] = static_cast<char>(control >> 8);
    file[3] = static_cast<char>(control);
    // Copied without its terminator; the zero fill behind it ends the string.
    std::memcpy(&file[27], prefix, std::strlen(prefix));
    // Message n has its two index bytes at 2 * n + 62, so message 1 starts at 64, right behind the
    // header. With indexMax 200 the index ends at 464, which rounds up to 512.
    file.resize(((2 * indexMax + 64) + 63) / 64 * 64, '\0');
    for (const Entry& e : entries) {
        // Records are 64-byte blocks counted from one: after 512 bytes the next message starts at
        // record 9.
        size_t record = file.size() / 64 + 1;
        file[2 * e.number + 62] = static_cast<char>(record >> 8);
        file[2 * e.number + 63] = static_cast<char>(record);
        for (size_t i = 0; i < e.parts.size(); ++i) {
            const Part& p = e.parts[i];
            bool more = i + 1 < e.parts.size();
            // The top bit says that another part follows, severity starts at bit 11 and the
            // response length at bit 8. Severity 2 with 255 bytes of text and more to come gives
            // 0x90FF.
            uint16_t h = static_cast<uint16_t>((more ? 0x8000 : 0) | (p.severity << 11) | (p.response.size() << 8) |
                                               (p.text.size() & 0xFF));
            file += u16(h) + p.response + p.text;
        }
        // Zero padding puts the next entry on a block boundary, since a record number cannot name
        // any other offset.
        file.resize((file.size() + 63) / 64 * 64, '\0');
    }
    return file;
}

// A body of one or more parts of at most 255 bytes, all of one severity.
inline Entry message(uint16_t number, int severity, const std::string& body)
{
    Entry e{number, {}};
    // A 600-byte body becomes parts of 255, 255 and 90 bytes; an empty body gives no parts.
    for (size_t at = 0; at < body.size(); at += 255)
        e.parts.push_back({severity, body.substr(at, 255), ""});
    return e;
}

// The closing zero is built as a one-character string because appending a "\0" literal would add
// nothing.
inline std::string form1(const std::string& format)
{
    return std::string(1, '\1') + format + std::string(1, '\0');
}

struct Descriptor {
    uint8_t extra;
    uint8_t kind;
    std::string format;
};

// Of the three lists only order gets a count byte, which limits it to 255 slots; descriptors and
// segments follow uncounted, each string closed by a zero.
inline std::string form0(const std::vector<uint8_t>& order, const std::vector<Descriptor>& descriptors,
                         const std::vector<std::string>& segments)
{
    std::string body(5, '\0');
    body.push_back(static_cast<char>(order.size()));
    for (uint8_t o : order)
        body.push_back(static_cast<char>(o));
    for (const Descriptor& d : descriptors) {
        body.push_back(static_cast<char>(d.extra));
        body.push_back(static_cast<char>(d.kind));
        body += d.format;
        body.push_back('\0');
    }
    for (const std::string& s : segments) {
        body += s;
        body.push_back('\0');
    }
    return body;
}

}  // namespace nlstest
