#pragma once

// Helpers of the container tests: the catalogue opened once, checks that an
// operation is refused with the exception kind, message number and source
// name it must carry, a hash that lets a test choose which keys share a
// bucket, and lists built from plain strings.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/base/catalogue-test-support.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-list.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-outofmemoryexception.h"

namespace ctrtest {

// Errors carry catalogue messages, so the catalogue is opened first, as every
// program does.
class OpenCatalogue : public ::testing::Environment {
public:
    void SetUp() override { cattest::openCatalogue(); }
};

enum class Kind { None, IllegalAccess, IllegalState, NullPointer, OutOfMemory };

inline Kind kindOf(const QEL_Exception& e)
{
    if (dynamic_cast<const QEL_IllegalAccessException*>(&e) != nullptr)
        return Kind::IllegalAccess;
    if (dynamic_cast<const QEL_IllegalStateException*>(&e) != nullptr)
        return Kind::IllegalState;
    if (dynamic_cast<const QEL_NullPointerException*>(&e) != nullptr)
        return Kind::NullPointer;
    if (dynamic_cast<const QEL_OutOfMemoryException*>(&e) != nullptr)
        return Kind::OutOfMemory;
    return Kind::None;
}

inline int32_t numberOf(Kind kind)
{
    switch (kind) {
    case Kind::IllegalAccess:
        return 9201;
    case Kind::IllegalState:
        return 9202;
    case Kind::NullPointer:
        return 9203;
    case Kind::OutOfMemory:
        return 9213;
    case Kind::None:
        break;
    }
    return -1;
}

// The action must raise the kind with its message number, and the message
// must name the source (for example "qel-listbase"). Kind::None means the
// action must not raise at all.
inline void expectRaise(const std::function<void()>& action, Kind kind, const std::string& source = "")
{
    try {
        action();
    } catch (const QEL_Exception& e) {
        const QEL_MsgString message = e.getMessage();
        const std::string text = cattest::text(message);
        EXPECT_EQ(kindOf(e), kind) << text;
        EXPECT_EQ(message.getNumber(), numberOf(kind)) << text;
        if (!source.empty()) {
            EXPECT_NE(text.find(source), std::string::npos) << "expected " << source << " in: " << text;
        }
        return;
    }
    EXPECT_EQ(kind, Kind::None) << "nothing was raised";
}

inline std::string str(const QEL_CString& s)
{
    return std::string(s.data(), s.length());
}

// Puts each key in the bucket of its first letter ("a" 0, "b" 1, ...), so the
// tests choose which keys share a bucket.
struct LetterHash {
    static uint32_t hash(const QEL_CString& key) { return key.length() == 0 ? 0u : uint32_t(key[0] - 'a'); }
};

inline QEL_List<QEL_CString> makeList(const std::vector<std::string>& values)
{
    QEL_List<QEL_CString> list;
    for (const std::string& v : values) {
        list.append(QEL_CString(v.c_str()));
    }
    return list;
}

}  // namespace ctrtest
