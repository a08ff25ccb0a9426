/*
 * Drives hidden console input, path building, error texts and the release of trace slots through
 * real descriptors. Keystrokes go in through a pipe or a pseudo-terminal, and the echo is read
 * back from a second pipe or from the terminal's master side. The readHiddenInput tests replace
 * descriptors 0 and 1 of the whole process for a scope, so results are gathered inside it and
 * checked after it, when the test framework can print again. The guard classes put the descriptors
 * or the working directory back in their destructors. Tables of named cases feed the parameterized
 * tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "library/base/qel-consolehelpers.h"
#include "library/thread/qel-stacktracemark.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

// Owns both ends of a pipe. The value -1 marks an end that is closed or was never opened, so each
// end can be closed early, or twice, and the destructor still does the right thing.
class Pipe {
public:
    Pipe()
    {
        int fds[2];
        if (::pipe(fds) == 0) {
            mRead = fds[0];
            mWrite = fds[1];
        }
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return mRead; }
    int writeEnd() const { return mWrite; }
    // Nobody reads while this writes, so the bytes must fit into the pipe's buffer or the call
    // would block. A failed ASSERT_EQ leaves only this function; the calling test goes on.
    void put(const std::string& bytes)
    {
        ASSERT_EQ(ssize_t(bytes.size()), ::write(mWrite, bytes.data(), bytes.size()));
    }
    void closeWrite()
    {
        if (mWrite >= 0)
            ::close(mWrite);
        mWrite = -1;
    }
    void closeRead()
    {
        if (mRead >= 0)
            ::close(mRead);
        mRead = -1;
    }
    // Everything written, once the write end is closed.
    std::string drain()
    {
        // read reports the end only when no write end is open any more. Without this close, the
        // loop would hang once the pipe is empty. A Redirect onto the write end must have ended as
        // well, since it holds a duplicate.
        closeWrite();
        std::string all;
        char chunk[512];
        ssize_t got;
        while ((got = ::read(mRead, chunk, sizeof chunk)) > 0)
            all.append(chunk, static_cast<size_t>(got));
        return all;
    }

private:
    int mRead = -1;
    int mWrite = -1;
};

// Puts a descriptor in place of a standard one for the scope.
class Redirect {
public:
    // dup keeps the original open under another number, because dup2 closes whatever the target
    // number stood for.
    Redirect(int target, int replacement) : mTarget(target), mSaved(::dup(target))
    {
        // Text still buffered in stdout belongs to the old descriptor. Without the flush it would
        // come out at the replacement and be taken for echo.
        std::fflush(stdout);
        ::dup2(replacement, target);
    }
    ~Redirect()
    {
        // The same in reverse: what was printed during the scope has to reach the replacement
        // before the original returns.
        std::fflush(stdout);
        ::dup2(mSaved, mTarget);
        ::close(mSaved);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int mTarget;
    int mSaved;
};

// ---- readConsoleChars on plain descriptors --------------------------------

struct ConsoleCase {
    const char* name;
    // Already in the buffer before the call; typed characters are appended to it and backspaces
    // can remove it.
    std::string prefilled;
    std::string typed;
    // Counts characters without the terminating null.
    int32_t maximum;
    bool endOfInput;  // the writer goes away after the typed bytes
    std::string text;
    // One star for each character kept, and backspace, space, backspace for each one taken back.
    // Prefilled text is not shown again.
    std::string echo;
};

// gtest finds this overload through the argument's namespace and prints the case name instead of
// the bytes of the struct. The other case types have one for the same reason.
void PrintTo(const ConsoleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadConsoleCharsTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ReadConsoleCharsTest, EditsEchoesAndStops)
{
    const ConsoleCase& c = GetParam();
    Pipe input;
    Pipe output;
    // The keys are queued before the reader starts, so no second thread is needed. Unless
    // endOfInput is set, the write end stays open and the typed bytes must contain a line end, or
    // the call would wait for more.
    input.put(c.typed);
    if (c.endOfInput)
        input.closeWrite();
    // Room for the maximum, the terminator and the prefilled text: 64 + 1 + 2 = 67 bytes for "ab".
    // The zero fill also terminates the prefilled text, which is how its end can be found.
    std::vector<char> buffer(static_cast<size_t>(c.maximum) + 1 + c.prefilled.size(), '\0');
    std::memcpy(buffer.data(), c.prefilled.data(), c.prefilled.size());
    readConsoleChars(input.readEnd(), output.writeEnd(), buffer.data(), c.maximum);
    EXPECT_EQ(c.text, std::string(buffer.data()));
    EXPECT_EQ(c.echo, output.drain());
}

// In the first row, a and b show two stars, the backspace wipes one with "\b \b", and c shows
// another, which leaves "ac". With a maximum of 3, "abcd" keeps abc and shows three stars, two
// backspaces leave a, and e fits again, giving "ae". The literal is split after \x7f because a
// following c would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Keystrokes, ReadConsoleCharsTest,
    ::testing::Values(ConsoleCase{"BackspaceTakesBackTheLastCharacter", "", "ab\bc\r", 64, false, "ac", "**\b \b*"},
                      ConsoleCase{"DeleteKeyIsABackspace", "",
                                  "ab\x7f"
                                  "c\r",
                                  64, false, "ac", "**\b \b*"},
                      ConsoleCase{"BackspaceOnAnEmptyLineDoesNothing", "", "\b\x7fx\r", 64, false, "x", "*"},
                      ConsoleCase{"LineFeedEndsLikeEnter", "", "ok\nmore", 64, false, "ok", "**"},
                      ConsoleCase{"CharactersBeyondTheMaximumAreNeitherKeptNorShown", "", std::string(70, 'x') + "\r",
                                  64, false, std::string(64, 'x'), std::string(64, '*')},
                      ConsoleCase{"RoomMadeByBackspaceIsUsedAgain", "", "abcd\b\be\r", 3, false, "ae",
                                  "***\b \b\b \b*"},
                      ConsoleCase{"EndOfInputEndsLikeEnter", "", "abc", 64, true, "abc", "***"},
                      ConsoleCase{"TextAlreadyInTheBufferIsKept", "ab", "c\r", 64, false, "abc", "*"},
                      ConsoleCase{"BackspaceReachesIntoTheTextAlreadyThere", "ab", "\b\r", 64, false, "a", "\b \b"}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

TEST(ConsoleHelpersTest, WithoutAnOutputHandleNothingIsEchoed)
{
    Pipe input;
    input.put("ab\bc\r");
    // Seven characters and the terminator, which matches the maximum of 7 passed below.
    char buffer[8] = {};
    readConsoleChars(input.readEnd(), -1, buffer, 7);
    EXPECT_STREQ("ac", buffer);
}

// ---- readHiddenInput without a terminal -------------------------------------

TEST(ConsoleHelpersTest, WithoutATerminalEachCallReadsOneLine)
{
    Pipe input;
    Pipe output;
    // Four inputs with different ends: a line feed, a carriage return with line feed, a line of 70
    // characters that is cut to 64, and a last one ended only by the end of input.
    input.put("first\nsecond\r\n" + std::string(70, 'x') + "\nlast");
    input.closeWrite();
    std::vector<std::string> lines;
    {
        Redirect in(0, input.readEnd());
        Redirect out(1, output.writeEnd());
        // One call more than there are lines: the fifth meets the end of input and gives an empty
        // text. That the second call starts at "second" shows that no call takes bytes beyond its
        // own line.
        for (int i = 0; i < 5; ++i)
            lines.push_back(readHiddenInput());
    }
    EXPECT_EQ((std::vector<std::string>{"first", "second", std::string(64, 'x'), "last", ""}), lines);
    // A line end after each input, and no stars.
    EXPECT_EQ("\n\n\n\n\n", output.drain());
}

TEST(ConsoleHelpersTest, IntoTheCallersBufferKeepsItsMaximumAndWritesNoLineEnd)
{
    Pipe input;
    Pipe output;
    input.put("abcdefg\nnext\n");
    char buffer[6];
    // With no zero byte in the buffer, the comparison below holds only if the call writes the
    // terminator itself and does not take the old content for prefilled text.
    std::memset(buffer, 'z', sizeof buffer);
    {
        Redirect in(0, input.readEnd());
        Redirect out(1, output.writeEnd());
        readHiddenInputInto(buffer, 5);
    }
    EXPECT_STREQ("abcde", buffer);
    EXPECT_EQ("", output.drain());
}

// ---- readHiddenInput at a terminal ------------------------------------------

// A pseudo-terminal whose master side hears about every mode change of the
// slave: packet mode reports a change when the slave has external processing
// on, which is how the test knows that echo is off before it types.
class PseudoTerminal {
public:
    // A failing step returns with mReady still false, so the test can skip itself. Whatever was
    // opened by then is closed by the destructor.
    PseudoTerminal()
    {
        mMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (mMaster < 0 || ::grantpt(mMaster) != 0 || ::unlockpt(mMaster) != 0)
            return;
        const char* name = ::ptsname(mMaster);
        if (name == nullptr)
            return;
        mSlave = ::open(name, O_RDWR | O_NOCTTY);
        if (mSlave < 0)
            return;
        struct termios settings;
        ::tcgetattr(mSlave, &settings);
        // Canonical mode and echo are switched on here so that the test starts from a known state,
        // which it expects to find again at the end.
        settings.c_lflag |= ICANON | ECHO | EXTPROC;
        ::tcsetattr(mSlave, TCSANOW, &settings);
        int on = 1;
        // Packet mode comes last. If it were on during the tcsetattr above, that change would
        // queue a packet which the test would mistake for the reader's.
        mReady = ::ioctl(mMaster, TIOCPKT, &on) == 0;
    }
    ~PseudoTerminal()
    {
        closeMaster();
        if (mSlave >= 0)
            ::close(mSlave);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ready() const { return mReady; }
    int slave() const { return mSlave; }
    // Closing the master hangs up the slave, which ends a read that is waiting there.
    void closeMaster()
    {
        if (mMaster >= 0)
            ::close(mMaster);
        mMaster = -1;
    }

    // Waits (bounded, so that a broken reader fails instead of hanging) for
    // the next packet; its status byte, or -1 when none came.
    int nextPacket(std::string& data)
    {
        struct pollfd wait = {mMaster, POLLIN, 0};
        if (::poll(&wait, 1, 10000) != 1)
            return -1;
        char packet[1024];
        const ssize_t got = ::read(mMaster, packet, sizeof packet);
        // Each packet starts with a status byte. A packet that only reports a status is one byte
        // long and leaves data empty.
        if (got < 1)
            return -1;
        data.assign(packet + 1, static_cast<size_t>(got - 1));
        // Going through unsigned char keeps a status with its high bit set from turning negative
        // and looking like the -1 for failure.
        return static_cast<unsigned char>(packet[0]);
    }
    // The slave's local modes, as the master sees them.
    tcflag_t localModes() const
    {
        struct termios settings;
        ::tcgetattr(mMaster, &settings);
        return settings.c_lflag;
    }
    // The negation uses the result of write, since a plain cast to void does not silence the
    // unused-result warning in GCC.
    void type(const std::string& keys) { (void)!::write(mMaster, keys.data(), keys.size()); }

private:
    int mMaster = -1;
    int mSlave = -1;
    bool mReady = false;
};

struct TerminalCase {
    const char* name;
    std::string typed;
    std::string text;
    // Expected up to the line end. The terminal's output processing turns the reader's "\n" into
    // "\r\n", unlike the pipe tests, where the bare "\n" arrives.
    std::string shown;
};

void PrintTo(const TerminalCase& c, std::ostream* os)
{
    *os << c.name;
}

class HiddenInputAtTerminalTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(HiddenInputAtTerminalTest, EchoIsOffWhileTypingAndComesBackAfter)
{
    const TerminalCase& c = GetParam();
    PseudoTerminal terminal;
    if (!terminal.ready())
        GTEST_SKIP() << "no pseudo-terminal available";

    std::string text;
    std::string shown;
    int switched = -1;
    tcflag_t whileTyping = 0;
    {
        // Nothing may print on standard output while it is the terminal, so
        // every check waits until the descriptors are back.
        Redirect in(0, terminal.slave());
        Redirect out(1, terminal.slave());
        // The reader blocks on the slave while this thread plays the user at the master, hence the
        // second thread.
        std::thread reader([&text] { text = readHiddenInput(); });
        std::string data;
        // This packet says that the reader has changed the modes. Keys typed earlier could be
        // echoed by the terminal itself and show up as clear text.
        switched = terminal.nextPacket(data);
        whileTyping = terminal.localModes();
        if (switched >= 0)
            terminal.type(c.typed);
        else
            terminal.closeMaster();  // frees the reader
        // Status packets, such as the one for a mode change, carry no text and are passed over. A
        // timeout ends the loop, so a missing line end fails the comparison below instead of
        // hanging the test.
        while (switched >= 0 && shown.find('\n') == std::string::npos) {
            const int status = terminal.nextPacket(data);
            if (status < 0)
                break;
            if (status == TIOCPKT_DATA)
                shown += data;
        }
        // The join has to come before the redirects end, because the reader works on descriptors 0
        // and 1, and before text is read, because the reader writes it.
        reader.join();
    }
    ASSERT_GE(switched, 0) << "the terminal mode was never changed";
    EXPECT_NE(0, switched & TIOCPKT_IOCTL);
    EXPECT_EQ(0u, whileTyping & (ICANON | ECHO));
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.shown, shown);
    EXPECT_EQ(tcflag_t(ICANON | ECHO), terminal.localModes() & (ICANON | ECHO));
}

INSTANTIATE_TEST_SUITE_P(Keystrokes, HiddenInputAtTerminalTest,
                         ::testing::Values(TerminalCase{"EditedSecret",
                                                        "ab\x7f"
                                                        "c\r",
                                                        "ac", "**\b \b*\r\n"},
                                           TerminalCase{"BackspaceFirst", "\x7fx\r", "x", "*\r\n"},
                                           TerminalCase{"SixtyFifthCharacterIgnored", std::string(70, 'y') + "\r",
                                                        std::string(64, 'y'), std::string(64, '*') + "\r\n"}),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- paths -------------------------------------------------------------------

std::string currentDirectory()
{
    std::vector<char> buffer(PATH_MAX + 1);
    // getcwd gives null when it fails, for instance when the directory has been removed; the
    // result is then empty.
    return ::getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : std::string();
}

// The working directory belongs to the whole process, so the change is undone at the end of the
// scope, also when an ASSERT returns early.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& directory) : mSaved(currentDirectory())
    {
        EXPECT_EQ(0, ::chdir(directory.c_str()));
    }
    ~WorkingDirectory() { (void)!::chdir(mSaved.c_str()); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string mSaved;
};

struct PathCase {
    const char* name;
    const char* directory;  // null: the test's own
    const char* path;
    const char* expected;  // "@" stands for the test's own directory
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

class AbsolutePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(AbsolutePathTest, JoinsRelativeNamesToTheCurrentDirectory)
{
    const PathCase& c = GetParam();
    // Taken before the change below, so that "@" means the directory the test started in. If that
    // is /work, "@/data.dbf" becomes "/work/data.dbf".
    const std::string own = currentDirectory();
    WorkingDirectory at(c.directory != nullptr ? c.directory : own);
    std::string expected = c.expected;
    if (!expected.empty() && expected[0] == '@')
        expected = own + expected.substr(1);
    EXPECT_EQ(expected, std::string(getAbsolutePath(c.path)));
}

// The row at the root guards against doubling the separator, where plain joining would give
// "//data.dbf". An empty or null name gives an empty text and not the current directory.
INSTANTIATE_TEST_SUITE_P(
    Names, AbsolutePathTest,
    ::testing::Values(PathCase{"AbsoluteStays", nullptr, "/var/lib/data.dbf", "/var/lib/data.dbf"},
                      PathCase{"RootStays", nullptr, "/", "/"}, PathCase{"BareName", nullptr, "data.dbf", "@/data.dbf"},
                      PathCase{"RelativeDirectories", nullptr, "sub/dir/data.dbf", "@/sub/dir/data.dbf"},
                      PathCase{"BackslashIsAnOrdinaryCharacter", nullptr, "\\data.dbf", "@/\\data.dbf"},
                      PathCase{"OneSeparatorAtTheRoot", "/", "data.dbf", "/data.dbf"},
                      PathCase{"Empty", nullptr, "", ""}, PathCase{"Null", nullptr, nullptr, ""}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(ConsoleHelpersTest, AbsolutePathHasNoLengthLimit)
{
    // The name alone has 300 + 1 + 5000 = 5301 characters, more than the 4096 of PATH_MAX on
    // Linux.
    const std::string name = std::string(300, 'd') + "/" + std::string(5000, 'f');
    const std::string expected = currentDirectory() + "/" + name;
    // Copied into a std::string at once, because the returned pointer leads to a buffer that is
    // used again.
    EXPECT_EQ(expected, std::string(getAbsolutePath(name.c_str())));
    // The next call overwrites the buffer.
    EXPECT_STREQ("/x", getAbsolutePath("/x"));
}

TEST(ConsoleHelpersTest, UnreadableCurrentDirectoryGivesTheEmptyTextAndAnErrorLine)
{
    cattest::openCatalogue();
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qel-consolehelpers-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    // Differs from the expected empty text, so the check shows that the call really returned one.
    std::string result = "unset";
    std::string errors;
    {
        WorkingDirectory at(pattern);
        // Removing the directory while the process stands in it makes getcwd fail with ENOENT. It
        // also leaves nothing to clean up.
        ASSERT_EQ(0, ::rmdir(pattern));
        ::testing::internal::CaptureStderr();
        result = getAbsolutePath("data.dbf");
        errors = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ("", result);
    EXPECT_EQ(std::string("_getcwd(..) failed:: ") + std::strerror(ENOENT) + "\n", errors);
}

// ---- error texts ---------------------------------------------------------------

struct ErrorCase {
    const char* name;
    int error;
    // Only the exact text "SOCK" selects the socket messages; other values and null give the
    // system's own text.
    const char* domain;
    std::string text;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class ErrorTextTest : public ::testing::TestWithParam<ErrorCase> {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_P(ErrorTextTest, NamesTheLastError)
{
    const ErrorCase& c = GetParam();
    // Set directly before the call under test, since a library call in between could change errno.
    errno = c.error;
    EXPECT_EQ(c.text, std::string(getErrorText(c.domain)));
}

// The strerror results are copied into the std::string member while the table is built, because a
// later strerror call may overwrite its buffer. Socket errors without a message of their own share
// one general text.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorTextTest,
    ::testing::Values(ErrorCase{"ResetConnection", ECONNRESET, "SOCK",
                                "The virtual circuit was reset by the remote side."},
                      ErrorCase{"WouldBlock", EWOULDBLOCK, "SOCK",
                                "The socket is marked as nonblocking and the receive operation would block."},
                      ErrorCase{"Interrupted", EINTR, "SOCK", "The (blocking) call was canceled."},
                      ErrorCase{"BrokenPipe", EPIPE, "SOCK", "The socket has been shut down."},
                      ErrorCase{"NotASocket", ENOTSOCK, "SOCK", "The descriptor is not a socket."},
                      ErrorCase{"TimedOutHasNoTextOfItsOwn", ETIMEDOUT, "SOCK", "Windows Socket error."},
                      ErrorCase{"UnrelatedError", ENOENT, "SOCK", "Windows Socket error."},
                      ErrorCase{"SystemText", ENOENT, "STD", std::strerror(ENOENT)},
                      ErrorCase{"OnlyTheExactDomainIsSockets", ECONNRESET, "sock", std::strerror(ECONNRESET)},
                      ErrorCase{"LongerDomainIsNotSockets", ECONNRESET, "SOCKET", std::strerror(ECONNRESET)},
                      ErrorCase{"NoDomain", EACCES, nullptr, std::strerror(EACCES)}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(ConsoleHelpersTest, SocketCodesWithoutAnErrnoOfTheirOwn)
{
    EXPECT_STREQ("WinSockets not initialized.", getSocketErrorText(10093));
    EXPECT_STREQ("Authoritative Answer Host not found.", getSocketErrorText(11001));
    EXPECT_STREQ("Valid name, no data record of requested type.", getSocketErrorText(11004));
    // A code without an entry, and 0 as well, falls back to the general text instead of null.
    EXPECT_STREQ("Windows Socket error.", getSocketErrorText(10060));
    EXPECT_STREQ("Windows Socket error.", getSocketErrorText(0));
}

TEST(ConsoleHelpersTest, SystemErrorGoesToStandardErrorWithItsText)
{
    ::testing::internal::CaptureStderr();
    errno = ECONNRESET;
    printSystemError("recv failed", "SOCK");
    EXPECT_EQ("recv failed: The virtual circuit was reset by the remote side.\n",
              ::testing::internal::GetCapturedStderr());
}

// ---- trace slots ------------------------------------------------------------------

TEST(ConsoleHelpersTest, ReleasingTheTraceSlotsTwiceIsHarmless)
{
    // The slots must exist first, otherwise the null pointers after the release would prove
    // nothing.
    QEL_StackTraceMark::initialize();
    ASSERT_NE(nullptr, QEL_StackTraceMark::getTopSlot());
    releaseTraceSlots();
    EXPECT_EQ(nullptr, QEL_StackTraceMark::getTopSlot());
    EXPECT_EQ(nullptr, QEL_StackTraceMark::getBottomSlot());
    releaseTraceSlots();
    EXPECT_EQ(nullptr, QEL_StackTraceMark::getTopSlot());
    // The other tests of this program expect the marks to work.
    QEL_StackTraceMark::initialize();
}

}  // namespace
