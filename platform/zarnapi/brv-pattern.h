// Name patterns of queries: '*' matches any run of bytes (the empty run too),
// every other byte is literal. No '?', no classes, no escapes, no case folding.
// Matching is done here, in memory; a pattern never reaches a shell or a glob.
#ifndef BRV_PATTERN_H
#define BRV_PATTERN_H

#include <string>
#include <string_view>

class BRV_Pattern {
public:
    static bool match(std::string_view pattern, std::string_view text);
    static bool isLiteral(std::string_view pattern);
    // The bytes before the first '*' (the whole pattern when it has none).
    static std::string literalPrefix(std::string_view pattern);
    // Smallest byte string above every string that starts with prefix; empty
    // when there is none (prefix empty or all 0xFF).
    static std::string prefixUpperBound(const std::string& prefix);
};

#endif
