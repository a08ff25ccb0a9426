// The init message: its fields on the wire with the profile it carries,
// older and newer streams, the validation of the call parameters, the
// profile and SID, and what the caller values are (not) good for.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "common/profiles/qel-initmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/profiles/initmessage-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using proftest::strs;

// Tests the init message from filling it to sending, reading, validating and using it. Messages of
// the base class and three subclasses go through the string serialisation and must come back
// equal, with the objects they own. Older stream versions are produced by the writer itself, newer
// or damaged ones by editing the text before it is read. The validation tests start from a message
// that passes, change it, and compare the errors collected in the fixture's log. The support
// fixture provides the filled values, the temporary directory and that log.
class InitMessageTest : public inittest::InitMessageTest {};

// ---- wire form -------------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    // Makes a fresh object for each call; the test takes ownership of it.
    std::function<QEL_InitMessage*()> make;
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class InitMessageRoundTripTest : public inittest::InitMessageTest,
                                 public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(InitMessageRoundTripTest, ReadsBackWithItsProfile)
{
    QEL_OnlyPointer<QEL_InitMessage> message(GetParam().make());
    // Sets the values that the checks further down look for, such as 77 for the network
    // throughput. It runs after the factory, which has set the fields that only the subclass has.
    fill(*message);
    QEL_OnlyPointer<QEL_Serializable> read(proftest::roundTrip(*message).release());
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(str(read->getClassName()), str(message->getClassName()));
    // Equality is asked in both directions because each object answers with its own equals, and
    // the two must agree.
    EXPECT_TRUE(read->equals(*message));
    EXPECT_TRUE(message->equals(*read));

    QEL_InitMessage& copy = QEL_InitMessage::asInitMessage(*read);
    ASSERT_NE(copy.getProfile(), nullptr);
    // The profile must come back as the class it was sent as, not merely as a plain profile with
    // the same values.
    EXPECT_TRUE(copy.getProfile()->isInstanceOf(proftest::TestSection::kName));
    EXPECT_TRUE(copy.getProfile()->equals(*message->getProfile()));
    // Both values of the parameter must arrive, in their order.
    EXPECT_EQ(strs(copy.getProfile()->getValueList("MAX_VERSIONS", true)), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(str(copy.getProfile()->getSingleProperty("FROM_PARENT", true)), "p");
    ASSERT_NE(copy.getExtraProfile(), nullptr);
    EXPECT_EQ(str(copy.getExtraProfile()->getSingleProperty("EXTRA", true)), "x");
    ASSERT_NE(copy.getSenderVersion(), nullptr);
    EXPECT_TRUE(copy.getSenderVersion()->isEqual(QEL_Version(u"trevle", 8, 1, 2, 3)));
    EXPECT_EQ(copy.getFakeMode().getNetworkThroughput(), 77);
    EXPECT_TRUE(copy.getFakeMode().isEnabled());
    EXPECT_EQ(copy.getCallerValue2(), 12);
    EXPECT_EQ(str(copy.getBiMode()), "ALL");
    EXPECT_EQ(str(copy.getReservedString(5)), "5");
    EXPECT_EQ(str(copy.getCommandLine()), "trevle -f backup");
    ASSERT_NE(copy.getAuxiliaryObject(), nullptr);
    EXPECT_TRUE(copy.getAuxiliaryObject()->isInstanceOf(u"QEL_FakeMode"));

    // A changed field makes the messages differ; so does a changed profile value.
    QEL_OnlyPointer<QEL_InitMessage> changed(message->clone());
    // The change goes into the clone's profile. A shared profile would change the original too,
    // which the last check of this test rules out, and the two messages would still be equal.
    changed->getProfile()->setValue("NAME", "other");
    EXPECT_FALSE(changed->equals(*message));
    EXPECT_EQ(str(message->getProfile()->getSingleProperty("NAME", true)), "in the message");
}

// Each subclass sets fields of its own to values other than the usual ones, so that a field left
// out of its stream shows up as inequality after reading. The base message needs nothing beyond
// what fill gives it.
INSTANTIATE_TEST_SUITE_P(Classes, InitMessageRoundTripTest,
                         ::testing::Values(RoundTripCase{"Init", [] { return new QEL_InitMessage(); }},
                                           RoundTripCase{"Trevle",
                                                         [] {
                                                             auto m = new QEL_TrevleInitMessage();
                                                             m->setCommandFlag(true);
                                                             m->setBackupId("bid");
                                                             // The wire form puts each item on a line of its own,
                                                             // so line breaks inside a string must be carried by
                                                             // its length and not be taken for the end of the
                                                             // item.
                                                             m->setInputFileContent("line 1\nline 2\n");
                                                             return m;
                                                         }},
                                           RoundTripCase{"Bri",
                                                         [] {
                                                             auto m = new QEL_BriInitMessage();
                                                             m->setAttachedObject(
                                                                 QEL_OnlyPointer<QEL_Serializable>(new QEL_FakeMode()));
                                                             return m;
                                                         }},
                                           RoundTripCase{"Hana",
                                                         [] {
                                                             auto m = new QEL_TrevleForHanaInitMessage();
                                                             m->setHanaBid("hanabid");
                                                             m->setHanaUser("SYSTEM");
                                                             // A negative number shows that the sign survives the
                                                             // text form.
                                                             m->setHanaNumber(-42);
                                                             m->setRetrievalPath("/retrieve");
                                                             return m;
                                                         }}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(InitMessageTest, DefaultsAndNullObjectsTravel)
{
    QEL_InitMessage message;
    EXPECT_EQ(str(message.getFunction()), "undef");
    EXPECT_EQ(str(message.getType()), "file");
    EXPECT_EQ(str(message.getReservedWord()), "undef");
    // The working directory is not a fixed default: a new message takes the current directory of
    // the process.
    EXPECT_EQ(str(message.getWorkingDirectory()), str(QEL_System::getCurrentDirectory()));
    EXPECT_EQ(message.getCallerValue1(), -1);
    EXPECT_EQ(message.getCallerValue3(), 0);
    // The message was not filled, so its object pointers are null when it is written.
    QEL_OnlyPointer<QEL_Serializable> read(proftest::roundTrip(message).release());
    QEL_InitMessage& copy = QEL_InitMessage::asInitMessage(*read);
    EXPECT_TRUE(copy.equals(message));
    // Null has to come back as null; an empty object in its place would look like a profile or a
    // version that was sent.
    EXPECT_EQ(copy.getProfile(), nullptr);
    EXPECT_EQ(copy.getSenderVersion(), nullptr);
    EXPECT_EQ(copy.getAuxiliaryObject(), nullptr);
}

TEST_F(InitMessageTest, OlderStreamLeavesLaterFieldsAtTheirDefaults)
{
    QEL_InitMessage message;
    // Every optional field is filled before writing, so an empty one after reading shows that the
    // stream of that version left it out.
    fill(message);
    struct Expect {
        int32_t version;
        const char* biRun;
        const char* reservedWord;
        const char* reserved1;
        bool extraProfile;
        const char* commandLine;
    };
    // The rows follow the growth of the format: the run comes with version 2, the reserved strings
    // are there by 4, the extra profile by 5 and the command line by 6. A version 4 stream thus
    // gives "run" and "1", but no extra profile and an empty command line, although the sender had
    // both.
    for (const Expect& e : {Expect{1, "", "undef", "", false, ""}, Expect{2, "run", "undef", "", false, ""},
                            Expect{4, "run", "undef", "1", false, ""}, Expect{5, "run", "undef", "1", true, ""},
                            Expect{6, "run", "undef", "1", true, "trevle -f backup"}}) {
        // Adds the version to any failure message, since all rows run through the same checks.
        SCOPED_TRACE(e.version);
        QEL_StringSerialization out;
        // Makes the writer produce the older layout; the reader is given no hint and has to go by
        // the version in the stream.
        out.setClassVersion(u"QEL_InitMessage", e.version);
        out.writeObject(&message);
        QEL_StringSerialization in(out.getString());
        QEL_OnlyPointer<QEL_Serializable> read(in.readObject());
        QEL_InitMessage& copy = QEL_InitMessage::asInitMessage(*read);
        // The SID and the sequence number belong to the first version, so they must arrive with
        // every row.
        EXPECT_EQ(str(copy.getSid()), "SID");
        EXPECT_EQ(copy.getSequenceNumber(), 4711);
        EXPECT_EQ(str(copy.getBiRun()), e.biRun);
        EXPECT_EQ(str(copy.getReservedString(1)), e.reserved1);
        EXPECT_EQ(copy.getExtraProfile() != nullptr, e.extraProfile);
        EXPECT_EQ(str(copy.getCommandLine()), e.commandLine);
    }
}

TEST_F(InitMessageTest, NewerStreamIsRefused)
{
    QEL_InitMessage message;
    QEL_StringSerialization out;
    out.writeObject(&message);
    std::string text = str(out.getString());
    // 15 is the length of the class name and 6 the version written by default. When that version
    // is raised, this header and the replacement below have to move with it.
    const std::string header = "\nversion=15,QEL_InitMessage,6";
    const size_t at = text.find(header);
    // Without a match there would be nothing to replace, so the test stops here and shows the
    // text.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, header.size(), "\nversion=15,QEL_InitMessage,7");
    QEL_StringSerialization in(cstr(text));
    try {
        // readObject hands over the object, so it is deleted in case the stream is accepted after
        // all.
        delete in.readObject();
        ADD_FAILURE() << "accepted";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9206);
        // The number alone does not say what was refused; the text must name the class and the
        // version found in the stream.
        EXPECT_NE(proftest::messageText(e).find("QEL_InitMessage version 7"), std::string::npos);
    }
}

TEST_F(InitMessageTest, SimulationSettingsMustBePresent)
{
    QEL_InitMessage message;
    QEL_StringSerialization out;
    out.writeObject(&message);
    std::string text = str(out.getString());
    // The opening bracket and the class name mark the start of the nested block for the simulation
    // settings.
    const std::string fakeStart = "\n(\nstring=12,QEL_FakeMode";
    const size_t begin = text.find(fakeStart);
    ASSERT_NE(begin, std::string::npos);
    // The search starts behind the opening bracket. As nothing is nested inside, the first closing
    // bracket belongs to this block.
    const size_t end = text.find("\n)", begin + 2);  // the fake mode holds no nested object
    // The whole block, its closing bracket included, gives way to one that has only a dash where
    // the class name stood. The rest of the stream stays intact, so error 9203 comes from the
    // absent settings and not from a broken layout.
    text.replace(begin, end + 2 - begin, "\n(\nstring=1,-\n)");
    QEL_StringSerialization in(cstr(text));
    try {
        delete in.readObject();
        ADD_FAILURE() << "accepted";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9203);
    }
}

TEST_F(InitMessageTest, MessagesAreNotAssignedAndCopiesOwnTheirObjects)
{
    QEL_InitMessage message;
    fill(message);
    QEL_InitMessage other;
    // A message can be copied by construction or clone, but not assigned, even to one that is
    // still empty.
    EXPECT_THROW(other = message, QEL_IllegalAccessException);
    QEL_InitMessage copy(message);
    // Different addresses show that the copy has objects of its own. If both messages owned the
    // same ones, the second destructor would free them again.
    EXPECT_NE(copy.getProfile(), message.getProfile());
    EXPECT_NE(copy.getExtraProfile(), message.getExtraProfile());
    EXPECT_NE(copy.getSenderVersion(), message.getSenderVersion());
    EXPECT_TRUE(copy.equals(message));
    QEL_Profile profile;
    // The cast checks the class at run time and throws for an object that is not an init message.
    EXPECT_THROW(QEL_InitMessage::asInitMessage(profile), QEL_Exception);
}

TEST_F(InitMessageTest, OperationsTheBaseDoesNotSupport)
{
    QEL_InitMessage message;
    // The Trevle message accepts a backup id; the base class throws both for setting and for
    // reading it.
    EXPECT_THROW(message.setBackupId("x"), QEL_IllegalAccessException);
    EXPECT_THROW(message.getBackupId(), QEL_IllegalAccessException);
    // The base gives no answer at all, not even false, so a caller must have a message class that
    // supports the question.
    EXPECT_THROW(message.isFullModeBackup(), QEL_IllegalStateException);
    EXPECT_EQ(str(message.getApplicationType()), "other");
    // The reserved strings are numbered from 1 to 5, so 0 and 6 are the nearest numbers outside.
    EXPECT_THROW(message.getReservedString(0), QEL_IllegalAccessException);
    EXPECT_THROW(message.setReservedString(6, u"x"), QEL_IllegalAccessException);
    message.setReservedText("first");
    // The first text stays and the second is dropped without an error, so a caller cannot use this
    // setter to replace a text.
    message.setReservedText("second");
    EXPECT_EQ(str(message.getReservedText()), "first");
}

// ---- profile, SID and service key ----------------------------------------------

TEST_F(InitMessageTest, ProfileSetsSidAndAbsolutePath)
{
    struct Case {
        const char* name;
        // The SID, if there is one, is taken from this text and competes with "ENV", which is set
        // on the message first.
        std::string profileText;  // empty: no profile
        const char* path;
        std::string sid;
        // The marker is replaced at run time because the directory depends on where the tests are
        // started.
        std::string profilePath;  // "$W" is the working directory
    };
    const std::string working = str(QEL_System::getCurrentDirectory());
    // Only a real SID in the profile replaces the one already set: "PRD" wins over "ENV", while
    // GET_FROM_ENV, a profile without the parameter and no profile at all leave "ENV" in place. A
    // relative path is completed with the working directory, but an empty one stays empty and does
    // not turn into that directory.
    for (const Case& c :
         {Case{"SidFromProfile", "ORACLE_SID PRD\n", "/p/init.prf", "PRD", "/p/init.prf"},
          Case{"SidFromEnvironmentKept", "ORACLE_SID GET_FROM_ENV\n", "/p/init.prf", "ENV", "/p/init.prf"},
          Case{"ProfileWithoutSid", "OTHER 1\n", "relative/init.prf", "ENV", "$W/relative/init.prf"},
          Case{"NoProfile", "", "", "ENV", ""}}) {
        SCOPED_TRACE(c.name);
        QEL_InitMessage message;
        // Has to come before setProfile; set afterwards, it would overwrite the SID from the
        // profile and hide what is tested.
        message.setSid(u"ENV");
        QEL_OnlyPointer<QEL_Profile> profile;
        // Without text the pointer stays null, which is how a missing profile is passed.
        if (!c.profileText.empty()) {
            profile = new QEL_Profile();
            parseText(*profile, c.profileText);
        }
        // The message takes over the profile, so from here on it is reached only through
        // getProfile.
        message.setProfile(QEL_WString(c.path), std::move(profile));
        EXPECT_EQ(str(message.getSid()), c.sid);
        std::string expected = c.profilePath;
        // True only when the text starts with the marker, since the search is limited to position
        // 0.
        if (expected.rfind("$W", 0) == 0) {
            expected.replace(0, 2, working);
        }
        EXPECT_EQ(str(message.getProfilePath()), expected);
        EXPECT_EQ(message.getProfile() != nullptr, !c.profileText.empty());
    }
}

TEST_F(InitMessageTest, ServiceKeyNamesProfileAndFunction)
{
    QEL_InitMessage message;
    message.setFunction(u"backup");
    // No profile object is given: the key needs only the path. This path is already absolute, so
    // it appears in the key unchanged.
    message.setProfile(u"/p/init.prf", QEL_OnlyPointer<QEL_Profile>());
    // The caller receives the key as its own object and frees it through this pointer.
    QEL_OnlyPointer<QEL_ServiceKey> key = message.getServiceKey();
    EXPECT_TRUE(key->isSet());
    EXPECT_TRUE(key->equals(QEL_ServiceKey(u"/p/init.prf", u"backup")));
}

TEST_F(InitMessageTest, RestoreToolUnderItsOtherName)
{
    QEL_InitMessage message;
    message.setCaller(u"BRRECOVER");
    // The name is translated when it is read for the tools' interface; a caller other than
    // BRRECOVER, such as BRBACKUP, comes back as it was set.
    EXPECT_EQ(str(message.getBiCaller()), "BRRESTORE");
    message.setCaller(u"BRBACKUP");
    EXPECT_EQ(str(message.getBiCaller()), "BRBACKUP");
}

// ---- validation ---------------------------------------------------------------

struct ValidationCase {
    const char* name;
    // Applied to a message that would pass, so the errors expected can only come from this change.
    std::function<void(QEL_InitMessage&, const std::string& directory)> change;
    // The complete list in the order of reporting; an empty list also means that validate must
    // return true.
    std::vector<std::string> errors;  // "$D" is the test directory
};

void PrintTo(const ValidationCase& c, std::ostream* os)
{
    *os << c.name;
}

class InitValidationTest : public inittest::InitMessageTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(InitValidationTest, ReportsEachBadParameter)
{
    const ValidationCase& c = GetParam();
    // Needs some content, because an empty profile file counts as an error too.
    const std::string profile = writeFile("init.prf", "KEY 1\n");
    writeFile("opt.txt", "x");
    QEL_InitMessage message;
    message.setFunction(u"backup");
    // The profile object stays null: validation looks at the file behind the path and not at
    // parsed content.
    message.setProfile(QEL_WString(profile.c_str()), QEL_OnlyPointer<QEL_Profile>());
    message.setBrviDir(QEL_WString(mDirectory.c_str()));
    message.setBrviConfig(QEL_WString((mDirectory + "/opt.txt").c_str()));
    // A directory is accepted as the log location, and so is a regular file as the configuration
    // above.
    message.setBrviLog(QEL_WString(mDirectory.c_str()));
    // Runs last so that it can overwrite any of the good values.
    c.change(message, mDirectory);
    EXPECT_EQ(message.validate(), c.errors.empty());
    std::vector<std::string> expected;
    for (std::string error : c.errors) {
        // Replaces the marker wherever it occurs in the text, until none is left.
        for (size_t at = error.find("$D"); at != std::string::npos; at = error.find("$D")) {
            error.replace(at, 2, mDirectory);
        }
        expected.push_back(error);
    }
    // Comparing whole lists also catches an additional error, a repeated one or a different order.
    EXPECT_EQ(mpLog->mErrors, expected);
}

// Builds the change for a row that sets just one field. The setter is passed as a member pointer,
// so one helper serves all the string parameters; a leading "$D" in the value becomes the test
// directory when the row runs.
std::function<void(QEL_InitMessage&, const std::string&)> set(void (QEL_InitMessage::*setter)(const QEL_WString&),
                                                              const char* value)
{
    // Captures by value because the function object outlives this call. The value is a pointer, so
    // it has to refer to text that lives on, such as the literals in the table.
    return [setter, value](QEL_InitMessage& m, const std::string& directory) {
        std::string text = value;
        if (text.rfind("$D", 0) == 0) {
            text.replace(0, 2, directory);
        }
        (m.*setter)(QEL_WString(text.c_str()));
    };
}

// Words are compared with their case, so "Backup" is refused although "backup" passes. "PARTIAL"
// is no valid BI_REQUEST, even though it can be set as a mode elsewhere. BRVI_DIR must be an
// existing directory: a missing path and a regular file give the same error. The last row combines
// three bad values and expects three errors, so validation must go on after the first one.
INSTANTIATE_TEST_SUITE_P(
    Parameters, InitValidationTest,
    ::testing::Values(
        ValidationCase{"AllGood", [](QEL_InitMessage&, const std::string&) {}, {}},
        ValidationCase{
            "Function", set(&QEL_InitMessage::setFunction, "check"), {"VQM0004E: The function 'check' is not valid."}},
        ValidationCase{"FunctionCaseMatters",
                       set(&QEL_InitMessage::setFunction, "Backup"),
                       {"VQM0004E: The function 'Backup' is not valid."}},
        ValidationCase{"Type", set(&QEL_InitMessage::setType, "fake"), {"VQM0006E: The type 'fake' is not valid."}},
        ValidationCase{"BiCaller",
                       set(&QEL_InitMessage::setCaller, "BRTOOLS"),
                       {"VQM0008E: The value 'BRTOOLS' of BI_CALLER is not valid."}},
        ValidationCase{"BiBackup",
                       set(&QEL_InitMessage::setBiBackup, "SOME"),
                       {"VQM0008E: The value 'SOME' of BI_BACKUP is not valid."}},
        ValidationCase{"BiRequest",
                       set(&QEL_InitMessage::setBiRequest, "PARTIAL"),
                       {"VQM0008E: The value 'PARTIAL' of BI_REQUEST is not valid."}},
        ValidationCase{"BrviDirMissing",
                       set(&QEL_InitMessage::setBrviDir, "$D/none"),
                       {"VQM0008E: The value '$D/none' of BRVI_DIR is not valid."}},
        ValidationCase{"BrviDirIsAFile",
                       set(&QEL_InitMessage::setBrviDir, "$D/opt.txt"),
                       {"VQM0008E: The value '$D/opt.txt' of BRVI_DIR is not valid."}},
        ValidationCase{"BrviConfig",
                       set(&QEL_InitMessage::setBrviConfig, "$D/none.opt"),
                       {"VQM0008E: The value '$D/none.opt' of BRVI_CONFIG is not valid."}},
        ValidationCase{"BrviLog",
                       set(&QEL_InitMessage::setBrviLog, "$D/nolog"),
                       {"VQM0008E: The value '$D/nolog' of BRVI_LOG is not valid."}},
        ValidationCase{"EmptyPathsAreNotTested",
                       [](QEL_InitMessage& m, const std::string&) {
                           // An empty path means that the parameter was not given, so there is
                           // nothing to look for on disk and no error.
                           m.setBrviDir(u"");
                           m.setBrviConfig(u"");
                           m.setBrviLog(u"");
                       },
                       {}},
        ValidationCase{"ProfileMissing",
                       [](QEL_InitMessage& m, const std::string& d) {
                           m.setProfile(QEL_WString((d + "/none.prf").c_str()), QEL_OnlyPointer<QEL_Profile>());
                       },
                       {"VQM0063E: The profile $D/none.prf cannot be read or is empty."}},
        ValidationCase{"ProfileEmpty",
                       [](QEL_InitMessage& m, const std::string& d) {
                           const std::string path = d + "/empty.prf";
                           // Opening the stream creates the file and closing it at once leaves it
                           // with no bytes.
                           std::ofstream(path).close();
                           m.setProfile(QEL_WString(path.c_str()), QEL_OnlyPointer<QEL_Profile>());
                       },
                       {"VQM0063E: The profile $D/empty.prf cannot be read or is empty."}},
        ValidationCase{"ProfileIsAFifo",
                       [](QEL_InitMessage& m, const std::string& d) {
                           const std::string path = d + "/fifo.prf";
                           // Opening a FIFO for reading normally waits for a writer, and none
                           // exists here. Validation must therefore turn it down without such an
                           // open, or the test would hang. A failed ASSERT leaves only this
                           // lambda; the test body carries on.
                           ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                           m.setProfile(QEL_WString(path.c_str()), QEL_OnlyPointer<QEL_Profile>());
                       },
                       {"VQM0063E: The profile $D/fifo.prf cannot be read or is empty."}},
        ValidationCase{"EveryProblemReported",
                       [](QEL_InitMessage& m, const std::string&) {
                           // The three values are set in the order in which validation reports
                           // them: function, type, then the BI values.
                           m.setFunction(u"x");
                           m.setType(u"y");
                           m.setBiRequest(u"z");
                       },
                       {"VQM0004E: The function 'x' is not valid.", "VQM0006E: The type 'y' is not valid.",
                        "VQM0008E: The value 'z' of BI_REQUEST is not valid."}}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

TEST_F(InitMessageTest, HandlerMayAcceptMore)
{
    // The front end's handler accepts the function "check".
    class CheckHandler : public QEL_InitMessage::ValidationHandler {
    public:
        // Returning true accepts the value. Everything except "check" goes to the base handler, so
        // the usual refusal still applies to other words.
        bool invalidFunction(const QEL_WString& value) override
        {
            return value == u"check" || QEL_InitMessage::ValidationHandler::invalidFunction(value);
        }
    };
    const std::string profile = writeFile("init.prf", "KEY 1\n");
    QEL_InitMessage message;
    message.setProfile(QEL_WString(profile.c_str()), QEL_OnlyPointer<QEL_Profile>());
    message.setFunction(u"check");
    CheckHandler handler;
    // The same message passes with this handler and fails without it: the handler counts for one
    // call and leaves no trace in the message.
    EXPECT_TRUE(message.validate(handler));
    EXPECT_FALSE(message.validate());
    message.setFunction(u"other");
    // Shows that the handler widens the check by one word and does not switch it off.
    EXPECT_FALSE(message.validate(handler));
}

// The caller values are whatever the peer claims: claiming the
// administrator's id (0) changes nothing the message decides.
TEST_F(InitMessageTest, CallerValuesAreInformativeOnly)
{
    const std::string profile = writeFile("init.prf", "KEY 1\n");
    // Collects what the message decides for one caller value, so that two runs can be compared as
    // a whole.
    auto outcome = [&](int32_t callerValue) {
        // A new message for every run, so nothing but the caller values can differ.
        QEL_InitMessage message;
        message.setFunction(u"delete");
        message.setType(u"volume");
        // This caller is not valid, so the comparison also covers a refusal and its error text,
        // not only a message without errors.
        message.setCaller(u"BRTOOLS");
        message.setProfile(QEL_WString(profile.c_str()), QEL_OnlyPointer<QEL_Profile>());
        message.setCallerValues(callerValue, callerValue, callerValue);
        // The log belongs to the fixture and keeps the errors of earlier runs; without this, the
        // second outcome would contain those of the first.
        mpLog->mErrors.clear();
        const bool valid = message.validate();
        QEL_OnlyPointer<QEL_ServiceKey> key = message.getServiceKey();
        // The tuple holds a copy of the error list, so clearing the log in the next run does not
        // alter this result.
        return std::make_tuple(valid, mpLog->mErrors, key->hashCode(), str(key->getFunction()));
    };
    // -1 is the default of the first caller value and 4711 an ordinary number; both must lead to
    // the same result as 0.
    EXPECT_EQ(outcome(0), outcome(-1));
    EXPECT_EQ(outcome(0), outcome(4711));
}

}  // namespace
