#ifndef KORVANE_LIBRARY_THREAD_QEL_SECRETMASKER_H
#define KORVANE_LIBRARY_THREAD_QEL_SECRETMASKER_H

#include <cstddef>
#include <string>
#include <string_view>

// Hides secrets in texts that go into the trace: the lines of a copied file
// and the environment entries of the trace header. A secret is the value of
// a key whose name holds PASS (PASSWORD, PASSWD), PWD, SECRET, TOKEN, KEY,
// AUTH or CREDENTIAL in any case; the value is written as "***".
//
// Within a line the key forms are:
// - the line's first word (after blanks, a run of '#' or the word "export"):
//   "KEY=value", "KEY: value", "KEY value", "KEY = value", with the key
//   optionally quoted or led by '#' or '-'; the rest of the line is the value;
// - any later word "KEY=value" or "KEY:value" (led by '-', quoted or not),
//   or "KEY=" / "KEY:" followed by a word: that one word is the value (a
//   value that begins with a quote runs to the closing quote);
// - any later option word "-KEY" followed by a word: that word is the value.
// Each line is masked in one pass over its characters.
//
// Threading: no state; every operation may run on any thread, also under
// the trace lock, since none takes a lock or traces.
class QEL_SecretMasker {
public:
    // The longest line, in characters without its line end, that the file
    // copy keeps; a longer one is cut there and marked with cutMarker.
    static constexpr std::size_t lineLimit = 8192;
    static const char cutMarker[];

    // The name holds one of the secret words, in any case.
    static bool isSecretName(std::string_view name);

    // The line (without its line end) with every secret value as "***".
    static std::string maskLine(std::string_view line);

    // A "NAME=value" entry as the trace header shows it: the value as "***"
    // when the name is a secret one, and every control character of the
    // entry escaped ("\n", "\r", "\t", else "\xHH"), so that no entry can
    // start a line of its own.
    static std::string environmentEntry(std::string_view entry);

    QEL_SecretMasker() = delete;
};

#endif
