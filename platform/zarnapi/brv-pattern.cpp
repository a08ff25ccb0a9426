/*
 * Matches byte strings against '*' patterns and turns a pattern into a key range: every match lies
 * from literalPrefix up to, but not including, prefixUpperBound of it.
 */
#include "platform/zarnapi/brv-pattern.h"

bool BRV_Pattern::match(std::string_view pattern, std::string_view text)
{
    // Greedy matching with one back-track point: linear in practice and
    // O(|pattern|*|text|) at worst, without recursion.
    size_t p = 0, t = 0;
    size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            // After a mismatch the last '*' takes one more byte: "a*bc" on "abbc" fails at the
            // second 'b', restarts there and then matches.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool BRV_Pattern::isLiteral(std::string_view pattern)
{
    return pattern.find('*') == std::string_view::npos;
}

std::string BRV_Pattern::literalPrefix(std::string_view pattern)
{
    return std::string(pattern.substr(0, pattern.find('*')));
}

std::string BRV_Pattern::prefixUpperBound(const std::string& prefix)
{
    std::string s = prefix;
    while (!s.empty()) {
        unsigned char c = static_cast<unsigned char>(s.back());
        if (c != 0xFF) {
            s.back() = static_cast<char>(c + 1);
            return s;
        }
        // A byte 0xFF cannot be raised, so it is dropped and the one before it raised: "a\xFF"
        // gives "b".
        s.pop_back();
    }
    return s;
}
