#pragma once

// A storage server of the stand-in library in a temporary directory for every
// test: a root with node ALPHA, an option file per server key, the storage
// API set up through QEL_ZarnApi, and the default log recorded.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-datablock.h"
#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-logwriter.h"
#include "tools/brvadm/brv-admin.h"

namespace zarntest {

constexpr const char* kNode = "ALPHA";
constexpr const char* kPassword = "Alpha-Secret-7531";
constexpr const char* kServer = "TESTSRV";

// Remembers every message that reaches the default log, with its number.
class RecordingLog : public QEL_LogWriter {
public:
    RecordingLog() : QEL_LogWriter(QEL_WString("VQM"), 4) {}
    void info(const QEL_MsgString& message) override { record(message); }
    void warning(const QEL_MsgString& message) override { record(message); }
    void error(const QEL_MsgString& message) override { record(message); }

    std::vector<int32_t> numbers() const;
    // The texts of the messages with that number.
    std::vector<std::string> texts(int32_t number) const;

private:
    void record(const QEL_MsgString& message);
    std::vector<std::pair<int32_t, std::string>> mMessages;
};

// The narrow bytes of a wide or narrow system string.
std::string str(const QEL_WString& text);
std::string str(const QEL_CString& text);

// Captures the trace, every flag on, while it lives.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    std::string text() const;

private:
    std::shared_ptr<std::ostringstream> mpStream;
};

// A block over the caller's bytes, for send_block; it frees nothing.
inline QEL_OnlyPointer<QEL_DataBlock> blockOver(std::string& bytes)
{
    return QEL_OnlyPointer<QEL_DataBlock>(new QEL_DataBlock(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

class ZarnTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings are read at every session open, so tests change them before.
    void changeConfig(void (*change)(BRV_ServerConfig&));
    // "<dir>/<name>.opt" for the server with the extra lines (FAULT,
    // SENDCHUNK, GETCHUNK ...); returns its path.
    std::string writeOptionFile(const std::string& name, const std::string& extraLines = "");
    // A session on the server named by the key, opened at its first use.
    QEL_CountedPointer<QEL_Brevik::Session> session(const std::string& key = kServer,
                                                    const std::string& password = kPassword,
                                                    const std::string& options = "");
    QEL_ServerInfo serverInfo(const std::string& serverName = kServer, const std::string& label = "STANDARD") const;
    // Stores one object (the records in turn, each through send_block) in
    // the file space through a transaction of its own; returns its id.
    uint64_t storeObject(QEL_Brevik::Session& session, const std::string& filespace, const std::string& highLevel,
                         const std::string& lowLevel, const std::string& description,
                         const std::vector<std::string>& records, const std::string& objectInfo = "");
    // The committed objects of the file space.
    std::vector<BRV_Catalogue::ObjectRow> objects(const std::string& filespace);
    // The stand-in's own log of this test.
    std::string standinLog() const;
    // How often the text stands in it.
    size_t standinLogCount(const std::string& text) const;
    BRV_Admin& admin() { return *mpAdmin; }

    std::string mDir;
    std::string mRoot;
    std::string mLogDir;
    std::string mConfig;  // what BRVI_CONFIG names
    std::shared_ptr<RecordingLog> mpLog;
    std::unique_ptr<BRV_Admin> mpAdmin;
};

}  // namespace zarntest

namespace zarntest {

// Runs the call and returns the exception of type E it throws; fails the
// test when it throws nothing or another type.
template <class E, class F>
std::unique_ptr<E> thrown(F call)
{
    try {
        call();
    } catch (const QEL_Exception& e) {
        // Asked for the base class, there is no other type; without this
        // branch a Release build warns of a null this on the dead path.
        if constexpr (std::is_same_v<E, QEL_Exception>) {
            return std::unique_ptr<E>(e.clone());
        } else if (dynamic_cast<const E*>(&e) != nullptr) {
            return std::unique_ptr<E>(static_cast<E*>(e.clone()));
        }
        ADD_FAILURE() << "another exception: " << str(e.getMessage().getText());
        return nullptr;
    }
    ADD_FAILURE() << "nothing thrown";
    return nullptr;
}

}  // namespace zarntest
