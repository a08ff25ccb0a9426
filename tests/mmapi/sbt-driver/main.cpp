// Plays Oracle RMAN against a media-management library: loads it as RMAN
// does and runs one script per channel, two channels on two threads started
// together. It uses nothing of the system but the SBT header, so it sees the
// library exactly as RMAN would.
//
//   sbt-driver LIBRARY SCRIPT [SCRIPT]
//
// A line per call: the function and its result, and after every -1 the code
// and text that sbterror gives. Runs of equal block-call results share one
// line with their count. "sync" makes two channels meet. A piece that cannot be opened is neither written
// nor read, as RMAN stops there. Exit 0 when every script ran to its end with every
// check passed, 1 otherwise, 2 for bad arguments.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <barrier>
#include <latch>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mmapi/korvane-sbt.h"

namespace {

// Held for a whole line by say(), so lines of two channels never mix. Between a -1 line and its
// sbterror line the other channel may still print; the prefix tells them apart.
std::mutex outputLock;
// "sync" in both scripts: each channel waits there for the other.
std::barrier<>* pMeeting = nullptr;

// One session with the library, driven by run() one script line at a time. load() fills mHandle,
// mTable and mContextSize; open() makes mContext from that size, and the later calls go through
// mTable with that context. A -1 from the library is only printed; just a failed check sets
// mFailed, and even then the script goes on.
class Channel {
public:
    Channel(std::string library, std::string prefix) : mLibrary(std::move(library)), mPrefix(std::move(prefix)) {}

    bool run(std::istream& script);

private:
    void say(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(outputLock);
        std::cout << mPrefix << line << std::endl;
    }
    void result(const char* function, long value)
    {
        // Pending block results happened before this call, so they must be printed before it.
        flushRun();
        say(std::string(function) + " " + std::to_string(value));
        if (value == -1) {
            reportError();
        }
    }
    // Block calls: equal results in a row are counted on one line.
    void blockResult(const char* function, int value)
    {
        // A flush leaves the old name and value in place with a count of 0, so an equal result
        // afterwards counts up to 1 and correctly starts a new run.
        if (mRunFunction == function && mRunValue == value) {
            ++mRunCount;
            return;
        }
        flushRun();
        mRunFunction = function;
        mRunValue = value;
        mRunCount = 1;
    }
    // Prints the pending run, if there is one: three writes that gave 0 become "sbtwrite2 0 x3", a
    // single one "sbtwrite2 0". For a run of -1 the error is asked for once, not once per call.
    void flushRun()
    {
        if (mRunCount == 0) {
            return;
        }
        std::string line = mRunFunction + " " + std::to_string(mRunValue);
        if (mRunCount > 1) {
            line += " x" + std::to_string(mRunCount);
        }
        mRunCount = 0;
        say(line);
        if (mRunValue == -1) {
            reportError();
        }
    }
    // Returns the code so that restore() can tell the end of data from a real error; 0 when there
    // is no table to ask. Without a session the context is passed as null.
    unsigned long reportError()
    {
        unsigned long code = 0;
        char* pText = nullptr;
        char* pUtf8 = nullptr;
        if (mTable == nullptr || mTable->sbterror == nullptr) {
            say("sbterror unavailable");
            return 0;
        }
        mTable->sbterror(mContext.empty() ? nullptr : mContext.data(), 0, &code, &pText, &pUtf8);
        std::string text = pText != nullptr ? pText : "";
        // Line ends at the end of the library's text would break the rule of one output line per
        // call.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        say("sbterror " + std::to_string(code) + " " + text);
        return code;
    }
    // Returns false so that a caller can report and leave in one statement. mFailed is never
    // reset, so one failed check decides the result of the whole script.
    bool fail(const std::string& why)
    {
        flushRun();
        say("check failed: " + why);
        mFailed = true;
        return false;
    }
    void* symbol(const char* name) { return mHandle != nullptr ? dlsym(mHandle, name) : nullptr; }

    bool load(const std::string& traceName);
    bool open();
    bool backup(const std::vector<std::string>& words);
    bool restore(const std::vector<std::string>& words);
    bool info(const std::vector<std::string>& words);
    bool remove(const std::vector<std::string>& words);
    bool end(unsigned long flags);
    bool version11();

    std::string mLibrary;
    std::string mPrefix;
    void* mHandle = nullptr;
    // Belongs to the library and is valid only while it is loaded. Null means not loaded, which
    // run() tests before the commands that need it.
    sbt_function_table* mTable = nullptr;
    uint32_t mContextSize = 0;
    // The session's memory, allocated here but used by the library. Empty before open() and after
    // end().
    std::vector<char> mContext;
    bool mFailed = false;
    std::string mRunFunction;
    int mRunValue = 0;
    long mRunCount = 0;
};

// Skips the command word and ends the list with null: "info a b" gives a, b, null. The pointers
// lead into the strings of words, which must outlive the list and stay unchanged.
std::vector<char*> nameList(const std::vector<std::string>& words)
{
    std::vector<char*> names;
    for (size_t i = 1; i < words.size(); ++i) {
        names.push_back(const_cast<char*>(words[i].c_str()));
    }
    names.push_back(nullptr);
    return names;
}

bool Channel::load(const std::string& traceName)
{
    // RTLD_NOW makes missing functions show up here instead of at some later call. When both
    // channels load the same library they share one copy of it in the process, and dlclose only
    // gives back one reference.
    mHandle = dlopen(mLibrary.c_str(), RTLD_NOW);
    if (mHandle == nullptr) {
        return fail(std::string("dlopen: ") + dlerror());
    }
    auto init = reinterpret_cast<sbtinit_fn>(symbol("sbtinit"));
    if (init == nullptr) {
        return fail("no sbtinit");
    }
    sbt_error_record error{};
    sbt_item input[2] = {{SBT_INIT_TRACE_NAME, 0, const_cast<char*>(traceName.c_str())}, {SBT_END_INIT, 0, nullptr}};
    sbt_item* pOutput = nullptr;
    // Without a trace name the list starts at its second item, so the library sees only the end
    // marker.
    const int rc = init(&error, traceName.empty() ? &input[1] : input, &pOutput);
    result("sbtinit", rc);
    if (pOutput == nullptr) {
        return fail("no output list");
    }
    // Indexed by item type. Types 4 to 8 must each turn up in the answer; types of 9 and above are
    // passed over.
    bool seen[9] = {};
    for (sbt_item* pItem = pOutput; pItem->type != SBT_END_INIT; ++pItem) {
        const uint32_t type = pItem->type;
        if (type < 9) {
            seen[type] = true;
        }
        if (type == SBT_INIT_API_VERSION && *static_cast<uint32_t*>(pItem->value) != 0x0200) {
            return fail("API version");
        }
        if (type == SBT_INIT_LIBRARY_VERSION && *static_cast<uint32_t*>(pItem->value) != 0x08010901) {
            return fail("library version");
        }
        if (type == SBT_INIT_VENDOR && std::strcmp(static_cast<char*>(pItem->value), "Korvane(R)") != 0) {
            return fail("vendor text");
        }
        if (type == SBT_INIT_CONTEXT_SIZE) {
            // The library says how much memory a session needs; open() allocates that much.
            mContextSize = *static_cast<uint32_t*>(pItem->value);
            if (mContextSize != 8) {
                return fail("context size");
            }
        }
        if (type == SBT_INIT_FUNCTION_TABLE) {
            mTable = static_cast<sbt_function_table*>(pItem->value);
        }
    }
    if (!seen[4] || !seen[5] || !seen[6] || !seen[7] || !seen[8] || mTable == nullptr) {
        return fail("output items missing");
    }
    static const char* const order[] = {"sbtbackup", "sbtclose2", "sbtcommand", "sbtend",     "sbterror", "sbtinfo2",
                                        "sbtinit2",  "sbtread2",  "sbtremove2", "sbtrestore", "sbtwrite2"};
    // Reads the table as a plain array of pointers to compare it slot by slot. The first 11 must
    // be the very addresses the library exports under these names, in this order, and the rest
    // must be null. The message counts from 1, so index 0 is "table slot 1".
    void* const* slots = reinterpret_cast<void* const*>(mTable);
    for (int i = 0; i < SBT_TABLE_SLOTS; ++i) {
        void* expected = i < 11 ? symbol(order[i]) : nullptr;
        if (slots[i] != expected) {
            return fail("table slot " + std::to_string(i + 1));
        }
    }
    say("init answer ok");
    return true;
}

bool Channel::open()
{
    if (mTable == nullptr) {
        return fail("open before load");
    }
    // Each open starts from zeroed memory, so nothing of an earlier session shows through.
    mContext.assign(mContextSize, 0);
    int level = 0;
    int version = 0x0200;
    sbt_item input[3] = {
        {SBT_INIT2_TRACE_LEVEL, 0, &level}, {SBT_INIT2_CLIENT_VERSION, 0, &version}, {SBT_END, 0, nullptr}};
    sbt_item* pOutput = nullptr;
    result("sbtinit2", mTable->sbtinit2(mContext.data(), 0, input, &pOutput));
    // True even when sbtinit2 gave -1: that is a printed result, not a failed check.
    return true;
}

bool Channel::backup(const std::vector<std::string>& words)
{
    // The command word and its four arguments.
    if (words.size() != 5) {
        return fail("backup NAME FILE BLOCKSIZE MAXMB");
    }
    const uint64_t blockSize = std::strtoull(words[3].c_str(), nullptr, 10);
    const uint64_t maxSize = std::strtoull(words[4].c_str(), nullptr, 10);
    int fileType = 1;
    sbt_item object[4] = {{SBT_OBJECT_DB_NAME, 0, const_cast<char*>("KVDB")},
                          {SBT_OBJECT_DB_ID, 0, const_cast<char*>("4242")},
                          {SBT_OBJECT_FILE_TYPE, 0, &fileType},
                          {SBT_END_OBJECT, 0, nullptr}};
    const int rc =
        mTable->sbtbackup(mContext.data(), 0, const_cast<char*>(words[1].c_str()), object, blockSize, maxSize, 1, 0);
    result("sbtbackup", rc);
    if (rc != 0) {
        return true;
    }
    std::ifstream input(words[2], std::ios::binary);
    if (!input) {
        return fail("cannot read " + words[2]);
    }
    std::vector<char> block(blockSize);
    while (true) {
        // The library takes whole blocks, so the rest of a short last block must be zeros and not
        // bytes of the block before. With 512-byte blocks a file of 1300 bytes makes three writes,
        // the last with 276 bytes of data and 236 zeros.
        std::fill(block.begin(), block.end(), 0);
        input.read(block.data(), static_cast<std::streamsize>(blockSize));
        // After a short read the stream has failed, so the next read yields 0 bytes and ends the
        // loop. An empty file leads to no write at all, only to the close.
        if (input.gcount() == 0) {
            break;
        }
        // A failed write does not end the loop; the remaining blocks are still offered.
        blockResult("sbtwrite2", mTable->sbtwrite2(mContext.data(), 0, block.data()));
    }
    result("sbtclose2", mTable->sbtclose2(mContext.data(), 0));
    return true;
}

bool Channel::restore(const std::vector<std::string>& words)
{
    if (words.size() != 4) {
        return fail("restore NAME FILE BLOCKSIZE");
    }
    const uint64_t blockSize = std::strtoull(words[3].c_str(), nullptr, 10);
    const int rc = mTable->sbtrestore(mContext.data(), 0, const_cast<char*>(words[1].c_str()), blockSize);
    result("sbtrestore", rc);
    if (rc != 0) {
        return true;
    }
    std::ofstream output(words[2], std::ios::binary | std::ios::trunc);
    std::vector<char> block(blockSize);
    // Only -1 ends the loop, since that is also how the library reports the end of the data. Three
    // good blocks print "sbtread2 0 x3", then "sbtread2 -1" and the sbterror line.
    while (true) {
        const int rc = mTable->sbtread2(mContext.data(), 0, block.data());
        if (rc == -1) {
            // The -1 bypasses blockResult() because its error code is needed right here, so the
            // counted reads have to be printed by hand first.
            flushRun();
            say("sbtread2 -1");
            if (reportError() != SBT_ERROR_EOF) {
                fail("end of data is not 7504");
            }
            break;
        }
        blockResult("sbtread2", rc);
        // Whole blocks are written, including the zeros that backup() added: 1300 bytes saved in
        // 512-byte blocks come back as 1536.
        output.write(block.data(), static_cast<std::streamsize>(blockSize));
    }
    result("sbtclose2", mTable->sbtclose2(mContext.data(), 0));
    return true;
}

bool Channel::info(const std::vector<std::string>& words)
{
    std::vector<char*> names = nameList(words);
    sbt_item* pItems = nullptr;
    const int rc = mTable->sbtinfo2(mContext.data(), 0, names.data(), &pItems);
    result("sbtinfo2", rc);
    if (rc != 0 || pItems == nullptr) {
        return true;
    }
    std::string line = "items";
    // Only SBT_END stops the walk, and it is tested after the type has been added, so the printed
    // line also shows the end marker.
    for (sbt_item* pItem = pItems;; ++pItem) {
        line.append(" ").append(std::to_string(pItem->type));
        switch (pItem->type) {
        case SBT_INFO_NAME:
        case SBT_INFO_LABEL:
            line.append("=").append(static_cast<char*>(pItem->value));
            break;
        case SBT_INFO_METHOD:
        case SBT_INFO_SHARE:
        case SBT_INFO_ORDER:
            line.append("=").append(std::to_string(*static_cast<uint32_t*>(pItem->value)));
            break;
        // For other types only the number is printed and the value is not touched.
        default:
            break;
        }
        if (pItem->type == SBT_END) {
            break;
        }
    }
    say(line);
    return true;
}

bool Channel::remove(const std::vector<std::string>& words)
{
    std::vector<char*> names = nameList(words);
    result("sbtremove2", mTable->sbtremove2(mContext.data(), 0, names.data()));
    return true;
}

bool Channel::end(unsigned long flags)
{
    // Must come before the context is cleared: after a -1, result() still passes it to sbterror.
    result("sbtend", mTable->sbtend(mContext.data(), flags));
    // The area goes with the session; sbterror has nothing to read any more.
    mContext.clear();
    return true;
}

// Calls the older functions by their exported names, not through the table. The library must be
// loaded first, as the pointers from symbol() are called directly. Errors come back in the record,
// so sbterror is not asked.
bool Channel::version11()
{
    using Open = int (*)(sbt_error_record*, char*, unsigned long, size_t, sbt_item*);
    using Block = int (*)(sbt_error_record*, int, char*);
    using Close = int (*)(sbt_error_record*, int, unsigned long);
    using Remove = int (*)(sbt_error_record*, char*);
    using Info = char* (*)(sbt_error_record*, char*);
    char name[] = "piece";
    char buffer[16] = {};
    // The record is taken by reference: the call that fills it stands in the same argument list,
    // and a copy might be made before that call has run.
    auto report = [this](const char* function, const std::string& value, const sbt_error_record& error) {
        say(std::string(function) + " " + value + " code " + std::to_string(error.code));
    };
    sbt_error_record error{};
    report("sbtopen", std::to_string(reinterpret_cast<Open>(symbol("sbtopen"))(&error, name, 0, 512, nullptr)), error);
    // Cleared before each call, so that a code left by the previous one is not reported again.
    error = {};
    report("sbtread", std::to_string(reinterpret_cast<Block>(symbol("sbtread"))(&error, 0, buffer)), error);
    error = {};
    report("sbtwrite", std::to_string(reinterpret_cast<Block>(symbol("sbtwrite"))(&error, 0, buffer)), error);
    error = {};
    report("sbtclose", std::to_string(reinterpret_cast<Close>(symbol("sbtclose"))(&error, 0, 0)), error);
    error = {};
    report("sbtremove", std::to_string(reinterpret_cast<Remove>(symbol("sbtremove"))(&error, name)), error);
    error = {};
    char* pInfo = reinterpret_cast<Info>(symbol("sbtinfo"))(&error, name);
    // Only whether there is a pointer is printed, as an address could differ from run to run.
    report("sbtinfo", pInfo == nullptr ? "null" : "not-null", error);
    return true;
}

// Runs the script to its end whatever fails on the way; the return values of the commands are
// ignored and mFailed alone gives the result.
bool Channel::run(std::istream& script)
{
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream stream(line);
        std::vector<std::string> words;
        std::string word;
        while (stream >> word) {
            words.push_back(word);
        }
        // The stream never yields an empty word, so a first character exists to look at.
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        const std::string& command = words[0];
        if (command == "load") {
            load(words.size() > 1 ? words[1] : std::string());
        } else if (command == "unload") {
            flushRun();
            const int rc = mHandle != nullptr ? dlclose(mHandle) : -1;
            mHandle = nullptr;
            // The table lies in the library, so it must not be used after the close; later
            // commands then report "before load".
            mTable = nullptr;
            say("dlclose " + std::to_string(rc));
        } else if (command == "sync") {
            flushRun();
            // With a single script there is no one to meet and the line does nothing. With two,
            // both need the same number of sync lines, or one channel waits forever.
            if (pMeeting != nullptr) {
                pMeeting->arrive_and_wait();
            }
        } else if (command == "v11") {
            version11();
        } else if (mTable == nullptr) {
            // Tested ahead of the commands below because they go through the table. An unknown
            // command before a load therefore gets this message too.
            fail(command + " before load");
        } else if (command == "open") {
            open();
        } else if (command == "backup") {
            backup(words);
        } else if (command == "restore") {
            restore(words);
        } else if (command == "info") {
            info(words);
        } else if (command == "remove") {
            remove(words);
        } else if (command == "command") {
            // Taken from the raw line and not from the split words, so spacing inside the text
            // survives: "command  put  a" sends "put  a". The 7 is the length of "command"; with
            // nothing behind it the text is empty.
            const size_t start = line.find_first_not_of(" \t", line.find("command") + 7);
            const std::string text = start == std::string::npos ? std::string() : line.substr(start);
            result("sbtcommand", mTable->sbtcommand(mContext.empty() ? nullptr : mContext.data(), 0,
                                                    const_cast<char*>(text.c_str())));
        } else if (command == "end") {
            end(words.size() > 1 ? std::strtoul(words[1].c_str(), nullptr, 10) : 0);
        } else {
            fail("unknown command " + command);
        }
    }
    flushRun();
    return !mFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: sbt-driver LIBRARY SCRIPT [SCRIPT]" << std::endl;
        return 2;
    }
    // Every script is opened before the first one runs, so an unreadable second script ends the
    // program with no library call made.
    std::vector<std::ifstream> scripts;
    for (int i = 2; i < argc; ++i) {
        scripts.emplace_back(argv[i]);
        if (!scripts.back()) {
            std::cerr << "cannot read " << argv[i] << std::endl;
            return 2;
        }
    }
    if (scripts.size() == 1) {
        Channel channel(argv[1], "");
        return channel.run(scripts[0]) ? 0 : 1;
    }
    // Both threads wait here once their Channel exists, so that their first commands, usually the
    // loads, overlap.
    std::latch start(2);
    std::barrier<> meeting(2);
    // Set before the threads start, so they can read it without a lock. The barrier is local to
    // main but outlives its users, because both threads are joined before the return.
    pMeeting = &meeting;
    bool ok[2] = {false, false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop changes it while the thread runs. Each
        // thread writes only its own element of ok, which is read after the joins.
        threads.emplace_back([&, i]() {
            Channel channel(argv[1], std::string("[").append(std::to_string(i + 1)).append("] "));
            start.arrive_and_wait();
            ok[i] = channel.run(scripts[i]);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return ok[0] && ok[1] ? 0 : 1;
}
