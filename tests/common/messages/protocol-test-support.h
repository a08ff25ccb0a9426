#pragma once

// Helpers shared by the tests of the protocol messages: the class registry
// filled as a program fills it, round trips through the text form, and the
// printed forms that must never show a secret.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/library/communication/serialization-test-support.h"

namespace prototest {

using sertest::cstr;
using sertest::str;
using sertest::ustr;

// Registers a prototype of every protocol class the tests receive.
void registerProtocolClasses();

// The object written as a nested object (class name and frame) into a string
// serialisation and read back through the class registry.
template <class T>
std::unique_ptr<T> roundTrip(const QEL_Serializable& object)
{
    QEL_StringSerialization writer;
    writer.writeObject(&object);
    QEL_StringSerialization reader(writer.getString());
    std::unique_ptr<QEL_Serializable> read(reader.readObject());
    EXPECT_NE(read, nullptr);
    T* pCast = dynamic_cast<T*>(read.get());
    EXPECT_NE(pCast, nullptr) << "read back as another class";
    if (pCast == nullptr) {
        return nullptr;
    }
    read.release();
    return std::unique_ptr<T>(pCast);
}

// Reads one object from a text that holds a nested object.
inline std::unique_ptr<QEL_Serializable> readText(const std::string& text)
{
    QEL_StringSerialization reader(cstr(text));
    return std::unique_ptr<QEL_Serializable>(reader.readObject());
}

// The clear text of the object's headers and fields (what equality uses).
inline std::string clearText(const QEL_Serializable& object)
{
    QEL_StringSerialization writer;
    object.writeObject(writer);
    return str(writer.getString());
}

// Every form in which an object reaches a log or a trace.
inline std::string printedForms(const QEL_Serializable& object)
{
    std::ostringstream stream;
    stream << object;
    return stream.str() + "\n--\n" + str(object.toString());
}

// Tagged-text pieces, so that golden texts read like the field tables.
inline std::string header(const std::string& name, int version)
{
    return "\nversion=" + std::to_string(name.size()) + "," + name + "," + std::to_string(version);
}
inline std::string base()
{
    return header("QEL_Serializable", 1);
}
inline std::string item(const std::string& tag, long long value)
{
    return "\n" + tag + "=" + std::to_string(value);
}
inline std::string text(const std::string& value)
{
    return "\nstring=" + std::to_string(value.size()) + "," + value;
}
inline std::string object(const std::string& className, const std::string& fields)
{
    return "\n(" + text(className) + fields + "\n)";
}
inline std::string nullObject()
{
    return "\n(" + text("-") + "\n)";
}

// One built object against its golden text: the object writes exactly that
// text, the text reads back as an equal object, and the object survives a
// round trip and a clone equal and with the same hash.
inline void expectWireForm(const QEL_Serializable& built, const std::string& golden)
{
    SCOPED_TRACE(str(built.getClassName().toAscii()));
    EXPECT_EQ(object(str(built.getClassName().toAscii()), clearText(built)), golden);

    const std::unique_ptr<QEL_Serializable> fromGolden = readText(golden);
    ASSERT_NE(fromGolden, nullptr);
    EXPECT_EQ(ustr(fromGolden->getClassName()), ustr(built.getClassName()));
    EXPECT_TRUE(fromGolden->equals(built));
    EXPECT_TRUE(built.equals(*fromGolden));
    EXPECT_EQ(fromGolden->hashCode(), built.hashCode());

    const std::unique_ptr<QEL_Serializable> copy = roundTrip<QEL_Serializable>(built);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->equals(built));
    EXPECT_FALSE(copy->notEquals(built));
    EXPECT_EQ(copy->hashCode(), built.hashCode());
    EXPECT_EQ(clearText(*copy), clearText(built));

    const std::unique_ptr<QEL_Serializable> cloned(built.clone());
    EXPECT_TRUE(cloned->equals(built));
    EXPECT_EQ(cloned->hashCode(), built.hashCode());
}

// No printed form of the object shows the secret; the clear text, which
// peers and equality need, still holds it.
inline void expectSecretHidden(const QEL_Serializable& object, const std::string& secret)
{
    SCOPED_TRACE(str(object.getClassName().toAscii()));
    const std::string printed = printedForms(object);
    EXPECT_EQ(printed.find(secret), std::string::npos) << printed;
    EXPECT_NE(printed.find("***"), std::string::npos) << printed;
    EXPECT_NE(clearText(object).find(secret), std::string::npos);
}

class ProtocolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cattest::openCatalogue();
        registerProtocolClasses();
    }
};

}  // namespace prototest
