/*
 * Keeps a call counter per function name and a list of faults, and answers a call with the fault
 * whose range holds its number. Text is first parsed into Fault records by static methods that
 * touch no shared state, then handed to add(). Counting and matching take the mutex separately, so
 * a caller may add faults between the two. After reset() counts start at 1 again and sources can
 * be added anew.
 */
#include "platform/zarnapi/brv-faulttable.h"

namespace {
bool parseNumber(const std::string& s, uint64_t max, uint64_t& v)
{
    // Nineteen digits at most keep n below 10^19, which fits in 64 bits, so the loop cannot
    // overflow before n is compared with max.
    if (s.empty() || s.size() > 19)
        return false;
    uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > max)
        return false;
    v = n;
    return true;
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type p = s.find(sep, start);
        // At the last part p is npos and substr stops at the end of the string. Empty parts are
        // kept: "a::b" gives "a", "" and "b", so a missing field keeps its place and fails later
        // as a number.
        parts.push_back(s.substr(start, p - start));
        if (p == std::string::npos)
            return parts;
        start = p + 1;
    }
}
}  // namespace

bool BRV_FaultTable::parseRange(const std::string& text, uint64_t& first, uint64_t& last)
{
    // "5" gives 5 to 5 and "2-4" gives 2 to 4, while "0", "4-2" and "3-" are refused. The outputs
    // may already be changed when the answer is false.
    std::string::size_type dash = text.find('-');
    if (dash == std::string::npos) {
        if (!parseNumber(text, UINT64_MAX / 2, first) || first == 0)
            return false;
        last = first;
        return true;
    }
    return parseNumber(text.substr(0, dash), UINT64_MAX / 2, first) &&
           parseNumber(text.substr(dash + 1), UINT64_MAX / 2, last) && first > 0 && first <= last;
}

bool BRV_FaultTable::parseOptionLine(const std::vector<std::string>& words, Fault& fault)
{
    if (words.size() < 3 || words.size() > 4)
        return false;
    uint64_t rc = 0, reason = 0;
    if (words[0].empty() || !parseRange(words[1], fault.first, fault.last) || !parseNumber(words[2], 32767, rc))
        return false;
    if (words.size() == 4 && !parseNumber(words[3], 65535, reason))
        return false;
    fault.function = words[0];
    fault.rc = static_cast<int16_t>(rc);
    fault.reason = static_cast<uint16_t>(reason);
    return true;
}

bool BRV_FaultTable::parseEnvironment(const std::string& text, std::vector<Fault>& faults)
{
    if (text.empty())
        return true;
    for (const std::string& item : split(text, ',')) {
        if (item.empty())
            continue;
        Fault f;
        if (!parseOptionLine(split(item, ':'), f))
            return false;
        faults.push_back(f);
    }
    return true;
}

void BRV_FaultTable::add(const std::string& source, const std::vector<Fault>& faults)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // The source is remembered even when its list is empty, so faults offered later under the same
    // name are not taken until reset().
    if (!mSources.insert(source).second)
        return;
    mFaults.insert(mFaults.end(), faults.begin(), faults.end());
}

std::optional<BRV_FaultTable::Fault> BRV_FaultTable::hit(const char* function)
{
    // Each step locks for itself; holding mMutex here would deadlock, as std::mutex is not
    // recursive.
    return match(function, count(function));
}

uint64_t BRV_FaultTable::count(const char* function)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return ++mCalls[function];
}

std::optional<BRV_FaultTable::Fault> BRV_FaultTable::match(const char* function, uint64_t callNumber)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Where ranges overlap, the fault added first wins.
    for (const Fault& f : mFaults) {
        if (f.function == function && callNumber >= f.first && callNumber <= f.last)
            return f;
    }
    return std::nullopt;
}

void BRV_FaultTable::reset()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.clear();
    mFaults.clear();
    mSources.clear();
}
