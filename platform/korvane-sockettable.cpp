/*
 * Collects TCP socket records for one address family and decides which listener could have taken a
 * connection. The readers ask the kernel's socket diagnostics first and turn to the /proc text
 * only when that query returns an error. Text arrives from readTable in pieces cut at arbitrary
 * bytes, so the streaming readers keep a pending string whose unfinished last line waits for the
 * next piece. Lines become records in parseSocketTableLine, and a callback's true result stops the
 * reading early. readListenerTables sits on top and widens the search from listeners of one family
 * to both whole tables.
 */
#include "platform/korvane-sockettable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/korvane-decimal.h"
#include "platform/korvane-socketdiag.h"

namespace korvane::platform {

namespace {

// Takes both letter cases. The -1 lies outside 0 to 15, so readHex can test the sign before it
// casts the digit to unsigned.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Exactly `digits` hexadecimal digits.
bool readHex(std::string_view text, size_t digits, uint32_t& value)
{
    // The callers ask for at most 8 digits, so the shifts below never push a digit out of the 32
    // bits.
    if (text.size() != digits) {
        return false;
    }
    value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            return false;
        }
        // "0CEA" grows as 0, 12, 206, 3306.
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

// "ADDRESS:PORT" of the family's width.
bool readEndpoint(std::string_view field, int32_t family, unsigned char* pAddress, uint16_t& port)
{
    const size_t words = family == 6 ? 4 : 1;
    // The exact length, 13 characters for IPv4 and 37 for IPv6, is what keeps the substr calls
    // below inside the field.
    if (field.size() != words * 8 + 5 || field[words * 8] != ':') {
        return false;
    }
    for (size_t i = 0; i < words; ++i) {
        uint32_t word = 0;
        if (!readHex(field.substr(i * 8, 8), 8, word)) {
            return false;
        }
        // The kernel printed the word as this host holds it in memory.
        std::memcpy(pAddress + i * 4, &word, 4);
    }
    // Unlike the address, the port is printed as a plain number, so it needs no byte swap, and
    // four digits always fit 16 bits.
    uint32_t value = 0;
    if (!readHex(field.substr(words * 8 + 1), 4, value)) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// The blank-separated fields of a line, at most `limit`.
std::vector<std::string_view> fields(std::string_view line, size_t limit)
{
    // The views point into the caller's line and are valid only as long as its text is.
    std::vector<std::string_view> result;
    size_t i = 0;
    while (i < line.size() && result.size() < limit) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        // Blanks at the end of the line leave start at the end, and no empty field is added for
        // them.
        if (i > start) {
            result.push_back(line.substr(start, i - start));
        }
    }
    return result;
}

}  // namespace

bool parseSocketTableLine(std::string_view line, int32_t family, SocketTableEntry& entry)
{
    if (family != 4 && family != 6) {
        return false;
    }
    // sl, local, remote, state, queues, timer, retransmits, uid
    const std::vector<std::string_view> parts = fields(line, 8);
    // The heading fails here because its first word has no colon. A lone ":" is refused too, since
    // it holds no slot number.
    if (parts.size() < 8 || parts[0].size() < 2 || parts[0].back() != ':') {
        return false;
    }
    // The slot number is only checked for its form and then dropped.
    uint32_t slot = 0;
    if (!parseDecimal32(parts[0].substr(0, parts[0].size() - 1), slot)) {
        return false;
    }
    // Filled apart from entry, so a line that fails halfway leaves the caller's record as it was.
    SocketTableEntry result;
    result.family = family;
    uint32_t state = 0;
    // Each queue pair and the timer pair are one field with a colon inside, which makes the user
    // id the eighth field, parts[7].
    if (!readEndpoint(parts[1], family, result.localAddress, result.localPort) ||
        !readEndpoint(parts[2], family, result.remoteAddress, result.remotePort) || !readHex(parts[3], 2, state) ||
        !parseDecimal32(parts[7], result.uid)) {
        return false;
    }
    result.state = static_cast<int32_t>(state);
    entry = result;
    return true;
}

std::vector<SocketTableEntry> parseSocketTable(std::string_view text, int32_t family, bool listenAndEstablishedOnly)
{
    std::vector<SocketTableEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        SocketTableEntry entry;
        if (parseSocketTableLine(text.substr(start, end - start), family, entry) &&
            (!listenAndEstablishedOnly || entry.state == TCP_STATE_LISTEN || entry.state == TCP_STATE_ESTABLISHED)) {
            entries.push_back(entry);
        }
        // After a last line without a line end this is one past the text's size, which ends the
        // loop.
        start = end + 1;
    }
    return entries;
}

namespace {

// Reads the system's table of the family (4: /proc/net/tcp, 6: /proc/net/tcp6)
// in pieces of `piece` bytes, handing each to `take` until it returns true or
// the table ends. A system without IPv6 has no tcp6 table: that reads as an
// empty table. Returns 0 or the errno.
int readTable(int32_t family, size_t piece, const std::function<bool(std::string_view)>& take)
{
    if (family != 4 && family != 6) {
        return EINVAL;
    }
    const char* path = family == 6 ? "/proc/net/tcp6" : "/proc/net/tcp";
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Only the missing IPv6 table counts as empty; a missing IPv4 table stays an error.
        return family == 6 && error == ENOENT ? 0 : error;
    }
    std::vector<char> buffer(piece);
    int result = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result = errno;
            break;
        }
        // The end is tested first, so take never gets an empty piece.
        if (n == 0 || take(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
            break;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

namespace {

// Bits 10 and 1, so 1024 + 2 = 1026.
constexpr uint32_t kListenAndEstablished =
    socketStateBit(TCP_STATE_LISTEN) | socketStateBit(TCP_STATE_ESTABLISHED);

}  // namespace

int readSocketTable(int32_t family, std::vector<SocketTableEntry>& entries)
{
    entries.clear();
    // The callback never stops the query, so a result of 0 means the whole answer was collected.
    // Records of a query that failed midway are cleared by readSocketTableText.
    if (querySocketDiag(family, kListenAndEstablished, [&](const SocketTableEntry& entry) {
            entries.push_back(entry);
            return false;
        }) == 0) {
        return 0;
    }
    return readSocketTableText(family, entries);
}

int readSocketTableText(int32_t family, std::vector<SocketTableEntry>& entries)
{
    entries.clear();
    std::string text;
    // The text is gathered whole before it is parsed, because a piece may end inside a line. After
    // an error entries stays empty.
    const int error = readTable(family, 64 * 1024, [&](std::string_view piece) {
        text.append(piece);
        return false;
    });
    if (error == 0) {
        entries = parseSocketTable(text, family, true);
    }
    return error;
}

namespace {

// Takes the complete lines from the front of `pending` and hands each entry
// that parses to `take` until it returns true (then true).
bool takeLines(std::string& pending, int32_t family, const std::function<bool(const SocketTableEntry&)>& take)
{
    size_t start = 0;
    bool stop = false;
    for (;;) {
        const size_t end = pending.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        SocketTableEntry entry;
        const bool parsed = parseSocketTableLine(std::string_view(pending).substr(start, end - start), family, entry);
        // Moved on before take is called, so the line that stops the scan is removed from pending
        // as well.
        start = end + 1;
        if (parsed && take(entry)) {
            stop = true;
            break;
        }
    }
    // One erase after the loop spares moving the remaining text for each line. What stays is the
    // unfinished line, or after a stop everything behind the stopping line.
    pending.erase(0, start);
    return stop;
}

}  // namespace

bool takeListenerLines(std::string& pending, int32_t family, std::vector<SocketTableEntry>& entries)
{
    // The entry that ends the scan is consumed but not stored.
    return takeLines(pending, family, [&](const SocketTableEntry& entry) {
        if (entry.state != TCP_STATE_LISTEN) {
            return true;
        }
        entries.push_back(entry);
        return false;
    });
}

int findSocketTableEntry(int32_t family, const std::function<bool(const SocketTableEntry&)>& wanted,
                         SocketTableEntry& found, bool& isFound)
{
    isFound = false;
    // Serves both ways of reading. The state test matters for the text table, which lists other
    // states too, while the query has already asked for these two alone.
    const auto take = [&](const SocketTableEntry& entry) {
        if ((entry.state == TCP_STATE_LISTEN || entry.state == TCP_STATE_ESTABLISHED) && wanted(entry)) {
            found = entry;
            isFound = true;
        }
        return isFound;
    };
    if (querySocketDiag(family, kListenAndEstablished, take) == 0) {
        return 0;
    }
    isFound = false;
    std::string pending;
    const int error = readTable(family, 4096, [&](std::string_view piece) {
        pending.append(piece);
        return takeLines(pending, family, take);
    });
    if (error != 0) {
        isFound = false;
        return error;
    }
    // After a match pending may still hold later lines, and scanning those could overwrite found
    // with a second match.
    if (!isFound && !pending.empty()) {
        // A last line without its line end.
        pending.push_back('\n');
        takeLines(pending, family, take);
    }
    return 0;
}

int readSocketListeners(int32_t family, std::vector<SocketTableEntry>& entries)
{
    entries.clear();
    if (querySocketDiag(family, socketStateBit(TCP_STATE_LISTEN), [&](const SocketTableEntry& entry) {
            entries.push_back(entry);
            return false;
        }) == 0) {
        return 0;
    }
    // A query that failed midway may already have added records, and the text reader would add the
    // same sockets again.
    entries.clear();
    std::string pending;
    bool beyond = false;
    // Small reads: the kernel fills a read's whole size with entries, walking
    // on through the connections for them, even past the listeners wanted.
    const int error = readTable(family, 1024, [&](std::string_view piece) {
        pending.append(piece);
        beyond = takeListenerLines(pending, family, entries);
        return beyond;
    });
    if (error != 0) {
        entries.clear();
        return error;
    }
    if (!beyond && !pending.empty()) {
        // A last line without its line end.
        pending.push_back('\n');
        takeListenerLines(pending, family, entries);
    }
    return 0;
}

namespace {

// Ten zero bytes and two of 0xff open an IPv4-mapped address; the four IPv4 bytes follow from
// index 12.
const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool allZero(const unsigned char* pBytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (pBytes[i] != 0) {
            return false;
        }
    }
    return true;
}

bool anyTakes(const std::vector<SocketTableEntry>& table, uint16_t port, const ReachedAddress& reached)
{
    for (const SocketTableEntry& entry : table) {
        if (takesConnectionTo(entry, port, reached)) {
            return true;
        }
    }
    return false;
}

}  // namespace

ReachedAddress unmapped(const ReachedAddress& reached)
{
    ReachedAddress result = reached;
    if (reached.family == 6 && std::memcmp(reached.bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) {
        result.family = 4;
        std::memset(result.bytes, 0, sizeof result.bytes);
        std::memcpy(result.bytes, reached.bytes + 12, 4);
    }
    return result;
}

bool takesConnectionTo(const SocketTableEntry& entry, uint16_t port, const ReachedAddress& reached)
{
    if (entry.state != TCP_STATE_LISTEN || entry.localPort != port) {
        return false;
    }
    const ReachedAddress address = unmapped(reached);
    if (entry.family == 4) {
        return address.family == 4 &&
               (allZero(entry.localAddress, 4) || std::memcmp(entry.localAddress, address.bytes, 4) == 0);
    }
    // The IPv6 wildcard is accepted before the reached family is looked at, so it counts for IPv4
    // clients too.
    if (allZero(entry.localAddress, 16)) {
        return true;
    }
    // The reached address has been reduced to four bytes, so the entry's mapped form is compared
    // in two parts, prefix and address.
    if (address.family == 4) {
        return std::memcmp(entry.localAddress, kMappedPrefix, sizeof kMappedPrefix) == 0 &&
               std::memcmp(entry.localAddress + 12, address.bytes, 4) == 0;
    }
    return std::memcmp(entry.localAddress, address.bytes, 16) == 0;
}

int readListenerTables(uint16_t port, const ReachedAddress& reached, std::vector<SocketTableEntry>& ipv4,
                       std::vector<SocketTableEntry>& ipv6, int& ipv6Error)
{
    ipv4.clear();
    ipv6.clear();
    ipv6Error = 0;
    int error = 0;
    if (unmapped(reached).family == 4) {
        error = readSocketListeners(4, ipv4);
        if (error != 0 || anyTakes(ipv4, port, reached)) {
            return error;
        }
    }
    // The IPv6 text table shares the kernel's connection hash, so its head
    // costs a walk whenever it holds few entries: it is read only when needed.
    ipv6Error = readSocketListeners(6, ipv6);
    // An IPv6 failure ends the search but is reported only through ipv6Error; the caller must
    // check it besides the result.
    if (ipv6Error != 0 || anyTakes(ipv6, port, reached)) {
        return 0;
    }
    // readSocketTable clears its vector first, so the listeners found above are replaced and not
    // doubled. From here the tables hold ESTABLISHED entries as well.
    error = readSocketTable(4, ipv4);
    if (error == 0) {
        ipv6Error = readSocketTable(6, ipv6);
    }
    return error;
}

}  // namespace korvane::platform
