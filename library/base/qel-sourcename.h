#pragma once

// Source positions in messages name the source file without its directory and
// extension ("qel-listbase"), whatever form the compiler gave __FILE__ in.

// Bare name of a source path: the text behind the last '/' or '\', without its
// last extension. The result stays valid for the life of the process (names
// are interned), so callers may keep the pointer. A null path gives "".
// Thread-safe.
const char* QEL_sourceName(const char* path);
