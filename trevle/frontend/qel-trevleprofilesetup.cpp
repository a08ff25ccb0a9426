/*
 * Carries a call from its profile file to settled settings for the operation. A profile made by
 * createProfile goes into read, which parses the file into it, swaps in the result of
 * convertSections when a volume type's file has sections, and then runs the volume program,
 * overrides, check and tracing in that order. For a volume type, startVolumeProgram either
 * replaces the process or throws, so the later steps of read run for the other types. Once an init
 * message exists, complete moves the storage paths and the profile into it. Result is filled by
 * both read and complete, and failures leave as exceptions.
 */
#include "trevle/frontend/qel-trevleprofilesetup.h"

#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/profiles/qel-resultlines.h"
#include "common/profiles/qel-multisegmentprofile.h"
#include "common/profiles/qel-vexpointprofileclient.h"
#include "common/profiles/qel-vexpointprofileglobal.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-processimage.h"
#include "platform/korvane-pslayer.h"

namespace {

// Wraps a single value, because the profile's parameter setters take a list of values.
QEL_Profile::ValueList one(const QEL_CString& value)
{
    return QEL_Profile::ValueList{value};
}

}  // namespace

bool QEL_TrevleProfileSetup::isVolumeType(const QEL_WString& type)
{
    return type == QEL_WString(u"volume") || type == QEL_WString(u"volume_online");
}

// The mode is fixed at construction, so the type of the call has to be known before the file is
// parsed.
QEL_OnlyPointer<QEL_TrevleProfile> QEL_TrevleProfileSetup::createProfile(const QEL_TrevleCommandLine& call)
{
    const int32_t kind = isVolumeType(call.type) ? QEL_TrevleProfile::VOLUME_MODE : QEL_TrevleProfile::FILE_MODE;
    return QEL_OnlyPointer<QEL_TrevleProfile>(new QEL_TrevleProfile(kind, QEL_CString()));
}

// Rebuilds this call's own argument vector for the other program. With path "/x/trevle_volume" and
// vendor profile "v.utl", the words "trevle -p a.utl -O 1" become "/x/trevle_volume -p v.utl -O
// 1". An empty vendor profile leaves the word after "-p" as the caller gave it.
std::vector<QEL_CString> QEL_TrevleProfileSetup::volumeArguments(const QEL_CString& path,
                                                                 const QEL_CString& vendorProfile, int32_t argc,
                                                                 const char* const* argv)
{
    std::vector<QEL_CString> arguments;
    for (int32_t index = 0; index < argc; ++index) {
        arguments.push_back(QEL_CString(argv[index]));
    }
    if (vendorProfile.length() > 0) {
        // Writing the bound as index + 1 < size keeps the write to the next word in range: a "-p"
        // in last place stays as it is, and an empty vector doesn't make size() - 1 wrap around.
        for (size_t index = 0; index + 1 < arguments.size(); ++index) {
            if (arguments[index] == QEL_CString("-p")) {
                arguments[index + 1] = vendorProfile;
            }
        }
    }
    // With argc 0 there is no program name to replace, and the vector stays empty.
    if (!arguments.empty()) {
        arguments[0] = path;
    }
    return arguments;
}

// A type that isn't a volume type returns at once, and the caller goes on in this process.
// Otherwise the process image is replaced and nothing after that call runs; getting past it means
// the start failed, so the rest only builds the error.
void QEL_TrevleProfileSetup::startVolumeProgram(QEL_TrevleProfile& profile, const QEL_TrevleCommandLine& call,
                                                int32_t argc, const char* const* argv)
{
    if (!isVolumeType(call.type)) {
        return;
    }
    QEL_CString path = profile.hasProperty("VENDOR_BIN") ? profile.getVendorBin() : QEL_CString("trevle_volume");
    path = QEL_System::makeAbsolutePath(path, QEL_System::getExecutableDirectory());
    QEL_TRACE(APPLICATION_MIN, "spawning " << path);
    const QEL_CString vendorProfile =
        profile.hasProperty("VENDOR_PROFILE") ? profile.getVendorProfile() : QEL_CString();
    std::vector<std::string> arguments;
    for (const QEL_CString& argument : volumeArguments(path, vendorProfile, argc, argv)) {
        arguments.emplace_back(argument.data(), argument.length());
    }
    // A path, not a name: the program is never looked up on PATH.
    const int error = korvane::platform::replaceProcessImage(std::string(path.data(), path.length()), arguments);
    // The error number returned by the failed start is turned into the system's text, so the
    // message names both the path and the reason.
    const QEL_CString text = QEL_ErrnoException::systemErrorText(error);
    throw QEL_Exception(QEL_MsgString(8369, "VQM8369E", path.data(), text.data()));
}

void QEL_TrevleProfileSetup::applyOverrides(QEL_TrevleProfile& profile, const QEL_TrevleCommandLine& call,
                                            const char* pArgument0)
{
    const QEL_CString function = call.function.toAscii();
    // Every function but backup, and a backup with BI_TYPE set to OFFLINE, gets the suspend
    // setting OFFLINE whatever the file says. Only the remaining backups keep the file's value,
    // and among those a volume type with suspend type 2 is refused.
    if (function != QEL_CString("backup") || QEL_System::getenv("BI_TYPE") == QEL_CString("OFFLINE")) {
        profile.replaceParameter("TARGET_DATABASE_SUSPEND", one("OFFLINE"));
    } else if (isVolumeType(call.type) && profile.getSuspendType() == 2) {
        throw QEL_Exception(QEL_MsgString(8370, "VQM8370E"));
    }
    if (call.hasOptionValue) {
        profile.replaceParameter(profile.getZarnBackupKeyword(), one(call.optionValue));
    }
    if (call.hasDeviceClass) {
        profile.replaceParameter("DEVICE_CLASS", one(call.deviceClass));
    }
    // With any other function the force option is ignored without an error.
    if (call.force && (function == QEL_CString("delete") || function == QEL_CString("inquire") ||
                       function == QEL_CString("inquire_detail"))) {
        profile.replaceParameter("DELETE_FORCE", one("YES"));
    }
    // The prefix in the profile is the reference for both options. A backup id without a prefix is
    // refused, with the expected "-P" in the error; with neither option there is nothing to
    // compare.
    const QEL_CString prefix = profile.getBackupIdPrefix();
    if (!call.hasPrefix) {
        if (call.hasBackupId) {
            throw QEL_IllegalParameterException(QEL_CString("'<empty>'"), QEL_CString("'-P ") + prefix + "'", __FILE__,
                                                __LINE__);
        }
    } else {
        if (call.prefix != prefix) {
            throw QEL_Exception(QEL_MsgString(8359, "VQM8359E", "BACKUPIDPREFIX", prefix.data(), call.prefix.data()));
        }
        // The id must begin with the six characters of the prefix: with prefix "ABCDEF",
        // "ABCDEF0123" passes and "ABCDEX0123" does not. The length test comes first so that no
        // six characters are taken from a shorter id. A prefix given without an id fails here too.
        const bool matches = call.backupId.length() >= 6 && QEL_CString(call.backupId.data(), 6) == call.prefix;
        if (!matches) {
            throw QEL_IllegalParameterException(QEL_CString("'-B ") + call.backupId + "'",
                                                QEL_CString("'-B ") + call.prefix + "*'", __FILE__, __LINE__);
        }
    }
    // The answer comes from how the program was called: "/usr/plenk/trevle" has the tail at 5, and
    // 5 + 12 is its length of 17, so the value is NO. A bare "trevle" or a null argument gives
    // YES. Setting QXM_IGNORE_ERP_CHECK leaves the profile's own value alone.
    if (isVolumeType(call.type) && !QEL_System::isEnvSet("QXM_IGNORE_ERP_CHECK")) {
        const std::string argument0 = pArgument0 != nullptr ? pArgument0 : "";
        const std::string tail = "plenk/trevle";
        const size_t found = argument0.find(tail);
        const bool fromPlenk = found != std::string::npos && found + tail.size() == argument0.size();
        profile.replaceParameter("CALLED_FROM_ERP", one(fromPlenk ? "NO" : "YES"));
    }
}

// The caught exception is changed in place and thrown on with a bare throw, so callers still see
// its original type, with the path message added after the first text.
void QEL_TrevleProfileSetup::check(QEL_TrevleProfile& profile, const QEL_WString& path)
{
    try {
        profile.validate();
    } catch (QEL_Exception& exception) {
        const QEL_CString pathText = path.toAscii();
        QEL_WString text = exception.getMsgString();
        // Each message on a line of its own.
        if (text.length() > 0 && text[text.length() - 1] != u'\n') {
            text += QEL_WString(u"\n");
        }
        text += QEL_WString(QEL_MsgString(1001, "VQM1001E", pathText.data()));
        exception.setText(text);
        throw;
    }
}

QEL_OnlyPointer<QEL_TrevleProfile> QEL_TrevleProfileSetup::convertSections(const QEL_CString& path,
                                                                           const QEL_Time& start)
{
    QEL_TRACE(APPLICATION_MIN, "Found multisegment profile.");
    QEL_OnlyPointer<QEL_TrevleProfile> converted(new QEL_TrevleProfile(QEL_TrevleProfile::VOLUME_MODE, QEL_CString()));
    QEL_VexpointProfileGlobal global;
    // On the heap because the converted profile takes ownership of it further down. The global
    // profile stays on the stack, so whatever is needed from it has to be copied over before this
    // method returns.
    QEL_OnlyPointer<QEL_VexpointProfileClient> pClient(new QEL_VexpointProfileClient(1, -1));
    QEL_VexpointProfileClient& client = *pClient;
    QEL_MultiSegmentProfile sections(QEL_OnlyPointer<QEL_Profile>(new QEL_Profile(0, QEL_CString())));
    // Section types have to be registered before parsing, so that each section is read by the
    // profile class that fits it.
    sections.registerSectionType("CLIENT", QEL_OnlyPointer<QEL_Profile>(new QEL_VexpointProfileClient(1, -1)));
    sections.registerSectionType("GLOBAL", QEL_OnlyPointer<QEL_Profile>(new QEL_VexpointProfileGlobal()));
    {
        QEL_Profile::StandardParser parser(path);
        parser.parse(sections);
    }
    // The sections are taken as copies, so both profiles stay valid after the parsed container is
    // gone.
    global.insertParent(sections.getSectionCopy("GLOBAL"), 0);
    client.insertParent(sections.getSectionCopy("CLIENT"), 0);
    global.validate();
    // Set before the check, so that the client section is validated with this application type.
    client.replaceParameter("APPLICATION_TYPE", one("SAP_ORACLE"));
    client.validate();

    // Every statement moves, not only the first: a section may give one per
    // device class, and the later ones would be lost.
    const QEL_CString backupKeyword = client.getZarnBackupKeyword();
    const QEL_Profile::ValueList backupValues = client.getStatementWords(backupKeyword, true);
    for (const QEL_CString& value : backupValues) {
        if (!QEL_Profile::isUndefinedValue(value)) {
            QEL_TRACE(APPLICATION_MIN, backupKeyword << " value: " << value);
        }
    }
    // Removed only after its values were read, and before the client becomes a parent, so the
    // statement is carried over under the converted profile's own keyword. The version statements
    // below follow the same order.
    client.removeProperty(backupKeyword, false);
    converted->setParameter(converted->getZarnBackupKeyword(), backupValues);
    const QEL_CString versionsKeyword = client.getMaxVersionsKeyword();
    const QEL_Profile::ValueList versions = client.getStatementWords(versionsKeyword, true);
    client.removeProperty(versionsKeyword, false);
    converted->setParameter(converted->getMaxVersionsKeyword(), versions);

    // Ownership moves to the converted profile here, so every change to the client section has to
    // come before this line.
    converted->insertParent(QEL_OnlyPointer<QEL_Profile>(pClient.release()), 0);
    converted->setParameter("TRACE", one(global.getSingleProperty("TRACE", true)));
    converted->setParameter("PLENK_DIR", one(global.getPlenkDir()));
    const QEL_CString traceName = QEL_CString("client.") + start.format("%Y%m%d%H%M%S") + ".trace";
    converted->setParameter("TRACEFILE", one(QEL_System::makeAbsolutePath(traceName, global.getLogDir())));
    converted->setParameter("VXC_FIPS_MODE", one(global.getVxcFipsMode()));
    converted->setParameter("ENFORCE_TLSMAX", one(global.isTlsMaxEnforced() ? "YES" : "NO"));
    // PLENKD may have several values, so all are collected in their order instead of taking a
    // single one.
    QEL_Profile::ValueList daemon;
    for (QEL_Profile::ValueIterator values = global.getProperties("PLENKD", true); values.hasNext();) {
        daemon.push_back(values.next());
    }
    converted->setParameter("PLENKD", daemon);
    // Checked last, when the parent and all copied parameters are in place.
    converted->validate();
    return converted;
}

void QEL_TrevleProfileSetup::read(QEL_OnlyPointer<QEL_TrevleProfile>& pProfile, const QEL_TrevleCommandLine& call,
                                  int32_t argc, const char* const* argv, bool hana, const QEL_Time& start,
                                  Result& result)
{
    const QEL_CString path = call.profilePath.toAscii();
    {
        QEL_Profile::StandardParser parser(path);
        parser.parse(*pProfile);
    }
    // The first parse serves to detect sections; a file that has them is then parsed again from
    // its path by convertSections, and the first profile is dropped.
    if (pProfile->hasProperty(">>>") && isVolumeType(call.type)) {
        pProfile = convertSections(path, start);
    }
    // Bound only after the possible swap above; a reference taken earlier would still name the
    // replaced profile.
    QEL_TrevleProfile& profile = *pProfile;
    result.portText = profile.getDravikPort(QEL_System::getenv("DRAVIK_PORT"));
    // Only the first of two values names a host; a single value is a port.
    if (profile.hasProperty("DRAVIK") && profile.getValueCount("DRAVIK", false, 0) == 2) {
        result.dravikHost = profile.getDravikHost();
    }
    startVolumeProgram(profile, call, argc, argv);
    applyOverrides(profile, call, argc > 0 ? argv[0] : nullptr);
    profile.setPasswordRun(call.function == QEL_WString(u"password"));
    // Runs after the overrides, so the check sees the values the operation will use and not only
    // those in the file.
    check(profile, call.profilePath);
    result.traceFile = profile.getTraceFileForNewBid();
    if (hana) {
        QEL_ResultLines::write(QEL_ResultLines::softwareId(), QEL_ResultLines::Entry::LOG);
        QEL_CString padded = call.user;
        // Fills the user name up to six characters: "AB" becomes "AB____", while six or more stay
        // unchanged.
        while (padded.length() < 6) {
            padded += "_";
        }
        result.traceFile = profile.getTraceFile(padded) + "." + QEL_System::getHostName() + "." +
                           start.format("%Y%m%d%H%M%S") + "." +
                           QEL_CString(std::to_string(pslayer::processId()).c_str()) + ".trevle";
    }
    // Comes last because the HANA branch may still have changed the trace file name.
    activateTracing(result.traceFile, static_cast<int32_t>(profile.getTraceFlags()), profile.getTraceMax());
}

void QEL_TrevleProfileSetup::complete(QEL_InitMessage& message, QEL_OnlyPointer<QEL_TrevleProfile> profile,
                                      const QEL_TrevleCommandLine& call, Result& result)
{
    // Ties an environment variable to the profile getter and the message setter for the same path,
    // so one loop treats all three alike.
    struct PathSetting {
        const char* name;
        QEL_CString (QEL_TrevleProfile::*get)();
        void (QEL_InitMessage::*set)(const QEL_WString&);
    };
    const PathSetting settings[] = {
        {"BRVI_DIR", &QEL_TrevleProfile::getBrviDir, &QEL_InitMessage::setBrviDir},
        {"BRVI_CONFIG", &QEL_TrevleProfile::getBrviConfig, &QEL_InitMessage::setBrviConfig},
        {"BRVI_LOG", &QEL_TrevleProfile::getBrviLog, &QEL_InitMessage::setBrviLog},
    };
    bool changed = false;
    for (const PathSetting& setting : settings) {
        const QEL_CString value = ((*profile).*(setting.get))();
        // An empty value means the profile doesn't set this path, and the message and the
        // environment keep what they had.
        if (value.length() > 0) {
            (message.*(setting.set))(QEL_WString(value));
            QEL_System::setenv(setting.name, value);
            changed = true;
        }
    }
    // All three paths are read back from the environment, so one the profile left out is passed on
    // with its existing value.
    if (changed) {
        // The storage client read the environment when the application
        // was made; the profile's paths win there too.
        QEL_ZarnApi::instance()->setEnvironment(QEL_System::getenv(QEL_WString(u"BRVI_DIR")),
                                                QEL_System::getenv(QEL_WString(u"BRVI_CONFIG")),
                                                QEL_System::getenv(QEL_WString(u"BRVI_LOG")));
    }
    if (call.function == QEL_WString(u"backup") && profile->getIncrementalType() != 0 &&
        !QEL_System::isEnvSet("VORN_BACKUP_CONTROLFILE")) {
        profile->setIncrementalType(0);
    }
    // Both settings are read before the profile is released to the message below.
    result.fipsMode = profile->getVxcFipsMode();
    result.tlsMax = profile->isTlsMaxEnforced();
    // Without a profile option the message gets nothing, and the profile is destroyed when this
    // method returns.
    if (call.hasProfile) {
        message.setProfile(call.profilePath, QEL_OnlyPointer<QEL_Profile>(profile.release()));
    }
}
