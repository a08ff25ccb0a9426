/*
 * Carries one call of the program from argv to the exit code. It masks secret operands, opens the
 * message catalogue, reads the options, then builds the profile, the application object and the
 * init message and checks them. Problems are gathered and logged together before the usage text; a
 * call without them goes on to the catalogue password, the check or the data mover. The default
 * log is shared by all these steps: the output option adds writers to it, and errors or warnings
 * its writer has seen turn a result of 0 into 1 at the end.
 */
#include "trevle/frontend/qel-trevlemain.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/handlers/qel-datamoverhandlers.h"
#include "common/messages/qel-productversion.h"
#include "common/profiles/qel-initmessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgcatexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "library/base/qel-time.h"
#include "library/base/qel-wstringtokenizer.h"
#include "library/communication/qel-messagestreamexception.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "trevle/frontend/qel-bricallback.h"
#include "trevle/frontend/qel-brientry.h"
#include "trevle/frontend/qel-catalogpassword.h"
#include "trevle/frontend/qel-logonaheadhandler.h"
#include "trevle/frontend/qel-checkdravik.h"
#include "trevle/frontend/qel-consolelogwriter.h"
#include "trevle/frontend/qel-fileonlinehandler.h"
#include "trevle/frontend/qel-trevlecommandline.h"
#include "trevle/frontend/qel-trevleforhana.h"
#include "trevle/frontend/qel-trevleprofilesetup.h"

namespace {

using WriterPtr = std::shared_ptr<QEL_LogWriter>;

// The init message check of trevle: "check" is a function of its own, and
// an empty input file means that the list is typed at the console.
class InitMessageValidation : public QEL_InitMessage::ValidationHandler {
public:
    // Answers true for "check" without asking the base handler, which still decides on other
    // functions.
    bool invalidFunction(const QEL_WString& value) override
    {
        return value == QEL_WString(u"check") || QEL_InitMessage::ValidationHandler::invalidFunction(value);
    }
    bool invalidInputFile(const QEL_WString& value) override
    {
        return value.length() == 0 || QEL_InitMessage::ValidationHandler::invalidInputFile(value);
    }
};

std::string catalogueDirectory()
{
    const QEL_CString own = QEL_System::getExecutableDirectory();
    return QEL_NlsWrapper_catalogueDirectory(std::string(own.data(), own.length()), "zarnerp.cat");
}

// The HANA mode has a header message of its own; the legal text follows on a new line in both
// modes, and the whole goes out as one log entry.
void printVersionBanner(bool hana)
{
    using namespace QEL_ProductVersion;
    QEL_MsgString banner =
        hana ? QEL_MsgString(319, "HANA_HEADER", kVersion, kRelease, kLevel, kSublevel, "", kPlatform, kBuild,
                             kBuildDate)
             : QEL_MsgString(307, "VQM0307X", kVersion, kRelease, kLevel, kSublevel, "", kPlatform, kBuild, kBuildDate);
    const QEL_MsgString legal = QEL_NlsWrapper_getBanner();
    banner += QEL_WString(u"\n");
    banner += legal;
    QEL_DefaultLog::info(banner);
}

// A password operand as "server:node:***": the command line may be echoed
// into the log and the trace, the secret never.
QEL_CString maskedPasswordOperand(const char* pOperand)
{
    // The copy runs up to and including the second ':'. For "srv:node1:abc" that is 10 characters,
    // "srv:node1:", and the result is "srv:node1:***". With fewer than two colons it cannot be
    // told which part is secret, so nothing of the operand is shown.
    const char* first = std::strchr(pOperand, ':');
    const char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
    if (second == nullptr) {
        return QEL_CString("***");
    }
    return QEL_CString(pOperand, static_cast<size_t>(second - pOperand + 1)) + "***";
}

// Splits each operand into server, node and password and gives them to the callback:
// "srv:node1:abc" becomes "srv", "node1" and "abc". The operands must come from the words as
// given, since those in argv are already masked.
void storePasswords(QEL_BriCallback& callback, const std::vector<QEL_CString>& operands)
{
    for (const QEL_CString& operand : operands) {
        QEL_WStringTokenizer tokens{QEL_WString(operand)};
        const QEL_WString server = tokens.nextToken(QEL_WString(u":"));
        const QEL_WString node = tokens.nextToken(QEL_WString(u":"));
        // The last token ends at a blank instead of a ':', so that a colon inside the password
        // does not cut it short.
        const QEL_WString password = tokens.nextToken(QEL_WString(u" "));
        callback.setPassword(server, node, password);
    }
}

}  // namespace

// Returns the process exit code. A catalogue that cannot be opened and the outcomes HELP, VERSION
// and END return directly; the other paths, exceptions caught in the main block included, pass
// through the end messages and the corrections of the result at the bottom.
int32_t QEL_TrevleMain::run(int32_t argc, char** argv)
{
    // Before anything that reads a file or can wait: until then any user
    // of the host could read the passwords from the process table. The call
    // is read from the words as given; everything that shows the command
    // line sees argv.
    const std::vector<std::string> given = QEL_TrevleCommandLine::hideSecretOperands(argc, argv);
    // Holds pointers into the strings of given, which therefore has to stay alive and unchanged as
    // long as these words are in use.
    std::vector<const char*> givenWords;
    for (const std::string& word : given) {
        givenWords.push_back(word.c_str());
    }
    // Ends the list with a null pointer, as argv itself ends.
    givenWords.push_back(nullptr);
    const char* const* arguments = argv;
    QEL_StackTraceMark::initialize();
    QEL_System::setArgs(argc, arguments);
    QEL_Time start;
    const bool hana = QEL_TrevleCommandLine::isHanaProgram(argc > 0 ? argv[0] : nullptr);

    // Both console writers are made before the catalogue is opened, but only standard output joins
    // the default log now. Standard error is used directly for problems that arise before it
    // becomes a log writer: the catalogue and the -o file.
    const WriterPtr standardOutput = std::make_shared<QEL_ConsoleLogWriter>(stdout, false);
    QEL_DefaultLog::create(standardOutput);
    const WriterPtr standardError = std::make_shared<QEL_ConsoleLogWriter>(stderr, true);
    try {
        // A failure ends the call with 2 before an option is read; no end messages are written.
        QEL_NlsWrapper_init("zarnerp.cat", catalogueDirectory().c_str(), 0, nullptr);
    } catch (const QEL_MsgCatException& exception) {
        standardError->error(exception.getMessage());
        return 2;
    }

    QEL_CountedPointer<QEL_BriCallback> pcCallback(new QEL_BriCallback());
    pcCallback->setLogWriter(QEL_DefaultLog::getWriter());
    QEL_CountedPointer<QEL_DataMover::FileAccessHandler> pcFileAccess(new QEL_DataMover::FileAccessHandler());
    // A second, non-owning pointer to the handler that pcFileAccess owns. Both stand outside the
    // block below, so the waiting time can still be read after the application is gone.
    QEL_FileOnlineHandler* pOnlineHandler = nullptr;
    setTraceCommandLine(argc, arguments);
    QEL_TRACE(APPLICATION_MIN, "Trevle::main");

    QEL_TrevleCommandLine call;
    WriterPtr outputFile;
    // Preset to failure: a rejected call or an exception leaves the 2 in place, because result is
    // assigned only when catalogPassword or the application's run has returned.
    int32_t result = 2;
    bool simulationInstalled = false;
    {
        // Released at the end in this order: init message, application,
        // profile; the input list lives until then.
        QEL_OnlyPointer<QEL_TemporaryFile> pInputList;
        QEL_OnlyPointer<QEL_InitMessage> pInitMessage;
        std::unique_ptr<QEL_BriEntry> pApplication;
        QEL_OnlyPointer<QEL_TrevleProfile> pProfile;
        try {
            // Called by parse for the -o file. Mode "w+" empties an existing file. On success the
            // log has three writers, standard output, the file and standard error, until the set
            // is rebuilt before the work starts.
            const auto openOutput = [&](const QEL_CString& path) {
                std::FILE* pFile = std::fopen(path.data(), "w+");
                if (pFile == nullptr) {
                    standardError->error(QEL_MsgString(61, "VQM0061W", path.data()));
                    return false;
                }
                outputFile = std::make_shared<QEL_ConsoleLogWriter>(pFile, false);
                QEL_DefaultLog::create(outputFile);
                QEL_DefaultLog::create(standardError);
                return true;
            };
            // Reads the unmasked words: from argv the passwords would arrive as asterisks. The
            // three outcomes handled next return before a profile or an application object exists.
            const QEL_TrevleCommandLine::Outcome outcome = call.parse(argc, givenWords.data(), hana, openOutput);
            if (outcome == QEL_TrevleCommandLine::Outcome::HELP) {
                QEL_DefaultLog::info(QEL_MsgString(306, "VQM0306X"));
                return 0;
            }
            if (outcome == QEL_TrevleCommandLine::Outcome::VERSION) {
                printVersionBanner(hana);
                return 0;
            }
            if (outcome == QEL_TrevleCommandLine::Outcome::END) {
                printVersionBanner(hana);
                return 1;
            }
            if (!call.hasType) {
                call.type = QEL_WString(u"file");
            }
            // Without a switch directory the default file access stays; the missing directory is
            // reported with the other noted problems below. The names are appended directly, which
            // works because the directory already ends in its separator.
            if (call.online && !call.switchDirectoryMissing) {
                const QEL_CString directory = call.switchDirectory;
                pOnlineHandler = new QEL_FileOnlineHandler(directory + ".switch.lis", directory + ".switch.log",
                                                           directory + ".switch.sem", 43200);
                pcFileAccess = QEL_CountedPointer<QEL_DataMover::FileAccessHandler>(pOnlineHandler);
            }
            printVersionBanner(hana);

            pProfile = QEL_TrevleProfileSetup::createProfile(call);
            QEL_TrevleProfileSetup::Result setup;
            // Without a profile nothing is read and setup keeps its initial values; the call is
            // rejected further down with VQM0000E.
            if (call.hasProfile) {
                QEL_TrevleProfileSetup::read(pProfile, call, argc, givenWords.data(), hana, start, setup);
            }
            // The prefix has to be set before the copies of fakeMode are made for the storage
            // layer and, later, the init message. It is "sofake" for an enabled simulation with
            // server mode 2 and "fake" otherwise, also when no simulation is enabled.
            if (call.function == QEL_WString(u"backup")) {
                call.fakeMode.setFilespacePrefix(
                    QEL_CString(call.fakeMode.isEnabled() && call.fakeMode.getServerMode() == 2 ? "sofake" : "fake"));
            }
            QEL_ZarnApi::setFakeMode(new QEL_FakeMode(call.fakeMode));
            // The storage layer drops its settings with the last
            // application object, before the end messages.
            simulationInstalled = call.fakeMode.isEnabled();

            if (hana) {
                pApplication.reset(
                    new QEL_TrevleForHana(pcCallback, call.level, call.externalBackupId, call.count, call.user));
            } else {
                pApplication.reset(new QEL_BriEntry(pcCallback));
            }
            // The callback gets a plain pointer to the application's data mover. The callback
            // outlives the application, so it must not use that pointer once pApplication has been
            // reset.
            pcCallback->setDataMover(pApplication->getDataMover().get());
            pApplication->setDravikHost(setup.dravikHost);

            // In HANA mode this throws when SAPSYSTEMNAME is empty, which ends the call with 2.
            // The reference taken next points into the object held by pInitMessage and is valid
            // only as long as that is.
            pInitMessage = pApplication->getInitMessage();
            QEL_TrevleInitMessage& message = QEL_TrevleInitMessage::asTrevleInitMessage(*pInitMessage);
            message.setSenderVersion(pApplication->getVersion());
            if (call.function.length() > 0) {
                message.setFunction(call.function);
            }
            // The profile is moved out here; from now on it is reached through
            // message.getProfile(), as the catalog_password branch does.
            QEL_TrevleProfileSetup::complete(message, std::move(pProfile), call, setup);
            message.setInputFile(call.inputFile);
            message.setCommandFlag(hana ? true : call.cFlag);
            if (call.type.length() > 0) {
                message.setType(call.type);
            }
            if (call.hasPrefix) {
                message.setBackupId(call.backupId);
            }
            message.setFakeMode(call.fakeMode);

            const bool passwordFunction =
                call.function == QEL_WString(u"password") || call.function == QEL_WString(u"catalog_password");
            // Calls that name no input file get their list from createInFile, except for the two
            // password functions, whose data are the operands.
            const bool needsInputList = !passwordFunction && !call.hasInputFile;

            if (call.fakeMode.isEnabled()) {
                QEL_CString line;
                // Words from optind on are the operands the option scan left over. For the
                // password functions they are masked once more, so this line does not depend on
                // argv having been masked at the start.
                for (int32_t index = 0; index < argc; ++index) {
                    const bool operand = index >= QEL_System::optind;
                    line += operand && passwordFunction ? maskedPasswordOperand(argv[index]) : QEL_CString(argv[index]);
                    line += " ";
                }
                QEL_DefaultLog::info(QEL_MsgString(12, "VQM0012I", line.data()));
            }

            bool inError = false;
            QEL_CString fakeReason;
            bool fakeRejected = false;
            // Validation and the simulation check need a profile to have been given; without one
            // the single error VQM0000E stands for both.
            if (!call.hasProfile) {
                QEL_DefaultLog::error(QEL_MsgString(0, "VQM0000E"));
                inError = true;
            } else {
                InitMessageValidation validation;
                if (!message.validate(validation) || call.usage) {
                    inError = true;
                }
                if (!call.fakeMode.checkSettings(fakeReason, call.function.toAscii())) {
                    fakeRejected = true;
                    inError = true;
                }
            }
            // The blocks from here on only log what was noted, so that one call shows several
            // mistakes at once. Whether the work starts is decided below by inError and
            // call.usage.
            if (call.unknownOption) {
                QEL_DefaultLog::error(QEL_MsgString(64, "VQM0064E", call.offendingOptions.data()));
            }
            if (call.missingArgument) {
                QEL_DefaultLog::error(QEL_MsgString(65, "VQM0065E", call.offendingOptions.data()));
            }
            if (call.switchDirectoryMissing) {
                QEL_DefaultLog::error(QEL_MsgString(7, "VQM0007E", "file_online", "SAPBACKUP"));
            }
            if (call.simulationWithoutSimulation) {
                QEL_DefaultLog::error(QEL_MsgString(9, "VQM0009E", call.simulationOption.data()));
            }
            if (call.badSimulationValue) {
                QEL_DefaultLog::error(QEL_MsgString(10, "VQM0010E", call.simulationOption.data()));
            }
            if (fakeRejected) {
                QEL_DefaultLog::error(QEL_MsgString(11, "VQM0011E", fakeReason.data()));
            }
            // The function "password" does not end here: with the passwords stored it goes on
            // through init and run like a backup.
            if (call.function == QEL_WString(u"password")) {
                storePasswords(*pcCallback, call.operands);
            }

            if (inError || call.usage) {
                QEL_DefaultLog::error(QEL_MsgString(306, "VQM0306X"));
            } else {
                // The temporary file's name takes the place of the missing input file. The start
                // time is taken again so that the time spent on making the list does not count as
                // run time.
                if (needsInputList) {
                    pInputList = pApplication->createInFile(call.function.toAscii());
                    message.setInputFile(QEL_WString(pInputList->getFileName()));
                    start = QEL_Time();
                }
                // Rebuilds the writers for the work itself. Without -o that is standard output
                // alone; with -o standard output is dropped and the file and standard error
                // remain. For the function "password" with -o all three writers stay.
                if (!outputFile) {
                    QEL_DefaultLog::clear();
                    QEL_DefaultLog::create(standardOutput);
                } else if (call.function != QEL_WString(u"password")) {
                    QEL_DefaultLog::clear();
                    QEL_DefaultLog::create(outputFile);
                    QEL_DefaultLog::create(standardError);
                }
                if (call.force) {
                    QEL_DefaultLog::warning(QEL_MsgString(8373, "VQM8373W"));
                }
                QEL_TRACE(APPLICATION_MIN, "do it");
                // This function takes one operand, the first; without operands an empty string is
                // passed on. The application is created by now but its init is not called.
                if (call.function == QEL_WString(u"catalog_password")) {
                    result = catalogPassword(*message.getProfile(),
                                             call.operands.empty() ? QEL_CString() : call.operands.front());
                } else if (call.function == QEL_WString(u"check")) {
                    checkDravik(setup.portText);
                } else {
                    // The handlers and their registration are put in place before init and run,
                    // the calls that start the data mover's work.
                    QEL_DataMoverHandlers::install();
                    // The daemon's server entries sent ahead of the
                    // configuration are logged on to while it makes the id.
                    QEL_DataMover::setHandlerRegistration(&QEL_LogonAheadHandler::registerWithDataMoverHandlers);
                    pApplication->init(setup.portText, setup.fipsMode, setup.tlsMax);
                    QEL_DefaultLog::info(QEL_MsgString(5, "VQM0005I", start.format("%c").data()));
                    result = pApplication->run(message, pcFileAccess);
                }
            }
        } catch (const QEL_MessageStreamException&) {
            // A broken connection is logged with a fixed text in place of the exception's own
            // message. Like the two handlers below, this one only logs and lets the call reach the
            // end messages.
            QEL_DefaultLog::error(QEL_MsgString(9001, "VQM9001E", "DRAVIK connection failure"));
        } catch (const QEL_Exception& exception) {
            QEL_DefaultLog::error(exception.getMessage());
        } catch (...) {
            QEL_DefaultLog::error(QEL_MsgString(9001, "VQM9001E", "unknown exception caught in main"));
        }
        // Released by hand because leaving the block would destroy these objects in the reverse
        // order of their declaration, the profile first. The try block keeps an exception thrown
        // during the release from skipping the end messages.
        try {
            pInitMessage = nullptr;
            pApplication.reset();
            pProfile = nullptr;
        } catch (const QEL_Exception& exception) {
            QEL_DefaultLog::error(exception.getMessage());
        }
    }
    if (pOnlineHandler != nullptr) {
        QEL_DefaultLog::info(QEL_MsgString(405, "VQM0405I", pOnlineHandler->getWaitedTotal()));
    }
    const QEL_Time end;
    QEL_DefaultLog::info(QEL_MsgString(20, "VQM0020I", end.format("%c").data()));
    // Counted from the last value of start, which is later than the program start when a list was
    // made.
    const QEL_WString elapsed = QEL_System::formatDuration(end.getTime() - start.getTime());
    QEL_DefaultLog::info(QEL_MsgString(21, "VQM0021I", elapsed.toAscii().data()));
    WriterPtr writer = QEL_DefaultLog::getWriter();
    // A run that returned 0 but logged an error or a warning, for instance the VQM8373W of a
    // forced call, ends with 1.
    if (result == 0 && writer && (writer->hasError() || writer->hasWarning())) {
        result = 1;
    }
    // Has to follow the step above: a HANA backup with one warning goes from 0 to 1 there and back
    // to 0 here. A 2 is left alone, so real failures still reach HANA.
    if (hana && result == 1) {
        result = 0;
        QEL_TRACE(APPLICATION_MIN,
                  "Corrected return code from 1 to 0 since SAP Hana handles return codes != 0 as error.");
    }
    QEL_DefaultLog::info(QEL_MsgString(24, "VQM0024I", result));
    // Comes after the result message, so a simulated run may log 0 and still exit with 2. A caller
    // that checks the exit code then cannot take a simulation for a successful backup.
    if (simulationInstalled) {
        QEL_DefaultLog::info(QEL_MsgString(458, "VQM0458I"));
        result = 2;
    }
    try {
        stopTrace();
    } catch (...) {
        // The trace's end changes nothing of the outcome.
    }
    return result;
}
