// The restore and retrieve states against a library client over loopback:
// the client's own data mover looks the object up, then the open is
// answered with one location per stored copy on a reserved session, lowest
// copy first, or with the reason there is none.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/messages/qel-sormiopenresponsemessage.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serializablehandler.h"
#include "tests/dravik/processadmin/libraryclient-support.h"
#include "tests/dravik/processadmin/sormistate-support.h"

namespace {

using libtest::narrow;
using libtest::wide;

// Belongs to a found object that names no other id. kOlderBid differs from it in the last
// character, which makes two objects of the same file name distinct.
constexpr const char16_t* kBid = u"C11___A0K1Z0Y9X8";

// One stored copy of an object as the data mover finds it.
struct Location {
    // In the table below SRVA is the server that has sessions to reserve and SRVB the one that has
    // none.
    const char* server;
    int32_t copy;      // 0: the original
    int32_t sequence;  // tells the copies' keys apart
};

// One object of the scripted query result. The id stands last and has a default, so a table row
// needs to give it only when two objects share a name.
struct Found {
    const char* fileName;
    std::vector<Location> locations;
    const char16_t* bid = kBid;
};

// Builds the key of one location. The copy number is split into a flag and an index counted from
// zero: copy 2 gives true and 1, copy 1 gives true and 0, the original gives false and 0.
QEL_MuxKey muxKey(const Location& location, const char16_t* pBid = kBid)
{
    QEL_ServerInfo server;
    server.setServerName(wide(location.server));
    return QEL_MuxKey(QEL_WString(pBid), QEL_CString("piece_1"), server, location.copy > 0,
                      location.copy > 0 ? location.copy - 1 : 0, location.sequence);
}

constexpr const char16_t* kOlderBid = u"C11___A0K1Z0Y9X7";

// The client's data mover: answers each inquiry with the scripted objects,
// the request's key copied and no handle, as its inquire handler does.
class LocationAnswer : public QEL_SerializableHandler {
public:
    // The client is held weakly, because this handler is registered with that same client and
    // should not keep it alive.
    LocationAnswer(std::weak_ptr<QEL_PortalCommunicator> pcClient, std::vector<Found> found)
        : mpcClient(std::move(pcClient)),
          mFound(std::move(found))
    {}
    // The answer goes out as a message of its own through postSerializable(), so the handler
    // itself returns an empty pointer.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        const QEL_InquireMessage& inquiry = QEL_InquireMessage::asInquireMessage(*message);
        {
            // The test reads the kinds through kinds() while the handler may run on another
            // thread. The lock covers the record alone and is released before the answer is built
            // and posted.
            std::lock_guard<std::mutex> lock(mMutex);
            mKinds.push_back(inquiry.getInquiryKind());
        }
        // A failure while building or posting the answer is turned into a test failure here and
        // does not leave the handler as an exception.
        try {
            QEL_InquiredMessage result(inquiry, 0);
            for (const Found& found : mFound) {
                // The key joins file name and id, so two entries both called piece_1 remain two
                // objects in the result, while the locations of one entry share a key.
                const QEL_DataKey key(wide(found.fileName), QEL_WString(found.bid));
                for (const Location& location : found.locations) {
                    result.addLocation(key, muxKey(location, found.bid), 10.0);
                }
            }
            mpcClient.lock()->postSerializable(&result);
        } catch (const QEL_Exception& exception) {
            ADD_FAILURE() << narrow(exception.getMessage().getText());
        }
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    std::vector<int32_t> kinds()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mKinds;
    }

private:
    std::weak_ptr<QEL_PortalCommunicator> mpcClient;
    const std::vector<Found> mFound;
    std::mutex mMutex;
    std::vector<int32_t> mKinds;  // under mMutex
};

// One open and its expected outcome: which client asks, what its data mover finds, and the status
// and locations the answer must carry.
struct RestoreCase {
    const char* name;
    bool logFileClient;  // the Ordex log-file-management client's init
    const char* function;
    int32_t mode;
    std::vector<Found> found;
    int32_t status;
    std::vector<int32_t> listed;  // the answer's locations by their sequence, in order (of the served object)
};

// GoogleTest prints a parameter through this function when a case fails; without it the report
// would show the bytes of the struct.
void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreStateTest : public libtest::SormiStateTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreStateTest, TheOpenListsOneReservedLocationPerCopy)
{
    const RestoreCase& e = GetParam();
    // The plain pointer is kept so that the recorded inquiry kinds can be read after the open. The
    // handler is registered before the service starts, so it is there for the inquiry.
    auto* pAnswer = new LocationAnswer(mClient, e.found);
    mClient->registerSerializableHandler(QEL_WString(u"QEL_InquireMessage"), pAnswer);
    // The type of the init message decides which kind of client the service sees; this is what
    // separates the two log file rows from the others.
    auto pcAssociation = e.logFileClient ? startService<QEL_OrdexLfmInitMessage>(e.function) : startService(e.function);
    ASSERT_NE(pcAssociation, nullptr);
    QEL_LumoServiceControler& controler = *pcAssociation->getControler();
    // Two sessions exist before the open, so an answer can list at most two locations with a
    // session each.
    ASSERT_EQ(sessionStates(controler).size(), 2u);
    std::unique_ptr<QEL_SormiOpenResponseMessage> pResponse = open("piece_1", e.mode);
    ASSERT_NE(pResponse, nullptr);
    EXPECT_EQ(pResponse->getStatus(), e.status);
    // One inquiry of kind 1 is expected whatever the outcome, so a refused open has been looked up
    // too and the lookup is not repeated.
    EXPECT_EQ(pAnswer->kinds(), std::vector<int32_t>{1});
    // After the open a session is either in state 0 or in state 1, and those in state 1 count as
    // reserved for this answer.
    std::vector<int32_t> reservedIndices;
    for (const auto& [index, state] : sessionStates(controler)) {
        EXPECT_TRUE(state == 0 || state == 1) << index;
        if (state == 1) {
            reservedIndices.push_back(index);
        }
    }
    // A refused open must leave no session reserved, or it would be lost to later opens. Its
    // answer has no attachment, so the test has to return before reading the open result.
    if (e.status != QEL_SormiOpenResponseMessage::SUCCESS) {
        EXPECT_TRUE(reservedIndices.empty());
        EXPECT_FALSE(pResponse->hasAttachment());
        return;
    }
    const QEL_RestoreMessage& restore = QEL_RestoreMessage::asRestoreMessage(pResponse->getOpenResult());
    ASSERT_EQ(restore.getDataKeys().size(), 1);
    // The served object is one of those found (the result's first where
    // several are taken), with its own locations only.
    const std::string served = narrow(restore.getDataKey(0).getFileName());
    // The name alone does not settle which object was served: in the log file row both are called
    // piece_1, so the id is compared as well.
    const std::string servedBid = narrow(restore.getDataKey(0).getBackupId());
    const auto pFound = std::find_if(e.found.begin(), e.found.end(), [&](const Found& found) {
        return served == found.fileName && servedBid == narrow(QEL_WString(found.bid));
    });
    // An assertion and not an expectation, because pFound is dereferenced below.
    ASSERT_NE(pFound, e.found.end()) << served;
    std::vector<std::string> expected;
    // The outer loop sets the order, the inner one keeps to the served object's own locations.
    // With {61, 62} listed, serving the object with kBid leaves 61 and serving the older one
    // leaves 62, so one location is expected either way.
    for (const int32_t sequence : e.listed) {
        for (const Location& location : pFound->locations) {
            if (location.sequence == sequence) {
                expected.push_back(narrow(muxKey(location, pFound->bid).getFullBackupDescription()));
            }
        }
    }
    std::vector<std::string> listed;
    std::vector<int32_t> named;
    for (int32_t i = 0; i < restore.getMuxKeys().size(); ++i) {
        const QEL_MuxKey& key = restore.getMuxKey(i);
        // The full description is compared, so a key whose sequence is right but whose server, id
        // or copy differs does not pass.
        listed.push_back(narrow(key.getFullBackupDescription()));
        named.push_back(int32_t(key.getServerInfo().getServerValue()));
    }
    EXPECT_EQ(listed, expected);
    // Each location names its reserved session in the value the data mover
    // reports back; no two share one.
    std::sort(named.begin(), named.end());
    // The two lists must be equal in both directions: a location naming an unreserved session
    // fails, and so does a reserved session that no location names. The names are sorted first
    // because the answer is ordered by copy and not by session.
    EXPECT_EQ(named, reservedIndices);
}

// In the first row the copies 2, 1, 2 have the sequences 11, 12, 13. Copy 1 comes first with 12,
// then copy 2 with 11; 13 is dropped because copy 2 already has a location. A location on SRVB is
// passed over, and the next location of the same copy takes its place if there is one. Two objects
// of one name are refused for the ordinary client, while the log file client is served one of
// them.
INSTANTIATE_TEST_SUITE_P(
    Opens, RestoreStateTest,
    ::testing::Values(RestoreCase{"CopiesTwoOneTwoListCopyOneThenTheFirstCopyTwo",
                                  false,
                                  "restore",
                                  QEL_SormiOpenMessage::RESTORE,
                                  {{"piece_1", {{"SRVA", 2, 11}, {"SRVA", 1, 12}, {"SRVA", 2, 13}}}},
                                  QEL_SormiOpenResponseMessage::SUCCESS,
                                  {12, 11}},
                      RestoreCase{"ACopyOnAServerWithoutSessionsIsLeftOut",
                                  false,
                                  "retrieve",
                                  QEL_SormiOpenMessage::RETRIEVE,
                                  {{"piece_1", {{"SRVB", 1, 21}, {"SRVA", 2, 22}}}},
                                  QEL_SormiOpenResponseMessage::SUCCESS,
                                  {22}},
                      RestoreCase{"ACopyWithoutSessionIsTakenFromItsNextLocation",
                                  false,
                                  "restore",
                                  QEL_SormiOpenMessage::RESTORE,
                                  {{"piece_1", {{"SRVB", 1, 31}, {"SRVA", 1, 32}}}},
                                  QEL_SormiOpenResponseMessage::SUCCESS,
                                  {32}},
                      RestoreCase{"NoSessionOnAnyCopysServer",
                                  false,
                                  "restore",
                                  QEL_SormiOpenMessage::RESTORE,
                                  {{"piece_1", {{"SRVB", 1, 41}}}},
                                  QEL_SormiOpenResponseMessage::NO_IDLE_SESSIONS,
                                  {}},
                      RestoreCase{"TwoObjectsFound",
                                  false,
                                  "restore",
                                  QEL_SormiOpenMessage::RESTORE,
                                  {{"piece_1", {{"SRVA", 1, 51}}}, {"piece_1", {{"SRVA", 1, 52}}, kOlderBid}},
                                  QEL_SormiOpenResponseMessage::MULTIPLE_FILES_FOUND,
                                  {}},
                      // The storage query took the name as a pattern: what it found of
                      // other names is not the object opened.
                      RestoreCase{"OnlyOtherNamesFound",
                                  false,
                                  "restore",
                                  QEL_SormiOpenMessage::RESTORE,
                                  {{"piece_10", {{"SRVA", 1, 53}}}, {"piece_1.old", {{"SRVA", 1, 54}}}},
                                  QEL_SormiOpenResponseMessage::FILE_NOT_FOUND,
                                  {}},
                      RestoreCase{"NothingFound",
                                  false,
                                  "retrieve",
                                  QEL_SormiOpenMessage::RETRIEVE,
                                  {},
                                  QEL_SormiOpenResponseMessage::FILE_NOT_FOUND,
                                  {}},
                      RestoreCase{"TwoLogFilesFoundServeTheFirst",
                                  true,
                                  "retrieve",
                                  QEL_SormiOpenMessage::RETRIEVE,
                                  {{"piece_1", {{"SRVA", 1, 61}}}, {"piece_1", {{"SRVA", 1, 62}}, kOlderBid}},
                                  QEL_SormiOpenResponseMessage::SUCCESS,
                                  {61, 62}},
                      RestoreCase{"NoLogFileFound",
                                  true,
                                  "retrieve",
                                  QEL_SormiOpenMessage::RETRIEVE,
                                  {},
                                  QEL_SormiOpenResponseMessage::FILE_NOT_FOUND,
                                  {}}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// If the index in muxKey() were off by one, the rows above would still run but would describe
// other copies than they state.
TEST(ScriptedMuxKeys, ReadBackTheCopyTheyWereBuiltFor)
{
    // The table above relies on the keys reading back the copy they were
    // built for.
    for (const int32_t copy : {1, 2}) {
        // muxKey() stores copy 2 as index 1, and getCopyNumber() must give 2 again.
        EXPECT_EQ(muxKey({"SRVA", copy, 1}).getCopyNumber(), copy);
    }
}

}  // namespace
