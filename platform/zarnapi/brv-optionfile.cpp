/*
 * Reads the option file into this object's fields, one keyword line at a time. load() fetches the
 * text and parse() resets all fields, splits lines with words() and stops at the first bad line,
 * so after an error the fields hold only what came before it. Both return a BRV_RC code and
 * describe a failure in error.
 */
#include "platform/zarnapi/brv-optionfile.h"

#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brvapi.h"

std::vector<std::string> BRV_OptionFile::words(const std::string& line)
{
    std::vector<std::string> w;
    std::string cur;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // Runs of blanks add no empty words, so a caller may read the first character of any
            // word.
            if (!cur.empty())
                w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        w.push_back(cur);
    return w;
}

std::string BRV_OptionFile::upper(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

bool BRV_OptionFile::parseUnsigned(const std::string& s, uint64_t max, uint64_t& value)
{
    // UINT64_MAX has 20 digits; leading zeros count towards the limit too.
    if (s.empty() || s.size() > 20)
        return false;
    uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so n never passes max or wraps. With max 65535, "65536"
        // reaches n = 6553 and d = 6; (65535 - 6) / 10 is 6552, so it is refused. max must be at
        // least 9, or max - d could wrap.
        if (n > (max - d) / 10)
            return false;
        n = n * 10 + d;
    }
    value = n;
    return true;
}

bool BRV_OptionFile::parseYesNo(const std::string& s, bool& value)
{
    std::string u = upper(s);
    if (u == "YES" || u == "ON" || u == "1") {
        value = true;
        return true;
    }
    if (u == "NO" || u == "OFF" || u == "0") {
        value = false;
        return true;
    }
    return false;
}

int16_t BRV_OptionFile::load(const std::string& path, std::string& error)
{
    std::string text;
    if (path.empty() || !BRV_File::readWhole(path, text)) {
        error = "option file '" + path + "' cannot be read";
        return BRV_RC_OPTFILE_NOT_FOUND;
    }
    return parse(text, error);
}

int16_t BRV_OptionFile::parse(const std::string& text, std::string& error)
{
    *this = BRV_OptionFile();
    size_t lineNo = 0;
    std::string::size_type pos = 0;
    while (pos <= text.size()) {
        std::string::size_type nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // One past the end stops the loop, since pos equal to the size still yields a last, empty
        // line.
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        // Blank and comment lines count too, so the number in an error matches the file.
        ++lineNo;
        std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '*')
            continue;
        std::string key = upper(w[0]);
        // Only the second word is the value; words after it are ignored except on FAULT lines.
        std::string value = w.size() > 1 ? w[1] : "";
        bool ok = true;
        uint64_t n = 0;
        if (key == "SERVERNAME") {
            // A repeated SERVERNAME replaces the earlier one, unlike NODENAME.
            serverName = value;
        } else if (key == "STOREROOT") {
            storeRoot = value;
            ok = !value.empty() && value[0] == '/';
        } else if (key == "NODENAME") {
            // The first NODE line is the one other readers of the file take.
            if (nodeName.empty())
                nodeName = value;
        } else if (key.compare(0, 4, "NODE") == 0) {
            // Other readers take the first line beginning with NODE as the node line.
            ok = false;
        } else if (key == "TCPSERVERADDRESS") {
            tcpServerAddress = value;
        } else if (key == "TCPPORT") {
            ok = parseUnsigned(value, 65535, n);
            tcpPort = static_cast<uint16_t>(n);
        } else if (key == "SENDCHUNK") {
            ok = parseUnsigned(value, UINT32_MAX, n);
            sendChunk = static_cast<uint32_t>(n);
        } else if (key == "GETCHUNK") {
            ok = parseUnsigned(value, UINT32_MAX, n);
            getChunk = static_cast<uint32_t>(n);
        } else if (key == "FAULT") {
            BRV_FaultTable::Fault f;
            ok = BRV_FaultTable::parseOptionLine(std::vector<std::string>(w.begin() + 1, w.end()), f);
            if (ok)
                faults.push_back(f);
        } else if (key == "PASSWORD") {
            ok = false;
        }
        // Other keys belong to other clients of the file and are ignored.
        if (!ok) {
            // Names the key but not its value, so the password on a PASSWORD line stays out of the
            // error text.
            error = "option file line " + std::to_string(lineNo) + ": bad " + key + " line";
            return BRV_RC_SERVER_NOT_FOUND;
        }
    }
    // Also catches a SERVERNAME line without a value, which the loop lets through.
    if (serverName.empty() || storeRoot.empty()) {
        error = "option file names no SERVERNAME or STOREROOT";
        return BRV_RC_SERVER_NOT_FOUND;
    }
    return BRV_RC_OK;
}
