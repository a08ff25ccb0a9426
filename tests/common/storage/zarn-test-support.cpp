/*
 * Gives each test a storage server in a temporary directory, with helpers to fill and inspect it.
 * SetUp creates the root, the node and the option files in that order, then points the storage API
 * at them; TearDown shuts the API down before the directory goes. Sessions reach the server
 * through an option file, while checks read the catalogue through the admin object, so a stored
 * object is confirmed by a second path. The log recorder and the trace capture collect in memory
 * what the tested code reports.
 */
#include "tests/common/storage/zarn-test-support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "common/storage/qel-zarnapi.h"
#include "common/messages/qel-zarnserverkey.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "tests/library/base/catalogue-test-support.h"

namespace zarntest {

std::string str(const QEL_WString& text)
{
    return str(text.toAscii());
}

std::string str(const QEL_CString& text)
{
    // The explicit length keeps zero bytes inside the text, which a plain C string copy would cut
    // off.
    return std::string(text.data(), text.length());
}

void RecordingLog::record(const QEL_MsgString& message)
{
    QEL_MutexLock lock(&getMutex());
    mMessages.emplace_back(message.getNumber(), str(message.getText()));
}

std::vector<int32_t> RecordingLog::numbers() const
{
    std::vector<int32_t> result;
    for (const auto& m : mMessages) {
        result.push_back(m.first);
    }
    return result;
}

std::vector<std::string> RecordingLog::texts(int32_t number) const
{
    std::vector<std::string> result;
    for (const auto& m : mMessages) {
        if (m.first == number) {
            result.push_back(m.second);
        }
    }
    return result;
}

TraceCapture::TraceCapture() : mpStream(std::make_shared<std::ostringstream>())
{
    QEL_MutexLock lock(&traceLock);
    // The trace gets a raw pointer, so the stream must outlive it. The destructor keeps this rule:
    // its body stops the trace before the member is released.
    startTrace(mpStream.get(), false);
    setTraceFlags(TRACE_ALL);
}

TraceCapture::~TraceCapture()
{
    QEL_MutexLock lock(&traceLock);
    stopTrace();
}

std::string TraceCapture::text() const
{
    QEL_MutexLock lock(&traceLock);
    return mpStream->str();
}

void ZarnTest::SetUp()
{
    cattest::openCatalogue();
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/korvane-zarn-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    mDir = made;
    mRoot = mDir + "/root";
    mLogDir = mDir + "/log";
    std::filesystem::create_directory(mLogDir);

    BRV_ServerConfig config;
    config.serverName = kServer;
    config.fsync = false;
    config.pwIterations = 1000;
    config.classes.push_back({"SHORT", true, 30});
    BRV_Admin::initRoot(mRoot, config);
    mpAdmin = std::make_unique<BRV_Admin>(mRoot);
    mpAdmin->addNode(kNode, kPassword);

    // Two files with the same content: session() builds the path of the first from its key, and
    // the second is the one passed to setEnvironment below.
    writeOptionFile(kServer);
    mConfig = writeOptionFile("dsm");

    mpLog = std::make_shared<RecordingLog>();
    QEL_DefaultLog::clear();
    QEL_DefaultLog::create(mpLog);
    QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(mConfig.c_str()), QEL_WString(mLogDir.c_str()));
}

void ZarnTest::TearDown()
{
    QEL_ZarnApi::shutdown();
    QEL_DefaultLog::clear();
    mpAdmin.reset();
    // With an error code remove_all reports a failure here instead of throwing, so a leftover
    // directory doesn't fail the test.
    std::error_code error;
    std::filesystem::remove_all(mDir, error);
}

void ZarnTest::changeConfig(void (*change)(BRV_ServerConfig&))
{
    // Works on a copy of the current settings, so those the callback leaves alone are saved back
    // unchanged.
    BRV_ServerConfig config = mpAdmin->config();
    change(config);
    mpAdmin->saveConfig(config);
}

std::string ZarnTest::writeOptionFile(const std::string& name, const std::string& extraLines)
{
    const std::string path = mDir + "/" + name + ".opt";
    // Truncation lets a test replace a file SetUp wrote, for example to add lines for the default
    // server. The stream closes on return, so the caller gets the path of a complete file.
    std::ofstream out(path, std::ios::trunc);
    out << "SERVERNAME " << kServer << "\nSTOREROOT " << mRoot << "\nNODENAME " << kNode << "\n" << extraLines;
    return path;
}

QEL_CountedPointer<QEL_Brevik::Session> ZarnTest::session(const std::string& key, const std::string& password,
                                                          const std::string& options)
{
    const QEL_ZarnServerKey serverKey(QEL_WString(key.c_str()));
    // SetUp writes files only for kServer and "dsm"; a key that yields another file name needs a
    // writeOptionFile call first.
    const std::string optionFile = mDir + "/" + str(serverKey.getOptionFileName()) + ".opt";
    return QEL_Brevik::Session::open(QEL_WString(kNode), QEL_Brevik::nullString(), QEL_WString(password.c_str()),
                                     QEL_WString("LUMO SAP WINDOWS"), QEL_WString(optionFile.c_str()),
                                     QEL_WString(options.c_str()), serverKey);
}

QEL_ServerInfo ZarnTest::serverInfo(const std::string& serverName, const std::string& label) const
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(serverName.c_str()));
    info.setNodeName(QEL_WString(kNode));
    info.setPassword(QEL_WString(kPassword));
    info.setServerLabel(QEL_WString(label.c_str()));
    return info;
}

uint64_t ZarnTest::storeObject(QEL_Brevik::Session& session, const std::string& filespace, const std::string& highLevel,
                               const std::string& lowLevel, const std::string& description,
                               const std::vector<std::string>& records, const std::string& objectInfo)
{
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value;
    // after a failure the code runs on.
    EXPECT_EQ(session.set_filespace(QEL_CString(filespace.c_str()), QEL_CString("VORNV3"), QEL_CString("rr")), 0);
    const std::vector<BRV_Catalogue::ObjectRow> before = objects(filespace);
    // The attributes carry the whole size before any block is sent, so it is summed up front:
    // records "ab" and "cde" give 5.
    uint64_t total = 0;
    for (const std::string& record : records) {
        total += record.size();
    }
    {
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = session.createTransaction();
        {
            QEL_OnlyPointer<brvObjName> pName = new_object_name(
                QEL_CString(filespace.c_str()), QEL_WString(highLevel.c_str()), QEL_WString(lowLevel.c_str()));
            QEL_Brevik::Object_Attributes attributes(toStruct64(int64_t(total)), QEL_WString("STANDARD"),
                                                     static_cast<uint16_t>(objectInfo.size()), objectInfo.data(),
                                                     false);
            QEL_OnlyPointer<QEL_Brevik::Session::Send_Operation> pSend =
                pTransaction->createSendOperation(QEL_WString(description.c_str()), pName, attributes);
            // Copied on purpose: blockOver needs a non-const string and its block points into it,
            // so the copy has to live until send_block returns.
            for (std::string record : records) {
                EXPECT_EQ(pSend->send_block(blockOver(record)), 0);
            }
        }
        // The inner scope has ended by now, so the send operation is released before the commit.
        pTransaction->commit(QEL_MsgString(5005, "VQM5005E"));
    }
    const std::vector<BRV_Catalogue::ObjectRow> after = objects(filespace);
    EXPECT_EQ(after.size(), before.size() + 1);
    // Takes the highest id as that of the new object, which relies on ids growing; with no rows
    // the result is 0.
    uint64_t id = 0;
    for (const BRV_Catalogue::ObjectRow& row : after) {
        id = std::max(id, row.id);
    }
    return id;
}

std::vector<BRV_Catalogue::ObjectRow> ZarnTest::objects(const std::string& filespace)
{
    return mpAdmin->objects(kNode, filespace, false);
}

std::string ZarnTest::standinLog() const
{
    // If the log can't be opened nothing is copied and the result is an empty string, so a count
    // over it finds no text.
    std::ifstream in(mLogDir + "/brvstandin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t ZarnTest::standinLogCount(const std::string& text) const
{
    const std::string log = standinLog();
    size_t n = 0;
    // Moves on by one character and not by the length of the text, so overlapping matches count:
    // "aa" stands twice in "aaa".
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace zarntest
