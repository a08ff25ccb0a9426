#pragma once

// Helpers of the numbered-message tests: written texts, blocks received from
// a frame, and the texts of file parts.

#include <gtest/gtest.h>

#include <string>

#include "common/messages/numbered/vorn-filepart.h"
#include "library/communication/qel-messageblock.h"
#include "tests/library/base/catalogue-test-support.h"
#include "tests/library/communication/socket-test-support.h"

namespace numtest {

using socktest::frame;
using socktest::memoryPortal;
using socktest::messageText;
using socktest::narrow;

template <class T>
std::string written(T& message)
{
    message.write();
    return narrow(message.getBlockText());
}

// A block as the dispatcher hands it over: read from a frame, positioned
// behind :message{.
inline QEL_MessageBlock received(const std::string& text)
{
    QEL_MessageBlock block(QEL_WString(u"message"));
    block.readAtLeast(memoryPortal(frame(text)));
    return block;
}

inline VORN_FilePart makePart(int32_t position, const char16_t* fileName, const char16_t* description)
{
    VORN_FilePart part;
    part.setPosition(position);
    part.setFileName(fileName);
    part.setDescription(description);
    return part;
}

inline std::string partText(int position, const std::string& fileName, const std::string& description)
{
    return ":part{:int{" + std::to_string(position) + "}:int{0}:text{" + fileName + "}:tend{}:text{" + description +
           "}:tend{}:text{}:tend{}:double{0.0}}";
}

inline std::string listText(int count, const std::string& parts)
{
    return ":list{:parts{:int{" + std::to_string(count) + "}}" + parts + "}";
}

inline std::string textItem(const std::string& value)
{
    return ":text{" + value + "}:tend{}";
}

inline std::string intItem(int value)
{
    return ":int{" + std::to_string(value) + "}";
}

// Errors carry catalogue texts: the catalogue is opened as a program does.
class NumberedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

}  // namespace numtest
