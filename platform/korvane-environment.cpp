// Environment, identity and console input over the C library and /proc.
#include "platform/korvane-environment.h"

#include "platform/korvane-environmentlock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace korvane::platform {

bool getVariable(const char* name, std::string& value)
{
    EnvironmentLock lock;
    const char* found = std::getenv(name);
    if (found == nullptr) {
        value.clear();
        return false;
    }
    value = found;
    return true;
}

int setVariable(const char* name, const char* value)
{
    EnvironmentLock lock;
    if (::setenv(name, value, 1) != 0) {
        return errno;
    }
    return 0;
}

int unsetVariable(const char* name)
{
    EnvironmentLock lock;
    if (::unsetenv(name) != 0) {
        return errno;
    }
    return 0;
}

std::vector<std::string> environmentEntries()
{
    std::vector<std::string> entries;
    EnvironmentLock lock;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

bool hostName(std::string& name)
{
    long limit = sysconf(_SC_HOST_NAME_MAX);
    std::string buffer(limit > 0 ? static_cast<size_t>(limit) + 1 : 256, '\0');
    if (gethostname(buffer.data(), buffer.size()) != 0) {
        return false;
    }
    buffer[buffer.size() - 1] = '\0';
    name = buffer.c_str();
    return true;
}

namespace {

bool lookUpUserName(uid_t uid, std::string& name)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(hint > 0 ? static_cast<size_t>(hint) : 1024, '\0');
    for (;;) {
        struct passwd entry {};
        struct passwd* result = nullptr;
        int error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || result == nullptr || result->pw_name == nullptr) {
            return false;
        }
        name = result->pw_name;
        return true;
    }
}

// Names found, by the effective user id they were found for. A backup asks
// for its owner's name several times a stream, and each lookup reads the
// password database again; the daemon changes its effective user for some
// work, so a name stays bound to the id it belongs to. A name not found is
// looked for again at the next call.
struct UserNames {
    std::mutex lock;
    std::map<uid_t, std::string> byId;  // guarded by lock
};

// Never destroyed: a thread may still ask while the process exits.
UserNames& userNames()
{
    static UserNames* names = new UserNames;
    return *names;
}

}  // namespace

bool effectiveUserName(std::string& name)
{
    const uid_t uid = geteuid();
    UserNames& names = userNames();
    {
        std::lock_guard<std::mutex> hold(names.lock);
        auto found = names.byId.find(uid);
        if (found != names.byId.end()) {
            name = found->second;
            return true;
        }
    }
    // The database is read outside the lock: a lookup may wait on a remote
    // directory service.
    std::string read;
    if (!lookUpUserName(uid, read)) {
        return false;
    }
    std::lock_guard<std::mutex> hold(names.lock);
    name = names.byId.emplace(uid, std::move(read)).first->second;
    return true;
}

int executablePath(std::string& path)
{
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t got = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (got < 0) {
            return errno;
        }
        if (static_cast<size_t>(got) < buffer.size()) {
            path.assign(buffer.data(), static_cast<size_t>(got));
            return 0;
        }
        if (buffer.size() >= (1u << 20)) {
            return ENAMETOOLONG;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool isExecutableFile(const char* path)
{
    struct stat status {};
    return path != nullptr && stat(path, &status) == 0 && S_ISREG(status.st_mode) && access(path, X_OK) == 0;
}

}  // namespace korvane::platform
