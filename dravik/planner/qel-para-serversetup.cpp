/*
 * Builds the server list from a profile, probes the servers and registers their sessions with a
 * controller. parse comes first: it fills Parameter, adds one server per profile section and then
 * attaches the stored passwords. brevik_init probes those servers and needs at least one good one,
 * and registerZarnSessions passes the usable servers and their classes on. For a password run,
 * savevqmfile finally writes the servers' passwords back to the configuration file. Files that
 * belong to the client are opened inside a QEL_ClientFileScope, which covers just the enclosing
 * block.
 */
#include "dravik/planner/qel-para.h"

#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-trevleserverprofile.h"
#include "common/profiles/qel-vqmfile.h"
#include "dravik/planner/qel-clientfilescope.h"
#include "dravik/planner/qel-passwordrunfile.h"
#include "dravik/planner/qel-passwordrunprofile.h"
#include "dravik/planner/qel-serverprobe.h"
#include "dravik/planner/qel-zarnsessionregistry.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

// ---- server set-up and probing ---------------------------------------------------

namespace {

// A path that exists and is not a directory; other failures than "does not
// exist" raise.
bool isRegularFile(const QEL_WString& path)
{
    return !path.isEmpty() && QEL_File::exists(path.toAscii(), 1);
}

QEL_WString withFakeSuffix(const QEL_WString& path)
{
    QEL_WString fake(path);
    fake.append(u".fake");
    return fake;
}

}  // namespace

// Returns 0 on success, the result of refuseProfile when the profile cannot be read, and -1 for
// failures after that. The servers must be added before the passwords are loaded, since
// setServerPassword only reaches servers already in the list.
int32_t QEL_Para::parse(QEL_TrevleProfile& profile)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "parse");
    try {
        // Only a password run may find no server-entry file yet.
        std::unique_ptr<QEL_PasswordRunProfile> pPasswordRun;
        if (Parameter.bi_function == PASSWORD) {
            pPasswordRun = std::make_unique<QEL_PasswordRunProfile>(profile);
        }
        // In a password run the source is the wrapper, which lives only inside this try block, so
        // nothing may keep a reference to it. That is also why the clone below is taken from the
        // profile that was passed in.
        QEL_TrevleProfile& source = pPasswordRun ? *pPasswordRun : profile;
        updateParameters(source, Parameter, !isBackupIdBesideSetUp());
        noteFullBackupId();
        for (QEL_TrevleServerProfile* pSection : source.serverProfiles()) {
            auto pServer = std::make_unique<Brevikserver>();
            pSection->updateParameters(*pServer);
            QEL_TRACE(DRAVIK_MIN, "configuring server " << pServer->getBREVIKServername().toAscii().data());
            addBrevikserver(std::move(pServer));
        }
    } catch (const QEL_Exception& exception) {
        return refuseProfile(exception);
    }
    // Reached only when every section has been read, so mProfile does not come from a profile that
    // was refused.
    mProfile = profile.clone();
    mParsed = true;

    // The client's files from here on are used with the client's rights.
    const QEL_PlatformFileIdentity& client = getClientIdentity();
    if (mFakeMode.isEnabled()) {
        // A path the client cannot reach raises, as any other failure than
        // "does not exist" does.
        try {
            // Covers the tests and the copy below, so the simulated files are looked up and
            // created with the client's rights as well.
            const QEL_ClientFileScope asClient(client, Parameter.compr_info.toAscii());
            if (Parameter.compr_info_given && isRegularFile(Parameter.compr_info)) {
                const QEL_WString fake = withFakeSuffix(Parameter.compr_info);
                // The copy is made once and then reused: a path ending in info becomes info.fake,
                // and a later simulated run finds that file and goes on with it. The original is
                // not the file the run works on.
                if (!isRegularFile(fake)) {
                    QEL_File::copyFile(Parameter.compr_info.toAscii(), fake.toAscii());
                }
                Parameter.compr_info = fake;
            }
            // A program that exists is replaced by its .fake counterpart, or by an empty name if
            // there is none, so that the parameter no longer points to the real program. A name
            // that is not an existing file is kept.
            for (QEL_WString* pProgram : {&Parameter.frontend, &Parameter.backend}) {
                if (isRegularFile(*pProgram)) {
                    const QEL_WString fake = withFakeSuffix(*pProgram);
                    *pProgram = isRegularFile(fake) ? fake : QEL_WString();
                }
            }
        } catch (const QEL_Exception& exception) {
            mParsed = false;
            error(QEL_WString(exception.getMessage()), 2, true);
            return -1;
        }
        // A simulated run never deletes versions.
        Parameter.max_versions = 0;
    }
    QEL_TRACE(DRAVIK_MIN, "Parameter.num_servers=" << servers.size());
    completeRunSettings();

    try {
        const QEL_CString fcsFile = Parameter.fcs_file.toAscii();
        const QEL_ClientFileScope asClient(client, fcsFile);
        // An empty name means that no such file is wanted and passes. A name that is given but
        // does not lead to a regular file ends the set-up.
        if (!fcsFile.isEmpty() && !isRegularFile(Parameter.fcs_file)) {
            error(QEL_WString(QEL_MsgString(7318, "VQM7318E", fcsFile.data())), 2, true);
            return -1;
        }
    } catch (const QEL_Exception& exception) {
        error(QEL_WString(exception.getMessage()), 2, true);
        return -1;
    }
    try {
        const QEL_CString path = Parameter.config_file.toAscii();
        // Declared outside the inner block so that the loaded entries outlive the client scope.
        // Only the loading needs the client's rights; handing the passwords to the servers does
        // not.
        QEL_OnlyPointer<QEL_VqmFile> pFile;
        {
            const QEL_ClientFileScope asClient(client, path);
            pFile =
                Parameter.bi_function == PASSWORD ? QEL_PasswordRunFile::load(path) : QEL_VqmFile::loadVqmfile(path);
        }
        const QEL_List<QEL_VqmFile::ServerEntry>& entries = pFile->getEntries();
        // An entry whose name matches no configured server has no effect.
        for (int32_t i = 0; i < entries.size(); ++i) {
            setServerPassword(entries.get(i).getName(), entries.get(i).getValue());
        }
    } catch (const QEL_Exception& exception) {
        mParsed = false;
        error(QEL_WString(exception.getMessage()), 2, true);
        return -1;
    }
    return 0;
}

// Sets the password on every server of that name and does not stop at the first, unlike
// findBrevikserver. An unknown name is ignored without a message.
void QEL_Para::setServerPassword(const QEL_WString& server, const QEL_WString& password)
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (pServer->getBREVIKServername() == server) {
            pServer->setPassword(password);
        }
    }
}

bool QEL_Para::probeServerAndMgmtClass(Brevikserver& server, const QEL_WString& brviConfig)
{
    return QEL_ServerProbe::probe(server, brviConfig);
}

// One reachable server is enough for success. With three servers of which one answers, the result
// is 0 and the other two are merely not counted; with none, the run is told to stop and -1 is
// returned.
int32_t QEL_Para::brevik_init()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "brevik_init()");
    setupBrv();
    // The API use is given back however the probes end.
    struct BrvUse {
        QEL_Para& planner;
        // Runs on every way out of brevik_init, including an exception that the loop does not
        // catch. It is set up after setupBrv, so a set-up that throws is not followed by a
        // clean-up.
        ~BrvUse() { planner.cleanupBrv(); }
    } use{*this};
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        const QEL_WString name = pServer->getBREVIKServername();
        QEL_TRACE(DRAVIK_MIN, "checking server " << name.toAscii().data());
        // The try block sits inside the loop so that one failing server is logged and the next is
        // still probed. A probe that returns false adds nothing to the count and is not logged
        // here.
        try {
            // The option file and what it names are the client's.
            const QEL_ClientFileScope asClient(getClientIdentity(), brvi_config.toAscii());
            if (probeServerAndMgmtClass(*pServer, brvi_config)) {
                ++mNumAvailServers;
                QEL_TRACE(DRAVIK_MIN, "server is ok");
            }
        } catch (const QEL_Exception& exception) {
            QEL_DefaultLog::error(QEL_MsgString(1214, "VQM1214E", name.toAscii().data(),
                                                exception.getMessage().getText().toAscii().data()));
        }
        QEL_TRACE(DRAVIK_MIN, "setting available servers to " << mNumAvailServers);
    }
    if (mNumAvailServers > 0) {
        return 0;
    }
    QEL_DefaultLog::error(QEL_MsgString(1201, "VQM1201E"));
    send_stop_msg(2);
    QEL_TRACE(DRAVIK_MIN, "akt_servers=" << 0);
    return -1;
}

// Must follow the session and class checks, because it reads the granted sessions, the copy
// numbers and the final Parameter.sessions. Servers are added before the sessions that refer to
// them.
void QEL_Para::registerZarnSessions(QEL_ZarnSessionRegistry& controller)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "registerZarnSessions");
    const int32_t function = Parameter.bi_function;
    // Adds each server that is usable and has sessions, then calls andThen for it. Backup uses the
    // callback to register sessions server by server; archive passes an empty one, since
    // addArchiveSession searches all servers itself.
    const auto addServers = [&](const std::function<void(Brevikserver&)>& andThen) {
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            if (!pServer->usable(function) || pServer->getSessions() <= 0) {
                continue;
            }
            QEL_TRACE(DRAVIK_MIN, "add server " << pServer->getBREVIKServername().toAscii().data());
            controller.addZarnServer(pServer->getBREVIKServername(), pServer->getNodeName(), pServer->getPassword(),
                                     QEL_ServerProbe::sessionOptions(*pServer));
            andThen(*pServer);
        }
    };
    if (Parameter.bi_caller == BRARCHIVE) {
        QEL_TRACE(DRAVIK_MIN, "for archive w/ " << Parameter.sessions << " sessions");
        addServers([](Brevikserver&) {});
        const int32_t copies = Parameter.redologs;
        // One channel holds one session for each copy. With 6 sessions and 2 copies there are 3
        // channels, and the loops ask for 3 * 2 = 6 sessions. The test for zero copies prevents a
        // division by zero.
        const int32_t channels = copies > 0 ? Parameter.sessions / copies : 0;
        QEL_TRACE(DRAVIK_MIN, "channels=" << channels);
        int32_t added = 0;
        for (int32_t channel = 1; channel <= channels; ++channel) {
            QEL_TRACE(DRAVIK_MIN, "cur_channel=" << channel);
            for (int32_t copy = 1; copy <= copies; ++copy) {
                // The copy number matters only for ARCHIVE; other functions ask with 0. A request
                // that finds no class is skipped and does not end the loop.
                added += addArchiveSessionForCopyNr(function == ARCHIVE ? copy : 0, controller) ? 1 : 0;
            }
        }
        // Single gaps are tolerated, but a run without any session is not. This also catches zero
        // copies and more copies than sessions, where channels is 0 and the loops never run.
        if (added == 0) {
            throw QEL_Exception(__FILE__, __LINE__);
        }
        return;
    }
    QEL_TRACE(DRAVIK_MIN, "for backup");
    addServers([&](Brevikserver& server) {
        for (int32_t session = 0; session < server.getSessions(); ++session) {
            // An unused class is preferred, and a used one is taken only if none is left. A server
            // with 3 sessions and 2 classes can thus still register 3 sessions. If neither request
            // yields a class, this round adds nothing.
            QEL_WString name = server.getnextBackupMgmtclass(0, 0, true);
            if (name.isEmpty()) {
                name = server.getnextBackupMgmtclass(1, 0, true);
            }
            MgmtClass* pClass = name.isEmpty() ? nullptr : server.findBackupMgmtClass(name);
            if (pClass != nullptr) {
                controller.addZarnSession(server, *pClass, 0, mSessionCounter++);
            }
        }
    });
}

// Registers at most one session, on the first server in list order that offers a suitable class,
// and returns whether it did.
bool QEL_Para::addArchiveSession(bool ignoreUseCount, int32_t copy, QEL_ZarnSessionRegistry& controller)
{
    // The same rule as in getnextMgmtclass: with several redo log copies the class has to fit the
    // copy number. The two places must stay in step.
    const bool anyCopy = !(Parameter.bi_caller == BRARCHIVE && Parameter.redologs > 1);
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (!pServer->usable(Parameter.bi_function) || pServer->getSessions() <= 0) {
            continue;
        }
        for (int32_t ask = 0; ask < pServer->getSessions(); ++ask) {
            const QEL_WString name = pServer->getnextArchiveMgmtclass(ignoreUseCount ? 1 : 0, copy, anyCopy);
            if (name.isEmpty()) {
                continue;
            }
            MgmtClass* pClass = pServer->findArchiveMgmtClass(name);
            if (pClass == nullptr) {
                continue;
            }
            // mSessionCounter is shared with the backup path and grows with each registered
            // session, so the numbers do not repeat. Archive sessions pass 1 as the third argument
            // where backup sessions pass 0.
            controller.addZarnSession(*pServer, *pClass, 1, mSessionCounter++);
            return true;
        }
    }
    return false;
}

bool QEL_Para::addArchiveSessionForCopyNr(int32_t copy, QEL_ZarnSessionRegistry& controller)
{
    // The second search, which also accepts classes in use, runs only if the first found nothing,
    // so one call never adds two sessions.
    return addArchiveSession(false, copy, controller) || addArchiveSession(true, copy, controller);
}

// Writes only after a password run that ended without error; in other cases the file is left as it
// is. The parameter hides the member function error, hence the this-> in the handler.
void QEL_Para::savevqmfile(int32_t error)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "savevqmfile()");
    QEL_TRACE(DRAVIK_MIN, "(error)=" << error);
    if (error != 0 || Parameter.bi_function != PASSWORD) {
        QEL_TRACE(DRAVIK_MIN, "not saving configfile");
        return;
    }
    const QEL_CString path = Parameter.config_file.toAscii();
    try {
        // Declared before the lock, so the lock is given up first and the client's rights are
        // still in force at that moment.
        const QEL_ClientFileScope asClient(getClientIdentity(), path);
        // One lock from reading to writing, so that no other writer's
        // entries are lost in between.
        QEL_VqmFile::Lock lock(path);
        // Read again under the lock instead of using what parse loaded, so that changes made to
        // the file in the meantime are included.
        QEL_OnlyPointer<QEL_VqmFile> pFile = QEL_PasswordRunFile::load(path);
        QEL_TRACE(DRAVIK_MIN, "starting to write " << servers.size() << " servers");
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            const QEL_WString name = pServer->getBREVIKServername();
            QEL_TRACE(DRAVIK_MIN, "(QEL_CSTR(server->getBREVIKServername()))=" << name.toAscii().data());
            pFile->updatePassword(name.toAscii(), pServer->getPassword().toAscii());
        }
        QEL_PasswordRunFile::save(*pFile, path);
    } catch (const QEL_Exception& exception) {
        // The new passwords are not stored: the run must not end as a
        // success.
        this->error(QEL_WString(exception.getMessage()), 2, false);
        mRc = 2;
    }
}
