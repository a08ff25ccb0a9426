#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "library/base/qel-cstring.h"

// The run counter file that the planners of one SAP HANA full backup share
// across processes (base + ".count"): four decimal lines, the expected
// number of processes, the processes registered, their pipes and the files
// stored by the processes that stopped. Beside it lie base + ".lock", the
// named file lock, and base + ".bid".
//
// The files are never opened through a symbolic link, and a new counter file
// is readable and writable by its owner only.
//
// Threading: none of its own. The caller holds the process-wide planner lock
// and then the file lock on lockName() around every call that reads or
// writes the file; removeSharedFiles runs under both too.
class QEL_HanaRunCounter {
public:
    struct Counts {
        uint64_t expected = 0;
        uint64_t registered = 0;
        uint64_t pipes = 0;
        uint64_t saved = 0;
        bool operator==(const Counts& other) const = default;
    };

    explicit QEL_HanaRunCounter(const QEL_CString& base);

    QEL_CString lockName() const { return withSuffix(".lock"); }
    QEL_CString countName() const { return withSuffix(".count"); }

    // The first process creates the file (expected, 1, pipes, 0); a later one
    // counts itself and adds its pipes. A different expected count raises
    // VQM9206E and leaves the file as it was.
    Counts addProcess(uint64_t expected, uint64_t pipes);
    // Adds the files a stopping process stored. "SEVERE: counter file not
    // found" when there is no file.
    Counts addSaved(uint64_t saved);
    // Every process registered, at least one pipe, and no pipe left without
    // a stored file.
    static bool isComplete(const Counts& counts);
    // The run's shared files; those already gone are not missed.
    void removeSharedFiles() const;

    // The file's text: false unless it holds four unsigned decimal numbers,
    // each ended by a line feed (nothing after the fourth).
    static bool parse(const char* pText, size_t size, Counts& counts);
    static QEL_CString format(const Counts& counts);

private:
    QEL_CString withSuffix(const char* pSuffix) const;
    Counts read(std::FILE* pFile) const;
    void write(std::FILE* pFile, const Counts& counts) const;

    QEL_CString mBase;
};
