/*
 * Runs one table of exception kinds through a common set of tests, then checks the behaviour
 * particular to single classes. Each table row holds a factory and the expected results; the
 * parameterised tests build objects from it and send them through reading, raising, cloning,
 * assignment and serialisation, with expectMessage as the shared check. The later tests cover
 * stack traces, file and errno messages, moved reasons, versioned fields, checked casts, deferred
 * formatting and tracing. The shared fixture must first open the message catalogue and register
 * the classes that are created by name, because formatting and reading back rely on both.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-binarynotfoundexception.h"
#include "library/base/qel-cmdlineexception.h"
#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-incompatibleversionexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-msgcatexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-overflowexception.h"
#include "library/base/qel-queueclosedexception.h"
#include "library/base/qel-resourcenotavailableexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-timeoutexception.h"
#include "library/base/qel-unknownexception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/library/base/catalogue-test-support.h"
#include "tests/library/thread/trace-test-support.h"

namespace {

using cattest::text;

// Gives the source name to pass when a test builds the QEL_MsgString itself, instead of handing
// __FILE__ to an exception constructor.
const char* here()
{
    return QEL_sourceName(__FILE__);
}

// Copies by length, so the result does not depend on a terminator and a zero byte inside the text
// would survive.
std::string str(const QEL_CString& s)
{
    return std::string(s.data(), s.length());
}

// Keeps the 16-bit units as they are, so comparisons through it are exact and involve no character
// conversion.
std::u16string ustr(const QEL_WString& s)
{
    return std::u16string(s.data(), s.length());
}

class ExceptionTest : public ::testing::Test {
protected:
    // GoogleTest calls this once per test suite. The parameterised fixtures inherit it, so in a
    // full run the catalogue is opened and the classes are registered again for each of those
    // suites.
    static void SetUpTestSuite()
    {
        cattest::openCatalogue();
        // A reader creates exceptions by class name.
        QEL_Serializable::registerClass(new QEL_Exception(0));
        // Timeout needs an entry of its own because it reports its own class name. The other kinds
        // in the table report QEL_Exception and are created through the base entry.
        QEL_Serializable::registerClass(new QEL_TimeoutException(__FILE__, __LINE__));
    }
};

// Gives a row of the table a run-time check for a static type. A class derived from T also passes,
// so this shows "at least a T", not an exact match.
template <class T>
bool isA(const QEL_Exception& e)
{
    return dynamic_cast<const T*>(&e) != nullptr;
}

// One kind of the family, made as its throw sites make it.
struct KindCase {
    // Becomes part of the test name, so it must be unique in the table and consist of letters,
    // digits and underscores.
    const char* name;
    // Returns a new object that the caller owns; the tests wrap it in a unique_ptr at once.
    std::function<QEL_Exception*()> make;
    // Tells the real class apart where className cannot, since most kinds report the base's name.
    std::function<bool(const QEL_Exception&)> isKind;
    // May be -1 although the text is a formatted message: the FileIO row expects -1 while its text
    // starts with VQM4008E.
    int32_t number;                    // of getMessage
    // An empty identifier matches any text, because a comparison over zero characters succeeds;
    // such a row relies on its number and inserts.
    std::string identifier;            // at the start of the message text
    std::vector<std::string> inserts;  // found in the message text
    // The name that getClassName reports, and so the class a reader would create for this kind.
    const char16_t* className;
};

// The rows are collected when the tests are registered, before the fixture has opened the
// catalogue. The factories are therefore lambdas, which put off formatting until a test runs. A
// message passed in keeps its own number: TimeoutAtPosition expects 9216, but TimeoutFromMessage
// keeps 9202 from the message it was given.
std::vector<KindCase> kindCases()
{
    // Must agree with the literal 123 that the factories pass as the line number.
    const std::string line = "123";
    return {
        {"IllegalAccess",
         [] {
             try {
                 raiseIllegalAccess(__FILE__, 123);
             } catch (const QEL_IllegalAccessException& e) {
                 // The caught object ends with the handler, so a clone is what leaves the factory.
                 return e.clone();
             }
             // Reached if the helper returns without throwing; the null then fails the check in
             // CarriesItsMessage. The cast gives both return statements the same type, which the
             // deduction of the lambda's return type requires.
             return static_cast<QEL_IllegalAccessException*>(nullptr);
         },
         isA<QEL_IllegalAccessException>,
         9201,
         "VQM9201E",
         {"qel-exception-test", line},
         u"QEL_Exception"},
        {"OutOfMemory",
         [] {
             try {
                 raiseOutOfMemory(__FILE__, 123);
             } catch (const QEL_OutOfMemoryException& e) {
                 return e.clone();
             }
             // As in the IllegalAccess row, the typed null stands for a helper that did not throw.
             return static_cast<QEL_OutOfMemoryException*>(nullptr);
         },
         isA<QEL_OutOfMemoryException>,
         9213,
         "VQM9213E",
         {"qel-exception-test", line},
         u"QEL_Exception"},
        {"NullPointer",
         [] { return new QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", here(), 123)); },
         isA<QEL_NullPointerException>,
         9203,
         "VQM9203E",
         {"qel-exception-test", line},
         u"QEL_Exception"},
        {"IllegalState",
         [] { return new QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", here(), 123)); },
         isA<QEL_IllegalStateException>,
         9202,
         "VQM9202E",
         {"qel-exception-test", line},
         u"QEL_Exception"},
        {"IllegalStateWithCondition",
         [] { return new QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", here(), 123, "pBody == mpBody")); },
         isA<QEL_IllegalStateException>,
         9211,
         "VQM9211E",
         {"pBody == mpBody"},
         u"QEL_Exception"},
        {"ResourceNotAvailable",
         [] { return new QEL_ResourceNotAvailableException(QEL_MsgString(9203, "VQM9203E", here(), 123)); },
         isA<QEL_ResourceNotAvailableException>,
         9203,
         "VQM9203E",
         {"qel-exception-test", line},
         u"QEL_Exception"},
        {"Overflow",
         [] { return new QEL_OverflowException(QEL_MsgString(9207, "VQM9207E", here(), 123)); },
         isA<QEL_OverflowException>,
         9207,
         "VQM9207E",
         {"qel-exception-test", line},
         u"QEL_Exception"},
        {"Unknown",
         [] { return new QEL_UnknownException(QEL_MsgString(9204, "VQM9204E", here(), 123, "(...)")); },
         isA<QEL_UnknownException>,
         9204,
         "VQM9204E",
         {"(...)"},
         u"QEL_Exception"},
        {"IncompatibleVersion",
         [] { return new QEL_IncompatibleVersionException(QEL_MsgString(9008, "VQM9008E", "1.2.3.4", "zarnapi")); },
         isA<QEL_IncompatibleVersionException>,
         9008,
         "VQM9008E",
         {"1.2.3.4", "zarnapi"},
         u"QEL_Exception"},
        {"MsgCat",
         [] {
             // The text is given directly, not through a message identifier, so the row expects
             // the whole sentence as its start and 0 as its number.
             return new QEL_MsgCatException(
                 QEL_MsgString(0, QEL_WString("missed to call QEL_NlsWrapper_init"), nullptr));
         },
         isA<QEL_MsgCatException>,
         0,
         "missed to call QEL_NlsWrapper_init",
         {},
         u"QEL_Exception"},
        {"BinaryNotFound",
         [] {
             // The row names no identifier to look for; the number 6568 and the two inserts,
             // program and search path, carry the check.
             return new QEL_BinaryNotFoundException(
                 QEL_MsgString(6568, "BINARY_NOT_FOUND", "sqlplus", "/usr/bin:/bin"));
         },
         isA<QEL_BinaryNotFoundException>,
         6568,
         "",
         {"sqlplus", "/usr/bin:/bin"},
         u"QEL_Exception"},
        {"IllegalParameter",
         [] { return new QEL_IllegalParameterException("mode", "7", __FILE__, 123); },
         isA<QEL_IllegalParameterException>,
         9206,
         "VQM9206E",
         {"mode", "7", "qel-exception-test", line},
         u"QEL_Exception"},
        {"Errno",
         [] { return new QEL_ErrnoException(ENOENT, __FILE__, 123); },
         isA<QEL_ErrnoException>,
         9208,
         "VQM9208E",
         {std::strerror(ENOENT), "qel-exception-test", line},
         u"QEL_Exception"},
        {"FileIO",
         [] { return new QEL_FileIOException(QEL_CString("/tmp/f.dat"), EACCES, QEL_FileIOException::OPEN); },
         isA<QEL_FileIOException>,
         -1,
         "VQM4008E",
         {"/tmp/f.dat", std::strerror(EACCES)},
         u"QEL_Exception"},
        {"Instantiation",
         [] {
             // The class name goes in twice, once as an insert for the message text and once as a
             // separate argument of the exception.
             return new QEL_InstantiationException(QEL_MsgString(9205, "VQM9205E", u"QEL_Gone", here(), 123),
                                                   QEL_WString(u"QEL_Gone"));
         },
         isA<QEL_InstantiationException>,
         9205,
         "VQM9205E",
         {"QEL_Gone", line},
         u"QEL_Exception"},
        {"TimeoutAtPosition",
         [] { return new QEL_TimeoutException(__FILE__, 123); },
         isA<QEL_TimeoutException>,
         9216,
         "VQM9216E",
         {"qel-exception-test", line},
         u"QEL_TimeoutException"},
        {"TimeoutFromMessage",
         [] { return new QEL_TimeoutException(QEL_MsgString(9202, "VQM9202E", here(), 123)); },
         isA<QEL_TimeoutException>,
         9202,
         "VQM9202E",
         {line},
         u"QEL_TimeoutException"},
        {"Interrupted",
         [] { return new QEL_InterruptedException(__FILE__, 123); },
         isA<QEL_InterruptedException>,
         9217,
         "VQM9217E",
         {"qel-exception-test", line},
         u"QEL_Exception"},
        {"QueueClosed",
         [] { return new QEL_QueueClosedException(nullptr, __FILE__, 123); },
         isA<QEL_QueueClosedException>,
         9218,
         "VQM9218E",
         {"qel-exception-test", line},
         u"QEL_Exception"},
        {"Cmdline",
         [] {
             // The last argument, 6572, is not the number the message reports: the row expects
             // 9199 and the VQM9199E text.
             return new QEL_CmdlineException(QEL_CString("ls /x"), 2, QEL_CString("no such"), QEL_CString("listing"),
                                             6572);
         },
         isA<QEL_CmdlineException>,
         9199,
         "VQM9199E",
         {"ls /x", "no such", "listing"},
         u"QEL_Exception"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KindCase. Without it a failure would print the raw bytes of the row.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExceptionKinds : public ExceptionTest, public ::testing::WithParamInterface<KindCase> {};

// Called on the original and again after raise, clone and a refused assignment, to show that
// number and text survived each of them.
void expectMessage(const KindCase& c, const QEL_Exception& e)
{
    const QEL_MsgString message = e.getMessage();
    const std::string t = text(message);
    EXPECT_EQ(message.getNumber(), c.number) << t;
    // The identifier must be at the very start of the text, while the inserts may be anywhere in
    // it.
    EXPECT_EQ(t.compare(0, c.identifier.size(), c.identifier), 0) << t;
    for (const std::string& insert : c.inserts) {
        EXPECT_NE(t.find(insert), std::string::npos) << insert << " in " << t;
    }
    // With the stack trace flag off, getMessage must equal the stored text, so a row made with the
    // flag on would fail here. An exception that stores no text is left out, since getMessage is
    // then the only source of its text.
    if (!e.getMsgString().isEmpty()) {
        EXPECT_EQ(t, text(e.getMsgString())) << "no stack trace without the flag";
    }
}

TEST_P(ExceptionKinds, CarriesItsMessage)
{
    const KindCase& c = GetParam();
    std::unique_ptr<QEL_Exception> e(c.make());
    // An assertion that ends the test, because the lines after it dereference the pointer.
    ASSERT_NE(e, nullptr);
    expectMessage(c, *e);
    EXPECT_EQ(ustr(e->getClassName()), c.className);
    // The instance check follows the inheritance chain by name: the base and its own base match
    // for each kind, while an unrelated class name is refused.
    EXPECT_TRUE(e->isInstanceOf(QEL_WString(u"QEL_Exception")));
    EXPECT_TRUE(e->isInstanceOf(QEL_WString(u"QEL_Serializable")));
    EXPECT_FALSE(e->isInstanceOf(QEL_WString(u"QEL_Version")));
}

TEST_P(ExceptionKinds, RaiseThrowsItsOwnClass)
{
    const KindCase& c = GetParam();
    std::unique_ptr<QEL_Exception> e(c.make());
    try {
        // Called through a base pointer. If a class did not throw its own type here, the thrown
        // object would be cut down to the base and isKind would fail.
        e->raise();
        FAIL() << "raise returned";
    } catch (const QEL_Exception& caught) {
        EXPECT_TRUE(c.isKind(caught));
        expectMessage(c, caught);
    }
}

TEST_P(ExceptionKinds, CloneIsAnIndependentCopyOfItsClass)
{
    const KindCase& c = GetParam();
    std::unique_ptr<QEL_Exception> e(c.make());
    std::unique_ptr<QEL_Exception> copy(e->clone());
    EXPECT_TRUE(c.isKind(*copy));
    // The original is destroyed before the copy is read, so a copy that still leaned on its
    // source's storage could not pass reliably.
    e.reset();
    expectMessage(c, *copy);
}

TEST_P(ExceptionKinds, AssignmentRaisesIllegalAccessButSelfAssignmentDoesNothing)
{
    const KindCase& c = GetParam();
    std::unique_ptr<QEL_Exception> a(c.make());
    std::unique_ptr<QEL_Exception> b(c.make());
    // The base reference makes both assignments go through the operator that QEL_Exception
    // declares, whatever the real class is.
    QEL_Exception& base = *a;
    // Both sides are the same object under two names, the one case in which assignment is
    // accepted.
    EXPECT_NO_THROW(base = *a);
    try {
        base = *b;
        FAIL() << "assignment did not raise";
    } catch (const QEL_IllegalAccessException& e) {
        // 9201 is the same message that the IllegalAccess row expects from raiseIllegalAccess.
        EXPECT_EQ(e.getMsgString().getNumber(), 9201);
    }
    // The refused assignment must leave its target as it was.
    expectMessage(c, *a);
}

TEST_P(ExceptionKinds, TravelsAsTextAndFlag)
{
    const KindCase& c = GetParam();
    std::unique_ptr<QEL_Exception> e(c.make());
    // Plants a recognisable trace, so that the check at the end can tell whether it travelled with
    // the object.
    e->setStackTrace(QEL_WString(u"stack"));
    QEL_StringSerialization writer;
    e->writeObject(writer);

    // A fresh object of the class reads back the text and the flag; number,
    // context and stack trace do not travel.
    std::unique_ptr<QEL_Exception> back(
        QEL_Exception::checkedCast(QEL_Serializable::createByClassName(e->getClassName())));
    // Its class name leads to a plain QEL_Exception, so the object just created is replaced before
    // reading starts.
    if (isA<QEL_CmdlineException>(*e)) {
        // It travels under the base's name but writes fields of its own, so
        // only an object of its class reads it whole.
        back.reset(new QEL_CmdlineException(QEL_MsgString(-1, QEL_WString(), nullptr)));
    }
    QEL_StringSerialization reader(writer.getString());
    back->readObject(reader);
    EXPECT_EQ(ustr(back->getMsgString()), ustr(e->getMsgString()));
    // The number was not written, so the object that was read reports the unset value -1 even when
    // the original had, say, 9202.
    EXPECT_EQ(back->getMsgString().getNumber(), -1);
    EXPECT_EQ(back->getAppendStackTrace(), e->getAppendStackTrace());
    // Looks for the planted word instead of expecting an empty trace, because the new object may
    // have captured a trace of its own.
    EXPECT_EQ(ustr(back->getStackTrace()).find(u"stack"), std::u16string::npos);
    EXPECT_EQ(ustr(back->getClassName()), c.className);
}

INSTANTIATE_TEST_SUITE_P(Family, ExceptionKinds, ::testing::ValuesIn(kindCases()),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(ExceptionTest, BaseWritesHeaderTextAndFlagOnly)
{
    QEL_Exception e(QEL_MsgString(-1, QEL_WString(u"boom"), nullptr), 1);
    // The number before a name or text is its length: QEL_Exception has 13 characters and boom has
    // 4. The closing int=1 is the stack trace flag; the message number -1 does not appear.
    EXPECT_EQ(str(e.toString()), "\nversion=16,QEL_Serializable,1\nversion=13,QEL_Exception,1\nstring=4,boom\nint=1");

    // The derived class puts its own header after the base's fields and adds no field. The flag
    // was not given, so it is written as 0.
    QEL_TimeoutException t(QEL_MsgString(-1, QEL_WString(u"late"), nullptr));
    EXPECT_EQ(str(t.toString()),
              "\nversion=16,QEL_Serializable,1\nversion=13,QEL_Exception,1\nstring=4,late\nint=0"
              "\nversion=20,QEL_TimeoutException,1");
}

TEST_F(ExceptionTest, IllegalStateWritesWhatTheBaseWrites)
{
    const QEL_MsgString message(9202, "VQM9202E", here(), 7);
    QEL_IllegalStateException state(message);
    QEL_Exception base(message);
    // Nothing in the written form names the derived class, so a reader gets back a QEL_Exception
    // and cannot recover the kind.
    EXPECT_EQ(str(state.toString()), str(base.toString()));
    EXPECT_TRUE(state.equals(base));
}

TEST_F(ExceptionTest, FramedExceptionReadsBackThroughTheRegistry)
{
    QEL_IllegalStateException state(QEL_MsgString(9202, "VQM9202E", here(), 7), 1);
    QEL_StringSerialization writer;
    // Here the writer is handed the object, so the reader can create the instance itself. Calling
    // writeObject on the exception, as the table tests do, leaves it to the caller to supply an
    // object to read into.
    writer.writeObject(&state);
    QEL_StringSerialization reader(writer.getString());
    std::unique_ptr<QEL_Serializable> read(reader.readObject());
    // Points into the object that the unique_ptr owns, so it must not be deleted or used after
    // that object is gone.
    QEL_Exception* back = QEL_Exception::checkedCast(read.get());
    EXPECT_EQ(ustr(back->getMsgString()), ustr(state.getMsgString()));
    EXPECT_EQ(back->getAppendStackTrace(), 1);
}

TEST_F(ExceptionTest, StackTraceIsAppendedOnlyWithTheFlag)
{
    // Must be in scope while the exceptions are built, because the test expects this source's name
    // in the traces they carry.
    QEL_StackTraceMark mark(__FILE__, 42, 0x400);
    for (int32_t flag : {0, 1}) {
        QEL_Exception e(QEL_MsgString(9202, "VQM9202E", here(), 9), flag);
        const std::string message = text(e.getMessage());
        const std::string plain = text(e.getMsgString());
        const std::string stack = text(e.getStackTrace());
        EXPECT_NE(stack.find("qel-exception-test"), std::string::npos) << stack;
        if (flag == 1) {
            // The trace follows the text after a single newline. The flag decides this for
            // getMessage alone; getStackTrace returns the trace in both rounds.
            EXPECT_EQ(message, plain + "\n" + stack);
        } else {
            EXPECT_EQ(message, plain);
        }
    }
}

TEST_F(ExceptionTest, DefaultConstructedKindsWaitForTheirText)
{
    const std::vector<std::function<QEL_Exception*()>> makers = {
        [] { return new QEL_IllegalAccessException; },        [] { return new QEL_NullPointerException; },
        [] { return new QEL_IllegalStateException; },         [] { return new QEL_OutOfMemoryException; },
        [] { return new QEL_ResourceNotAvailableException; },
    };
    for (const auto& make : makers) {
        std::unique_ptr<QEL_Exception> e(make());
        EXPECT_TRUE(e->getMsgString().isEmpty());
        EXPECT_EQ(e->getMsgString().getNumber(), -1);
        // Without arguments the flag starts as 1, unlike the kinds in the table, which are made
        // from a message or position and show no trace.
        EXPECT_EQ(e->getAppendStackTrace(), 1);
        e->setText(QEL_WString(u"later"));
        // Because the flag is on, the new text is followed by a newline and the trace even though
        // it was set after construction.
        EXPECT_EQ(text(e->getMessage()), "later\n" + text(e->getStackTrace()));
    }
}

TEST_F(ExceptionTest, SourcePositionFormIsVqm9200)
{
    QEL_Exception e(__FILE__, 55);
    // The base supplies a general message with number 9200 when it is given a position and no
    // message.
    EXPECT_EQ(e.getMsgString().getNumber(), 9200);
    EXPECT_NE(text(e.getMessage()).find("qel-exception-test"), std::string::npos);
    EXPECT_EQ(e.getMsgString().getContext(), nullptr);
}

TEST_F(ExceptionTest, SetStackTraceKeepsLowBytes)
{
    QEL_Exception e(0);
    // Each character is reduced to its low byte: U+0142 ends in 0x42, which is B, so the middle
    // letter changes while a and b stay.
    e.setStackTrace(QEL_WString(u"a\u0142b"));
    EXPECT_EQ(ustr(e.getStackTrace()), u"aBb");
}

struct FileKindCase {
    // 1 to 6 select a message; 0 and 7 lie just outside that range and give no text.
    int32_t kind;
    const char* identifier;  // "" for no text
    // Whether the text must contain the system's description of the error; kind 5 is the one that
    // has a message without it.
    bool withError;
};

void PrintTo(const FileKindCase& c, std::ostream* os)
{
    *os << "kind " << c.kind;
}

class FileIOKinds : public ExceptionTest, public ::testing::WithParamInterface<FileKindCase> {};

TEST_P(FileIOKinds, KindChoosesTheMessageAndNumberStaysUnset)
{
    const FileKindCase& c = GetParam();
    const QEL_ErrnoException error(ENOSPC, __FILE__, 1);
    // Built by a lambda that is called at once, since an initializer list would have to copy the
    // unique_ptr elements and they can only be moved.
    const std::vector<std::unique_ptr<QEL_FileIOException>> forms = [&] {
        std::vector<std::unique_ptr<QEL_FileIOException>> v;
        v.emplace_back(new QEL_FileIOException(QEL_CString("data.bin"), ENOSPC, c.kind));
        // Takes the error from an exception instead of a plain code; both forms must meet the same
        // expectations.
        v.emplace_back(new QEL_FileIOException(QEL_CString("data.bin"), error, c.kind));
        return v;
    }();
    for (const auto& e : forms) {
        const std::string t = text(e->getMessage());
        EXPECT_EQ(e->getMsgString().getNumber(), -1);
        EXPECT_EQ(t.compare(0, std::strlen(c.identifier), c.identifier), 0) << t;
        // The prefix check above passes for any text when the identifier is empty, so the text
        // itself has to be compared. The rest is skipped because there is no file name or error to
        // find.
        if (*c.identifier == '\0') {
            EXPECT_EQ(t, "");
            continue;
        }
        EXPECT_NE(t.find("data.bin"), std::string::npos) << t;
        // Comparing two truth values covers both directions: the error text must be there when
        // expected and absent when not.
        EXPECT_EQ(t.find(std::strerror(ENOSPC)) != std::string::npos, c.withError) << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileIOKinds,
                         ::testing::Values(FileKindCase{1, "VQM4001E", true}, FileKindCase{2, "VQM4008E", true},
                                           FileKindCase{3, "VQM4002E", true}, FileKindCase{4, "VQM4007E", true},
                                           FileKindCase{5, "VQM4009E", false}, FileKindCase{6, "VQM4014E", true},
                                           FileKindCase{0, "", false}, FileKindCase{7, "", false}));

TEST_F(ExceptionTest, FileIOMessageFormIgnoresTheKind)
{
    // Kind 5 would select VQM4009E, but the message given wins. Its text is kept while its number
    // 9202 is dropped, so the exception still reports -1.
    QEL_FileIOException e(QEL_CString("x"), QEL_MsgString(9202, "VQM9202E", here(), 3), 5);
    EXPECT_EQ(e.getMsgString().getNumber(), -1);
    EXPECT_EQ(text(e.getMessage()).compare(0, 8, "VQM9202E"), 0);
}

TEST_F(ExceptionTest, ErrnoSecondCodeGivesVqm9219Text)
{
    // The fourth argument is a second error code. The Errno row leaves it out; here it must show
    // up in the error text.
    QEL_ErrnoException e(ENOENT, __FILE__, 5, 10054);
    const std::string errorText = str(e.getErrorText());
    EXPECT_EQ(errorText.compare(0, 8, "VQM9219E"), 0) << errorText;
    EXPECT_NE(errorText.find("10054"), std::string::npos) << errorText;
    // The error text is embedded in the full message, so a change to its wording changes both.
    EXPECT_NE(text(e.getMessage()).find(errorText), std::string::npos);

    // A text of its own replaces the built message.
    e.setText(QEL_WString(u"own text"));
    // Exact equality shows that nothing of the built message or of a trace is left once a text has
    // been set.
    EXPECT_EQ(text(e.getMessage()), "own text");
}

TEST_F(ExceptionTest, TimeoutAnswersForItsOwnName)
{
    QEL_TimeoutException t(__FILE__, 1);
    EXPECT_TRUE(t.isInstanceOf(QEL_WString(u"QEL_TimeoutException")));
    EXPECT_TRUE(t.isInstanceOf(QEL_WString(u"QEL_Exception")));
    // The name check does not work downwards: a plain base object does not answer to the derived
    // name.
    QEL_Exception plain(0);
    EXPECT_FALSE(plain.isInstanceOf(QEL_WString(u"QEL_TimeoutException")));
    // Different classes never compare equal.
    EXPECT_FALSE(t.equals(plain));
}

TEST_F(ExceptionTest, QueueClosedReasonMovesOnCopyAndGivesTheText)
{
    const QEL_IllegalStateException reason(QEL_MsgString(9202, "VQM9202E", here(), 77));
    QEL_QueueClosedException closed(&reason, __FILE__, 12);
    ASSERT_NE(closed.getReason(), nullptr);
    EXPECT_TRUE(isA<QEL_IllegalStateException>(*closed.getReason()));
    // The text comes from the reason, but the number stays 9218, not the reason's 9202. Code that
    // tells exceptions apart by number still sees a closed queue.
    EXPECT_EQ(text(closed.getMsgString()), text(reason.getMessage()));
    EXPECT_EQ(closed.getMsgString().getNumber(), 9218);

    // Copying hands the reason over and leaves the source with null, so a reason has one holder at
    // a time. Code that needs the reason must read it from the newest copy.
    QEL_QueueClosedException copy(closed);
    EXPECT_EQ(closed.getReason(), nullptr);
    ASSERT_NE(copy.getReason(), nullptr);
    EXPECT_EQ(text(copy.getReason()->getMessage()), text(reason.getMessage()));

    // Cloning moves the reason in the same way, so the object that was cloned loses it.
    std::unique_ptr<QEL_QueueClosedException> cloned(copy.clone());
    EXPECT_EQ(copy.getReason(), nullptr);
    ASSERT_NE(cloned->getReason(), nullptr);
    try {
        cloned->raise();
    } catch (const QEL_QueueClosedException& thrown) {
        // The thrown object is a copy as well, so raise takes the reason away from the object it
        // was called on.
        EXPECT_EQ(cloned->getReason(), nullptr);
        EXPECT_NE(thrown.getReason(), nullptr);
    }
}

// Its inserts repeat the exit code 3, the command and the output that the test below also passes
// as separate arguments.
QEL_MsgString shellFailure()
{
    return QEL_MsgString(6572, "ERROR_FROM_SHELL_COMMAND", uint32_t(3), "rm -x", "bad option", "");
}

TEST_F(ExceptionTest, CmdlineFieldsTravelFromVersionTwo)
{
    const QEL_CmdlineException e(shellFailure(), QEL_CString("rm -x"), 3, QEL_CString("bad option"));
    // The flag is set when the separate fields were given with output. A message alone, or a
    // command with an empty output, leaves it off, as the end of this test shows.
    EXPECT_TRUE(e.getFlag());
    for (int32_t version : {2, 1}) {
        QEL_StringSerialization writer;
        // Fixes the layout version for this class before writing, so the same object can be
        // written with and without its own fields.
        writer.setClassVersion(QEL_WString(u"QEL_CmdlineException"), version);
        e.writeObject(writer);
        QEL_CmdlineException back(QEL_MsgString(-1, QEL_WString(), nullptr));
        QEL_StringSerialization reader(writer.getString());
        back.readObject(reader);
        if (version == 2) {
            EXPECT_TRUE(back.getFlag());
            EXPECT_EQ(str(back.getCommand()), "rm -x");
            EXPECT_EQ(str(back.getOutput()), "bad option");
            EXPECT_EQ(back.getExitCode(), 3);
        } else {
            // Searches for the length-prefixed field, not for the bare command, because the
            // message text is written in both versions and was built with the command as an
            // insert.
            EXPECT_EQ(str(writer.getString()).find("\nstring=5,rm -x"), std::string::npos);
            // Fields that were not in the input keep the values of a newly made object.
            EXPECT_FALSE(back.getFlag());
            EXPECT_EQ(back.getExitCode(), 0);
        }
    }
    const QEL_CmdlineException empty(shellFailure());
    EXPECT_FALSE(empty.getFlag());
    const QEL_CmdlineException noOutput(shellFailure(), QEL_CString("true"), 0, QEL_CString());
    EXPECT_FALSE(noOutput.getFlag());
}

TEST_F(ExceptionTest, CheckedCastRefusesOtherSerializables)
{
    QEL_Exception e(0);
    // A successful cast gives back the same object, so ownership stays with the caller.
    EXPECT_EQ(QEL_Exception::checkedCast(&e), &e);
    // Reports a name unrelated to the exception family, which lets the test recognise the refused
    // class in the error.
    class NotAnException : public QEL_Serializable {
    public:
        QEL_WString getClassName() const override { return QEL_WString(u"QEL_Version"); }
        NotAnException* clone() const override { return new NotAnException; }
    } other;
    try {
        QEL_Exception::checkedCast(&other);
        FAIL() << "no exception";
    } catch (const QEL_IllegalParameterException& refused) {
        EXPECT_EQ(refused.getMsgString().getNumber(), 9206);
        // The parameter name carries the class that was passed, and the parameter value the class
        // that was wanted.
        EXPECT_EQ(str(refused.getParameterName()), "QEL_Version");
        EXPECT_EQ(str(refused.getParameterValue()), "QEL_Exception");
    }
    // A null pointer is refused with an exception class of its own, so callers can tell it from a
    // wrong type.
    EXPECT_THROW(QEL_Exception::checkedCast(nullptr), QEL_NullPointerException);
}

TEST_F(ExceptionTest, IllegalParameterWideFormKeepsLowBytes)
{
    // U+0141 has the low byte 0x41, which is A, so the name reads nAme afterwards.
    QEL_IllegalParameterException e(QEL_WString(u"n\u0141me"), QEL_WString(u"v"), __FILE__, 1);
    EXPECT_EQ(str(e.getParameterName()), "nAme");
    std::unique_ptr<QEL_IllegalParameterException> copy(e.clone());
    EXPECT_EQ(str(copy->getParameterName()), "nAme");
    EXPECT_EQ(str(copy->getParameterValue()), "v");
}

// ---- deferred messages ----------------------------------------------------------------

// One way of reading an exception; a deferred message must read as the same
// message given formatted.
struct DeferredReadCase {
    const char* name;
    // Folds what it sees into one string, so a single comparison covers the whole read. The
    // reference is not const because some cases set a new text.
    std::function<std::string(QEL_Exception&)> read;
};

void PrintTo(const DeferredReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeferredReads : public ExceptionTest, public ::testing::WithParamInterface<DeferredReadCase> {};

TEST_P(DeferredReads, ReadAsTheFormattedMessage)
{
    // Both exceptions are built under the same mark, so their traces can match when the flag is 1.
    QEL_StackTraceMark mark(__FILE__, 42, 0x400);
    for (int32_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        // A writable buffer that is overwritten below up to its terminator. It stays a valid
        // string, so a deferred message that had kept just the pointer would show z characters
        // instead of the name.
        char insert[] = "kept.cpp";
        QEL_Exception eager(QEL_MsgString(9202, "VQM9202E", insert, 7), flag);
        QEL_Exception deferred(QEL_MsgString::Deferred(9202, "VQM9202E", insert, 7), flag);
        // The caller's text goes away before the message is read.
        std::memset(insert, 'z', sizeof(insert) - 1);
        const std::string expected = GetParam().read(eager);
        // Makes sure the expected side is right by itself; otherwise two equally damaged results
        // would compare as equal.
        EXPECT_NE(expected.find("kept.cpp"), std::string::npos) << expected;
        EXPECT_EQ(GetParam().read(deferred), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, DeferredReads,
    ::testing::Values(DeferredReadCase{"MsgString",
                                       [](QEL_Exception& e) {
                                           const QEL_MsgString m = e.getMsgString();
                                           return std::to_string(m.getNumber()) + " " + text(m);
                                       }},
                      DeferredReadCase{"Message",
                                       [](QEL_Exception& e) {
                                           const QEL_MsgString m = e.getMessage();
                                           return std::to_string(m.getNumber()) + " " + text(m);
                                       }},
                      DeferredReadCase{"SerialisedForm", [](QEL_Exception& e) { return str(e.toString()); }},
                      DeferredReadCase{"CopyReadFirst",
                                       [](QEL_Exception& e) {
                                           // The copy is read before the original, so formatting
                                           // in one must not spoil or use up what the other still
                                           // needs.
                                           QEL_Exception copy(e);
                                           const std::string first = text(copy.getMsgString());
                                           return first + "|" + text(e.getMsgString());
                                       }},
                      DeferredReadCase{"CloneReadFirst",
                                       [](QEL_Exception& e) {
                                           // The same order of reading, but through clone and with
                                           // getMessage, which also brings in the trace when the
                                           // flag is 1.
                                           std::unique_ptr<QEL_Exception> clone(e.clone());
                                           return text(clone->getMessage()) + "|" + text(e.getMessage());
                                       }},
                      DeferredReadCase{"NewTextKeepsNumber",
                                       [](QEL_Exception& e) {
                                           // Reads first, so the message is already formatted when
                                           // its text is replaced; the number must outlast the
                                           // replacement.
                                           const std::string before = text(e.getMsgString());
                                           e.setText(QEL_WString(u"replaced"));
                                           return before + "|" + std::to_string(e.getMsgString().getNumber()) + " " +
                                                  text(e.getMsgString());
                                       }},
                      DeferredReadCase{"TextSetUnread",
                                       [](QEL_Exception& e) {
                                           // Replaces the text before anything was read, so the
                                           // number has to come from the unformatted message. The
                                           // new text repeats kept.cpp because the test looks for
                                           // it in each result.
                                           e.setText(QEL_WString(u"replaced kept.cpp"));
                                           return std::to_string(e.getMsgString().getNumber()) + " " +
                                                  text(e.getMsgString());
                                       }},
                      DeferredReadCase{"ReadBack",
                                       [](QEL_Exception& e) {
                                           // Writing needs the finished text, so this formats the
                                           // deferred message on the way out. The number read back
                                           // is -1 for both exceptions.
                                           QEL_StringSerialization in(e.toString());
                                           QEL_Exception back(0);
                                           back.readObject(in);
                                           return std::to_string(back.getMsgString().getNumber()) + " " +
                                                  text(back.getMessage()) + "|" + text(e.getMsgString());
                                       }}),
    [](const ::testing::TestParamInfo<DeferredReadCase>& info) { return std::string(info.param.name); });

TEST_F(ExceptionTest, DeferredMessageIsFormattedAtOnceWhenItsTextIsTraced)
{
    char insert[] = "traced.cpp";
    // Starts before the exception is built, because the lines under test are traced during
    // construction.
    tracetest::TraceCapture capture(0x1);
    // The last argument, 2, asks for the text in the trace, which cannot be given without
    // formatting the message at this point.
    QEL_Exception e(QEL_MsgString::Deferred(9202, "VQM9202E", insert, 7), 0, 2);
    const std::string lines = capture.text();
    EXPECT_NE(lines.find("QEL_CSTR(text_)=" + text(QEL_MsgString(9202, "VQM9202E", insert, 7))), std::string::npos)
        << lines;
}

TEST_F(ExceptionTest, ConstructionIsTracedWithTheRequestedParts)
{
    struct TraceCase {
        // Bit 1 asks for the stack trace and bit 2 for the text, so 3 gives both and 0 traces
        // nothing.
        int32_t flags;
        bool stack;
        bool text;
    };
    for (const TraceCase& c :
         {TraceCase{0, false, false}, TraceCase{1, true, false}, TraceCase{2, false, true}, TraceCase{3, true, true}}) {
        // A new capture for each case keeps the lines of one round out of the next.
        tracetest::TraceCapture capture(0x1);
        QEL_Exception e(QEL_MsgString(-1, QEL_WString(u"traced text"), nullptr), 0, c.flags);
        const std::string lines = capture.text();
        EXPECT_EQ(lines.find("entering QEL_Exception") != std::string::npos, c.flags != 0);
        EXPECT_EQ(lines.find("leaving QEL_Exception") != std::string::npos, c.flags != 0);
        EXPECT_EQ(lines.find("stackTrace.data()=") != std::string::npos, c.stack);
        EXPECT_EQ(lines.find("QEL_CSTR(text_)=traced text") != std::string::npos, c.text);
        // The message number -1 reads as ffffffff in 32-bit hexadecimal; it must appear whenever
        // the construction is traced, whichever part was requested.
        EXPECT_EQ(lines.find("ffffffff") != std::string::npos, c.flags != 0);
    }
}

}  // namespace
