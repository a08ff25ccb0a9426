#pragma once

// Sets (or, with null, unsets) an environment variable for a scope and puts
// back exactly what was there before: a variable that was unset is unset
// again, not left empty, since an empty TMPDIR is not the same as none.

#include <cstdlib>
#include <optional>
#include <string>

namespace envtest {

class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : mName(name)
    {
        if (const char* old = ::getenv(name))
            mOld = old;
        set(value);
    }
    ~ScopedVariable() { set(mOld ? mOld->c_str() : nullptr); }
    void set(const char* value)
    {
        if (value != nullptr)
            ::setenv(mName.c_str(), value, 1);
        else
            ::unsetenv(mName.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string mName;
    std::optional<std::string> mOld;
};

}  // namespace envtest
