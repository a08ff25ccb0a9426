/*
 * Checks a typed collection of serializable objects as it reads and writes itself as a count
 * followed by its elements. A read first empties the collection, then appends one element after
 * another and checks the class of each. When an element is null or of another class, the read
 * raises an exception and the elements accepted before it stay in the collection.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-serializablecollection.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// Builds the text of one key in which only the file name varies, so a test can recognise an
// element by that name alone.
std::string dataKey(const std::string& file)
{
    return object("QEL_DataKey", base() + header("QEL_DataKey", 2) + text(file) + text("b") + item("int", 0));
}

TEST_F(ProtocolTest, SerializableCollectionReadsCountAndElements)
{
    QEL_SerializableCollection<QEL_DataKey> keys;
    keys.append(QEL_DataKey(u"x", u"y"));  // emptied by the read
    // The count of 2 stands bare in front of the elements, with no object wrapper or class header
    // for the collection itself.
    QEL_StringSerialization reader(cstr(item("int", 2) + dataKey("a") + dataKey("c")));
    keys.readFrom(reader);
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(ustr(keys.get(0).getFileName()), u"a");
    EXPECT_EQ(ustr(keys.get(1).getFileName()), u"c");

    QEL_StringSerialization writer;
    keys.writeTo(writer);
    EXPECT_EQ(str(writer.getString()), item("int", 2) + dataKey("a") + dataKey("c"));
}

TEST_F(ProtocolTest, SerializableCollectionStopsAtABadElement)
{
    // This is a complete and well-formed object, so the refusal can come from its class alone and
    // not from a parse error.
    const std::string serviceKey =
        object("QEL_ServiceKey", base() + header("QEL_ServiceKey", 1) + text("") + text("") + item("uint", 0));
    struct Case {
        const char* name;
        std::string second;
        bool nullElement;
    };
    const Case cases[] = {
        {"element of another class", serviceKey, false},
        {"null element", nullObject(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QEL_SerializableCollection<QEL_DataKey> keys;
        // The bad element sits in the middle of three. That shows both that the first was kept and
        // that reading did not carry on to the third.
        QEL_StringSerialization reader(cstr(item("int", 3) + dataKey("first") + c.second + dataKey("third")));
        if (c.nullElement) {
            EXPECT_THROW(keys.readFrom(reader), QEL_NullPointerException);
        } else {
            try {
                keys.readFrom(reader);
                FAIL() << "no exception";
            } catch (const QEL_IllegalParameterException& e) {
                // The exception names the class that was found as the parameter and the class that
                // was expected as its value.
                EXPECT_EQ(str(e.getParameterName()), "QEL_ServiceKey");
                EXPECT_EQ(str(e.getParameterValue()), "QEL_DataKey");
            }
        }
        // Holds for both failures: a caller that catches the exception finds a partly filled
        // collection, not an empty one or the old content.
        ASSERT_EQ(keys.size(), 1);
        EXPECT_EQ(ustr(keys.get(0).getFileName()), u"first");
    }
}

}  // namespace
