/*
 * Turns each RMAN request of a run into one line of text that a test can compare as a whole. A
 * test calls writeProfile first, then scriptRman if RMAN is to fail, and then startBackup or
 * startRestore, whose lambda fills the planner from the written files. The handlers registered in
 * SetUp receive the resulting request, and reply records its line in mMover and posts the next
 * scripted code. The codes are shared between the test and the handlers and are guarded by mMutex.
 */
#pragma once

// A backup-interface run whose planner has read a profile with RMAN
// incremental settings and a server-entry file, against the scripted data
// mover, which records RMAN's backup and restore requests and answers them
// with the scripted return codes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/messages/qel-rmanincrementalbackupmessage.h"
#include "common/messages/qel-rmanincrementalrestoremessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-vqmfile.h"
#include "tests/dravik/handlers/run-test-support.h"
#include "tests/dravik/planner/standin-test-support.h"

namespace handlerstest {

// Set as the run's backup ID in startBackup and expected back as the request's tag; the restore
// tests build their stubs with it.
constexpr const char* kBid = "C11___A0K1ABCDEF";
// Tests search the client's events for this text, so it must stay unlike anything that a run logs
// for other reasons.
constexpr const char* kCatalogPassword = "Cat-Secret-77";

// A blank goes before each name, not between names: two names give " /db/a /db/b" and an empty
// list gives nothing, so the caller's label needs no blank after it.
inline std::string joined(const QEL_List<QEL_CString>& names)
{
    std::string text;
    for (int32_t k = 0; k < names.size(); ++k) {
        text += std::string(" ") + names.get(k).data();
    }
    return text;
}

// The backup-interface words of a backup run.
struct Words {
    // The defaults together are the combination that goes to RMAN. Tests fill the members by
    // position, so their order must stay.
    const char* request = "NEW";
    const char* backup = "FULL";
    const char* mode = "FULL";
    const char* type = "ONLINE";
};

// A run whose planner has read a profile with RMAN incremental settings and
// a server-entry file; the data mover answers RMAN's requests with the
// scripted return codes.
class RmanRun : public RunTest {
protected:
    void SetUp() override
    {
        // The base goes first because the handlers below are registered on its mClient.
        RunTest::SetUp();
        plannertest::registerVqmFileClasses();
        QEL_Serializable::registerClass(new QEL_RMANIncrementalBackupMessage(QEL_CString("dummy")));
        QEL_Serializable::registerClass(new QEL_RMANIncrementalRestoreMessage(QEL_CString("dummy")));
        // mkdtemp writes the name it made over the six X's, hence the writable string, which holds
        // the real path afterwards. Every test gets a directory of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-rman-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
        mVqmFile = mDirectory + "/servers.vqm";
        mClient->registerSerializableHandler(
            QEL_WString(QEL_RMANIncrementalBackupMessage::kClassName),
            new commtest::FunctionHandler([this](QEL_OnlyPointer<QEL_Serializable> object) {
                const auto& request = QEL_RMANIncrementalBackupMessage::asRMANIncrementalBackupMessage(*object);
                // The order of the fields is the one the tests spell out, and the password is
                // written in clear so that they can check it. The brackets round the options make
                // blanks visible, as in "options [ filesperset 4]".
                std::string line =
                    std::string("rman backup ") + request.getTag().data() + " level " +
                    std::to_string(request.getLevel()) + " channels " + std::to_string(request.getChannels()) +
                    " type " + std::to_string(request.getIncrementalType()) + " profile " +
                    request.getProfilePath().data() + " list " + request.getDatafileListPath().data() + " user " +
                    request.getCatalogUser().data() + " password " + request.getCatalogPassword().data() + " connect " +
                    request.getCatalogConnectString().data() + " options [" + request.getBackupOptions().data() +
                    "] servers";
                // One entry for each server and class, as name/class/node/password[options], for
                // example SRVB/BACK1/NODEB/pw-NODEB[ -asnode=PROXY].
                for (int32_t k = 0; k < request.getServers().size(); ++k) {
                    const QEL_ServerInfo& server = request.getServers().get(k);
                    // Appended piece by piece: g++ 12 misreads a literal plus a
                    // temporary string here as an overlapping copy (-Wrestrict).
                    line.append(" ").append(narrow(server.getServerName())).append("/");
                    line.append(narrow(server.getServerLabel())).append("/").append(narrow(server.getNodeName()));
                    line.append("/").append(narrow(server.getPassword())).append("[");
                    line.append(narrow(server.getSessionOptions())).append("]");
                }
                reply<QEL_RMANIncrementalBackupMessage::Response>(line);
                return QEL_OnlyPointer<QEL_Serializable>();
            }));
        mClient->registerSerializableHandler(
            QEL_WString(QEL_RMANIncrementalRestoreMessage::kClassName),
            new commtest::FunctionHandler([this](QEL_OnlyPointer<QEL_Serializable> object) {
                const auto& request = QEL_RMANIncrementalRestoreMessage::asRMANIncrementalRestoreMessage(*object);
                // The names from getRestoredNames are printed as temporary: the restore test
                // expects there the file whose stub is marked tmp, and not among the data files.
                reply<QEL_RMANIncrementalRestoreMessage::Response>(
                    std::string("rman restore ") + request.getTag().data() + " user " +
                    request.getCatalogUser().data() + " password " + request.getCatalogPassword().data() + " connect " +
                    request.getCatalogConnectString().data() + " channels " + std::to_string(request.getChannels()) +
                    " profile " + request.getProfilePath().data() + " files" + joined(request.getDatafiles()) +
                    " temporary" + joined(request.getRestoredNames()));
                return QEL_OnlyPointer<QEL_Serializable>();
            }));
    }
    void TearDown() override
    {
        // The files are removed only after the base has been torn down. The error code keeps a
        // failed removal from throwing.
        RunTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(mDirectory, ignored);
    }

    // The profile's RMAN settings and servers; the server-entry file holds
    // the catalogue password when one is given.
    void writeProfile(const std::string& settings, const char* pCatalogPassword = kCatalogPassword)
    {
        std::map<QEL_CString, QEL_CString> entries{{"SRVA", "pw-a"}, {"SRVB", "pw-b"}, {"SRVC", "pw-c"}};
        if (pCatalogPassword != nullptr) {
            // The password is filed under the keyword's own name, not under the catalogue user or
            // the connect string's value. With nullptr the entry is missing, which is the state
            // without a stored password.
            entries[QEL_CString("INCREMENTAL_CATALOG_CONNECT_STRING")] = QEL_CString(pCatalogPassword);
        }
        QEL_VqmFile::storeEntries(QEL_CString(mVqmFile.c_str()), entries, false);
        mProfilePath = mDirectory + "/initC11.vqm";
        // The settings are put in ahead of the first SERVER line and must end with a line break,
        // or that line would be joined to them. The stream is a temporary, so the file is complete
        // when the statement ends.
        std::ofstream(mProfilePath) << "CONFIG_FILE " << mVqmFile << "\nMAX_SESSIONS 2\n"
                                    << settings
                                    << "SERVER srva\nBREVIKNODE NODEA\nSESSIONS 1\nBRBACKUPMGTCLASS back\n"
                                       "BRARCHIVEMGTCLASS back\n"
                                       "SERVER srvb\nBREVIKNODE NODEB\nASNODE PROXY\nSESSIONS 1\n"
                                       "BRBACKUPMGTCLASS back1 back2 idle\nBRARCHIVEMGTCLASS back1\n"
                                       "SERVER srvc\nBREVIKNODE NODEC\nSESSIONS 1\nBRBACKUPMGTCLASS back\n"
                                       "BRARCHIVEMGTCLASS back\n";
    }
    // As the probe leaves them: SRVA and SRVB usable with every class but
    // IDLE, SRVC not reached.
    void readProfile(TestPara& planner)
    {
        QEL_TrevleProfile profile(QEL_TrevleProfile::FILE_MODE, QEL_CString());
        QEL_Profile::StandardParser parser(QEL_CString(mProfilePath.c_str()));
        parser.parse(profile);
        ASSERT_EQ(planner.parse(profile), 0) << testing::PrintToString(mClientLog->mEvents.get());
        for (const std::unique_ptr<Brevikserver>& pServer : planner.getBrevikservers()) {
            // The profile writes srvc, but the planner's name is compared in capitals; the same
            // holds for the classes below.
            const bool reached = !(pServer->getBREVIKServername() == QEL_WString(u"SRVC"));
            pServer->setAvailable(reached);
            pServer->setGrantedSessions(1);
            pServer->setUsableForBackup(true);
            // Made from the node name, for example pw-NODEB, to differ from the pw-b of the
            // server-entry file.
            pServer->setPassword(QEL_WString(u"pw-") + pServer->getNodeName());
            // All three are marked on every server, also where the profile does not list them.
            // SRVA still appears in the request with BACK alone, so the profile's own list decides
            // too.
            for (const char16_t* pClass : {u"BACK", u"BACK1", u"BACK2"}) {
                pServer->setMgmtClassAvailable(QEL_WString(pClass));
            }
        }
    }
    void startBackup(const Words& words)
    {
        // The words are captured by copy: startBackup({}) binds its parameter to a temporary that
        // is gone after the call.
        startRun([this, words](TestPara& planner) {
            planner.set_bi_function("backup");
            planner.set_bi_caller("BRBACKUP");
            planner.set_bi_backup(words.backup);
            planner.set_bi_request(words.request);
            planner.set_bi_mode(QEL_WString(words.mode));
            planner.set_bi_type(QEL_WString(words.type));
            planner.editParameters().database_type = QEL_Para::DB_TREVLE;
            planner.set_bid(QEL_WString(kBid));
            planner.set_input_file(QEL_WString(u"/sap/list"));
            readProfile(planner);
            // Set after readProfile, so that one session stands whatever the profile's
            // MAX_SESSIONS 2 has put there.
            planner.editParameters().sessions = 1;
            addFiles(planner, {"/db/a"});
        });
    }
    // The list has one line for each file, the backup ID, a blank and the file name, each ended by
    // a line break.
    void startRestore(const std::string& list)
    {
        startRun([this, list](TestPara& planner) {
            planner.set_bi_function("restore");
            planner.editParameters().database_type = QEL_Para::DB_TREVLE;
            readProfile(planner);
            planner.editParameters().sessions = 1;
            // readrestorefile takes its entries from this text, so the text has to be in place
            // before the call.
            planner.editParameters().input_text = QEL_CString(list.c_str());
            planner.readrestorefile();
        });
    }
    // RMAN's next return codes, in order; 0 beyond the script.
    void scriptRman(std::deque<int32_t> codes)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Replaces codes left from an earlier script instead of adding to them.
        mCodes = std::move(codes);
    }
    bool clientLogHas(const std::string& prefix)
    {
        for (const std::string& line : mClientLog->mEvents.get()) {
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    std::string mDirectory;
    std::string mVqmFile;
    // Empty until writeProfile has run, which is why that call comes before either start.
    std::string mProfilePath;

private:
    template <class Response>
    void reply(const std::string& line)
    {
        int32_t code = 0;
        {
            // The lock covers only the taking of the code and is released before the line is
            // recorded and the answer posted. After scriptRman({2}) the first request gets 2 and
            // the next one 0.
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mCodes.empty()) {
                code = mCodes.front();
                mCodes.pop_front();
            }
        }
        // Recorded before the answer goes out, so the request's line is in place before the stop
        // that follows the answer.
        mMover->mLines.add(line);
        Response response(code);
        mClient->postSerializable(&response);
    }

    std::mutex mMutex;
    std::deque<int32_t> mCodes;  // under mMutex
};

// The values that the expected requests spell out come from here, so a change of level, channels,
// user or options must be made in those texts too.
inline const std::string kSettings =
    "INCREMENTAL CUMULATIVE\nINCREMENTAL_LEVEL 0\nINCREMENTAL_CHANNELS 3\nINCREMENTAL_CATALOG_USER rman\n"
    "INCREMENTAL_CATALOG_CONNECT_STRING catdb\nINCREMENTAL_BACKUP_OPTIONS filesperset 4\n";

}  // namespace handlerstest
