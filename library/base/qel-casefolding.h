#ifndef KORVANE_LIBRARY_BASE_QEL_CASEFOLDING_H
#define KORVANE_LIBRARY_BASE_QEL_CASEFOLDING_H

// Upper and lower case of one 16-bit unit, the same under every locale: the
// wide strings compare, search and convert case through these, never
// through the C runtime's towupper/towlower, whose answers change with the
// process locale (under the C locale they leave every non-ASCII letter
// alone). Covered: Basic Latin, Latin-1, Latin Extended-A, the basic Greek
// and Cyrillic letters, each as its one-unit simple mapping; every other
// unit is its own upper and lower case. Pure functions; any thread.

namespace qel_strings {

char16_t upperUnit(char16_t c) noexcept;
char16_t lowerUnit(char16_t c) noexcept;

}  // namespace qel_strings

#endif
