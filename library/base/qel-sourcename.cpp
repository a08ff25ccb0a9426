#include "library/base/qel-sourcename.h"

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// Interned bare names. A set of strings keeps each element's storage in place
// for the life of the set, so the c_str() handed out stays valid. The set is
// never destroyed: exceptions may be built during static destruction.
struct NameTable {
    std::mutex mutex;  // guards names
    std::unordered_set<std::string> names;
};

NameTable& table()
{
    static NameTable* instance = new NameTable;
    return *instance;
}

}  // namespace

const char* QEL_sourceName(const char* path)
{
    if (path == nullptr) {
        return "";
    }
    std::string_view name(path);
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    NameTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.names.emplace(name).first->c_str();
}
