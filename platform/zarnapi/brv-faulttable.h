// Fault injection for tests: the n-th (or n-th to m-th) call of a named
// function since set-up answers a given code and does nothing else. Faults
// come from "FAULT <function> <n|n-m> <rc> [reason]" lines of option files
// and from BRV_STANDIN_FAULTS="func:n:rc[:reason],...". Guarded by its own
// mutex; called from every thread.
#ifndef BRV_FAULTTABLE_H
#define BRV_FAULTTABLE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class BRV_FaultTable {
public:
    struct Fault {
        std::string function;
        uint64_t first = 0;
        uint64_t last = 0;
        int16_t rc = 0;
        uint16_t reason = 0;
    };

    // Parses "n" or "n-m"; false on anything else.
    static bool parseRange(const std::string& text, uint64_t& first, uint64_t& last);
    static bool parseOptionLine(const std::vector<std::string>& words, Fault& fault);  // words after FAULT
    static bool parseEnvironment(const std::string& text, std::vector<Fault>& faults);

    // Adds the faults of one source once: a second call with the same source is ignored.
    void add(const std::string& source, const std::vector<Fault>& faults);
    // Counts one call of the function and returns the fault that answers it.
    std::optional<Fault> hit(const char* function);
    // Two-step form for calls that learn their faults only after counting.
    uint64_t count(const char* function);
    std::optional<Fault> match(const char* function, uint64_t callNumber);
    void reset();

private:
    std::mutex mMutex;
    std::map<std::string, uint64_t> mCalls;  // guarded by mMutex
    std::vector<Fault> mFaults;              // guarded by mMutex
    std::set<std::string> mSources;          // guarded by mMutex
};

#endif
