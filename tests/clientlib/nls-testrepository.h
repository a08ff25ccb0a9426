// Writes small message repository files for the storage-client library's
// tests: a header with the control value, the index, and one record run per
// message (form 1: one format; form 0: ordered inserts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ut-testsupport.h"

namespace clientlibtest {
// The body is passed whole, with its form byte and closing zeros from formOne or formZero;
// repositoryFile cuts it into parts.
struct RepositoryMessage {
    uint16_t number;
    int severity;
    std::string body;  // form byte first
};

inline std::string formOne(const std::string& format)
{
    return std::string(1, '\x01') + format + std::string(1, '\0');
}

struct InsertDescriptor {
    uint8_t extra;
    uint8_t kind;  // 0 string, 1 and 2 integer, 3 floating point
    std::string format;
};

// The five leading zeros include the form byte, 0. The number of slots follows in one byte, so
// order may hold at most 255 of them.
inline std::string formZero(const std::vector<uint8_t>& order, const std::vector<InsertDescriptor>& inserts,
                            const std::vector<std::string>& segments)
{
    std::string body(5, '\0');
    body += static_cast<char>(order.size());
    for (uint8_t slot : order)
        body += static_cast<char>(slot);
    for (const InsertDescriptor& insert : inserts) {
        body += static_cast<char>(insert.extra);
        body += static_cast<char>(insert.kind);
        body += insert.format;
        body += '\0';
    }
    for (const std::string& segment : segments) {
        body += segment;
        body += '\0';
    }
    return body;
}

// Each message number must lie in 1..highest, or its index bytes would fall outside the index.
inline std::string repositoryFile(const std::vector<RepositoryMessage>& messages, uint16_t highest = 12000)
{
    std::string file(64, '\0');
    const unsigned char control[4] = {0x63, 0x55, 0x41, 0x26};
    for (int i = 0; i < 4; ++i)
        file[i] = static_cast<char>(control[i]);
    // Overwrites three zero bytes in place, so the header keeps its 64 bytes.
    file.replace(27, 3, "QMR");
    // For the default 12000 this gives 24064 bytes, already a multiple of 64, and the first
    // message lands in record 377.
    file.resize((2u * highest + 64 + 63) / 64 * 64, '\0');
    for (const RepositoryMessage& message : messages) {
        size_t record = file.size() / 64 + 1;
        file[2u * message.number + 62] = static_cast<char>(record >> 8);
        file[2u * message.number + 63] = static_cast<char>(record & 0xFF);
        // Every part gets its own two-byte header, whose length field has eight bits; hence the
        // step of 255.
        for (size_t at = 0; at < message.body.size(); at += 255) {
            std::string part = message.body.substr(at, 255);
            // False when the body ends exactly with this part: 255 bytes make one part without the
            // continuation bit, 256 make two.
            bool more = at + 255 < message.body.size();
            // Bits 8 to 10 stay zero because a part is at most 255 bytes long.
            uint16_t header = static_cast<uint16_t>((more ? 0x8000 : 0) | (message.severity << 11) | part.size());
            file += static_cast<char>(header >> 8);
            file += static_cast<char>(header & 0xFF);
            file += part;
        }
        // Index entries hold block numbers, so the next message has to begin on a 64-byte
        // boundary.
        file.resize((file.size() + 63) / 64 * 64, '\0');
    }
    return file;
}
}  // namespace clientlibtest
