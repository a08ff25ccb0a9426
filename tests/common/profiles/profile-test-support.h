/*
 * Gives each test a fresh directory under /tmp and a recording default log, writes profile text
 * into files there and parses it into a profile object. The string helpers turn library strings
 * into std::string, so gtest can compare and print them. TestSection stands in for a real section:
 * its constructor fills the descriptor map, and its overrides for names, default and validation
 * refer to the same keywords, so the three must change together. A fixture that overrides SetUp or
 * TearDown has to call the base version, since directory and log exist only between the two.
 */
#pragma once

// Shared by the profile and init-message tests: the catalogue, the class
// registry, profile files in a private directory, a recording default log,
// and a small section class with one keyword of every value type.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/profiles/qel-fakemode.h"
#include "common/profiles/qel-multisegmentprofile.h"
#include "common/profiles/qel-profile.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-stringserialization.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-logwriter.h"
#include "tests/library/base/catalogue-test-support.h"

namespace proftest {

// The length is passed along, so a zero byte inside the text is kept and does not cut the result
// short.
inline std::string str(const QEL_CString& text)
{
    return std::string(text.data(), text.length());
}
inline std::string str(const QEL_WString& text)
{
    return str(text.toAscii());
}
inline QEL_CString cstr(const std::string& text)
{
    return QEL_CString(text.data(), text.size());
}

inline std::string messageText(const QEL_Exception& exception)
{
    return str(exception.getMsgString().getText());
}

// The undefined value is asked for before the text is read and shows up as "<marker>". A real
// value with that spelling would look the same, so test data must not use it.
inline std::vector<std::string> strs(const QEL_Profile::ValueList& list)
{
    std::vector<std::string> result;
    for (const QEL_CString& value : list) {
        result.push_back(QEL_Profile::isUndefinedValue(value) ? std::string("<marker>") : str(value));
    }
    return result;
}

// The way back from strs: {"a", "<marker>"} becomes the value a followed by undefinedValue().
inline QEL_Profile::ValueList values(const std::vector<std::string>& list)
{
    QEL_Profile::ValueList result;
    for (const std::string& value : list) {
        result.push_back(value == "<marker>" ? QEL_Profile::undefinedValue() : cstr(value));
    }
    return result;
}

// A section with one keyword of every value type the descriptors carry.
// NAME must have a value; INFILE is written only when set; TIMEOUT_PREPARE
// has the default 300.
class TestSection : public QEL_Profile {
public:
    // Both getClassName and isInstanceOf read this constant, so the two cannot drift apart.
    static constexpr const char16_t* kName = u"QEL_TestSection";

    TestSection() : QEL_Profile(0, QEL_CString("TESTSECTION"))
    {
        DescriptorMap& descriptors = getParameterDescriptors();
        auto put = [&](const char* name, int32_t type, const char* allowed, int32_t limit) {
            // insert_or_assign replaces an entry the base constructor may have put under the same
            // keyword; a plain insert would keep the old one. The name goes in twice, as key and
            // inside the descriptor, and the lambda keeps both equal.
            descriptors.insert_or_assign(QEL_CString(name),
                                         ParameterDescriptor(QEL_CString(name), type, QEL_CString(allowed), limit));
        };
        put("NAME", 0, "", 1);
        put("TIMEOUT_PREPARE", 1, "", 1);
        put("TRACE", 3, "YES|NO", 1);
        put("MAX_VERSIONS", 3, "ADAPTIVE|<Number> [USE_FOR <device class>]", -1);
        put("NEGATIVE_LIST", 4, "NO_CHECK|WARN|ERROR", 1);
        put("PLENK_DIR", 5, "", 1);
        put("PLENKD", 8, "", 1);
        put("INFILE", 4, "", 1);
    }

    QEL_WString getClassName() const override { return QEL_WString(kName); }
    TestSection* clone() const override { return new TestSection(*this); }
    bool isInstanceOf(const QEL_WString& name) const override
    {
        return name == kName || QEL_Profile::isInstanceOf(name);
    }

    // The categories are bits, so one call can ask for several groups, which are then appended in
    // the fixed order below. Each of the constructor's keywords stands in exactly one group; a new
    // keyword needs a place here too, or it is never listed.
    ValueList getPropertyNames(int32_t categories, int32_t) override
    {
        ValueList names;
        if (categories & MANDATORY) {
            names.push_back("NAME");
        }
        if (categories & OPTIONAL) {
            for (const char* name :
                 {"TIMEOUT_PREPARE", "TRACE", "MAX_VERSIONS", "NEGATIVE_LIST", "PLENK_DIR", "PLENKD"}) {
                names.push_back(name);
            }
        }
        if (categories & WRITTEN_WHEN_SET) {
            names.push_back("INFILE");
        }
        return names;
    }

    QEL_CString getValueString(const QEL_CString& keyword, int32_t occurrence, bool* pDerived) override
    {
        // The default stands in only while the keyword is unset, whatever occurrence is asked for,
        // and is flagged as derived if the caller passed a pointer. A value that was set takes the
        // base path.
        if (keyword == "TIMEOUT_PREPARE" && !hasProperty(keyword)) {
            if (pDerived != nullptr) {
                *pDerived = true;
            }
            return "300";
        }
        return QEL_Profile::getValueString(keyword, occurrence, pDerived);
    }

    // The order of the branches matters. NAME comes first because it is checked even when absent;
    // the hasProperty branch then lets every other absent keyword pass, so the branches after it
    // can count on a value. The getters are called for their checks alone and their results
    // dropped.
    void validateParameter(const QEL_CString& keyword) override
    {
        if (keyword == "NAME") {
            getSingleProperty(keyword, true);
        } else if (!hasProperty(keyword)) {
            return;
        } else if (keyword == "TIMEOUT_PREPARE") {
            getIntValue(keyword, 1, 3600);
        } else if (keyword == "TRACE" || keyword == "NEGATIVE_LIST") {
            const QEL_CString value = getSingleProperty(keyword, false);
            // The allowed words come from the descriptor, so YES|NO is spelled only in the
            // constructor.
            if (!getParameterDescriptor(keyword).isAllowedValue(value)) {
                throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", keyword.data(), value.data()));
            }
        } else if (keyword == "MAX_VERSIONS") {
            // Each value of the list is checked by itself; the first that is neither ADAPTIVE nor
            // a number ends the check with 8327.
            for (const QEL_CString& value : getValueList(keyword, false)) {
                if (value != "ADAPTIVE" && !QEL_System::isNumber(value)) {
                    throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", keyword.data(), value.data()));
                }
            }
        } else if (keyword == "PLENK_DIR") {
            getPathValue(keyword, 2, 1, QEL_CString(), QEL_CString());
        } else if (keyword == "PLENKD") {
            getCommandValue(keyword);
        } else if (keyword == "INFILE") {
            getPathValue(keyword, 1, 1, QEL_CString(), QEL_CString());
        } else {
            QEL_Profile::validateParameter(keyword);
        }
    }
};

// Every class the tests read back from a stream.
inline void registerClasses()
{
    // The initialiser of a static local runs once per process, so the call in every SetUp
    // registers the prototypes only the first time.
    static const bool registered = [] {
        QEL_Serializable::registerClass(new QEL_Profile());
        QEL_Serializable::registerClass(new QEL_Profile::ParameterDescriptor());
        QEL_Serializable::registerClass(new QEL_MultiSegmentProfile());
        QEL_Serializable::registerClass(new QEL_FakeMode());
        QEL_Serializable::registerClass(new TestSection());
        return true;
    }();
    (void)registered;
}

// The object written into a string serialisation and read back.
template <class T>
std::unique_ptr<QEL_Serializable> roundTrip(const T& object)
{
    QEL_StringSerialization out;
    out.writeObject(&object);
    // The reader gets nothing but the text, so whatever the object returned holds went through the
    // serialised form. The caller owns that object and casts it to the type expected.
    QEL_StringSerialization in(out.getString());
    return std::unique_ptr<QEL_Serializable>(in.readObject());
}

// Remembers the messages that reach the default log.
class RecordingWriter : public QEL_LogWriter {
public:
    RecordingWriter() : QEL_LogWriter(QEL_WString("VQM"), 4) {}
    void warning(const QEL_MsgString& message) override
    {
        // Recorded before the base class handles it, so the entry is there whatever the base does
        // with the message.
        mWarnings.push_back(str(message.getText()));
        QEL_LogWriter::warning(message);
    }
    void error(const QEL_MsgString& message) override
    {
        mErrors.push_back(str(message.getText()));
        QEL_LogWriter::error(message);
    }
    std::vector<std::string> mWarnings;
    std::vector<std::string> mErrors;
};

// A private directory for the test's files, removed afterwards; the
// catalogue opened and the classes registered.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        registerClasses();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/korvane-profiles-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        mDirectory = made;
        mpLog = std::make_shared<RecordingWriter>();
        // The default log outlives a single test, so one left over is dropped before this test's
        // writer goes in. The fixture keeps its own share of the writer, through which tests read
        // the recorded messages.
        QEL_DefaultLog::clear();
        QEL_DefaultLog::create(mpLog);
    }
    void TearDown() override
    {
        QEL_DefaultLog::clear();
        // Takes along subdirectories and links that a test made; rm removes a link itself and not
        // its target.
        std::string command = "rm -rf '" + mDirectory + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Writes the bytes to a file of the directory; returns its path.
    std::string writeFile(const std::string& name, const std::string& content)
    {
        const std::string path = mDirectory + "/" + name;
        // The stream is closed by its destructor on return, so parseText finds the whole content
        // on disk. A name used twice is overwritten.
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path;
    }

    // Parses the text as a profile file into the profile.
    std::string parseText(QEL_Profile& profile, const std::string& content, const std::string& name = "test.prf")
    {
        const std::string path = writeFile(name, content);
        QEL_Profile::StandardParser parser(cstr(path));
        // An exception of the parser passes through to the test, which then gets no path.
        parser.parse(profile);
        return path;
    }

    std::string mDirectory;
    std::shared_ptr<RecordingWriter> mpLog;
};

}  // namespace proftest
