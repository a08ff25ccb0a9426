#pragma once

// Sets environment variables for one test and empties them again when it
// goes (an empty variable counts as unset).

#include <string>
#include <vector>

#include "library/base/qel-system.h"

namespace dmtest {

class Environment {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment()
    {
        for (const std::string& name : mNames) {
            QEL_System::setenv(name.c_str(), "");
        }
    }
    void set(const std::string& name, const std::string& value)
    {
        QEL_System::setenv(name.c_str(), value.c_str());
        mNames.push_back(name);
    }

private:
    std::vector<std::string> mNames;
};

}  // namespace dmtest
