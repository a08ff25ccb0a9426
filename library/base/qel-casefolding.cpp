#include "library/base/qel-casefolding.h"

namespace qel_strings {

namespace {

// Latin Extended-A alternates upper and lower case in pairs; in these runs
// the upper case has the even (or, where oddUpper is set, the odd) unit.
struct PairRun {
    char16_t first;
    char16_t last;
    bool oddUpper;
};

constexpr PairRun kPairRuns[] = {
    {0x0100, 0x012F, false}, {0x0132, 0x0137, false}, {0x0139, 0x0148, true},
    {0x014A, 0x0177, false}, {0x0179, 0x017E, true},
};

const PairRun* pairRunOf(char16_t c) noexcept
{
    for (const PairRun& run : kPairRuns)
        if (c >= run.first && c <= run.last)
            return &run;
    return nullptr;
}

bool isUpperOfRun(const PairRun& run, char16_t c) noexcept
{
    return ((c & 1) != 0) == run.oddUpper;
}

// Upper-case letters whose lower case lies 0x20 above (ASCII, Latin-1,
// Greek, Cyrillic); the Cyrillic letters 0x0400-0x040F have theirs 0x50
// above.
bool isUpperPlus20(char16_t c) noexcept
{
    return (c >= u'A' && c <= u'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) ||
           (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) || (c >= 0x0410 && c <= 0x042F);
}

}  // namespace

char16_t upperUnit(char16_t c) noexcept
{
    if (c < 0x0080)
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    if (isUpperPlus20(static_cast<char16_t>(c - 0x20)) && c >= 0x00E0)
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x0450 && c <= 0x045F)
        return static_cast<char16_t>(c - 0x50);
    if (const PairRun* run = pairRunOf(c))
        return isUpperOfRun(*run, c) ? c : static_cast<char16_t>(c - 1);  // the pair's upper comes first
    switch (c) {
    case 0x00B5:
        return 0x039C;  // micro sign: Greek capital mu
    case 0x00FF:
        return 0x0178;
    case 0x0131:
        return u'I';  // dotless i
    case 0x017F:
        return u'S';  // long s
    case 0x03C2:
        return 0x03A3;  // final sigma
    case 0x03AC:
        return 0x0386;
    case 0x03AD:
        return 0x0388;
    case 0x03AE:
        return 0x0389;
    case 0x03AF:
        return 0x038A;
    case 0x03CC:
        return 0x038C;
    case 0x03CD:
        return 0x038E;
    case 0x03CE:
        return 0x038F;
    default:
        return c;
    }
}

char16_t lowerUnit(char16_t c) noexcept
{
    if (isUpperPlus20(c))
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x0400 && c <= 0x040F)
        return static_cast<char16_t>(c + 0x50);
    if (const PairRun* run = pairRunOf(c))
        return isUpperOfRun(*run, c) ? static_cast<char16_t>(c + 1) : c;  // and its lower second
    switch (c) {
    case 0x0130:
        return u'i';  // capital I with dot above
    case 0x0178:
        return 0x00FF;
    case 0x0386:
        return 0x03AC;
    case 0x0388:
        return 0x03AD;
    case 0x0389:
        return 0x03AE;
    case 0x038A:
        return 0x03AF;
    case 0x038C:
        return 0x03CC;
    case 0x038E:
        return 0x03CD;
    case 0x038F:
        return 0x03CE;
    default:
        return c;
    }
}

}  // namespace qel_strings
