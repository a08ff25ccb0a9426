// Runs the database tools (and any other outside program that reads a script
// on standard input or writes a report) over fork/execve with an argument
// vector: no shell comes in between, so no argument is ever re-read as shell
// syntax. Plain types only: the class library and the database control build
// their strings, traces and exceptions on top of this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::platform {

// Where a tool's standard input comes from.
enum class ToolInput { Null, File, Pipe };
// Where its standard output and standard error (always together) go.
enum class ToolOutput { File, Pipe };

struct ToolCommand {
    // A name without '/' is found on the PATH of `environment` (absolute
    // entries only, never the current directory); a name with '/' is used
    // as it stands.
    std::string program;
    // Passed unchanged after the program's name (which is argv[0]).
    std::vector<std::string> arguments;
    // Exactly the child's environment, "NAME=value" entries: usually this
    // process's (environmentEntries, which holds the environment lock) with
    // additions made by setEnvironmentEntry.
    std::vector<std::string> environment;
    ToolInput input = ToolInput::Null;
    std::string inputFile;  // ToolInput::File: opened for reading
    ToolOutput output = ToolOutput::Pipe;
    std::string outputFile;  // ToolOutput::File: created with mode 0600 or
                             // truncated, never through a symbolic link
    // Run the child as this user: its groups, group id and user id are set
    // in the child (the caller's own ids never change), and HOME, USER and
    // LOGNAME come from the password database. A process that is not the
    // superuser can only name its own user. Empty: run as this process.
    std::string user;
};

// Replaces the variable that the "NAME=value" entry names, or appends it.
void setEnvironmentEntry(std::vector<std::string>& environment, const std::string& entry);
// The value of NAME in the entries; false when it is not there.
bool findEnvironmentValue(const std::vector<std::string>& environment, const std::string& name, std::string& value);

// The first file called `name` in an absolute entry of the colon-separated
// `searchPath` that isExecutableFile accepts (a regular file this process
// may execute). Returns 0 or
// ENOENT (EINVAL for an empty name or one holding '/').
int findProgramOnPath(const std::string& name, const std::string& searchPath, std::string& path);

// What the password database says of a user.
struct UserIdentity {
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::string name;
    std::string home;
};
bool lookupUser(const std::string& name, UserIdentity& identity);
bool lookupUser(uint32_t uid, UserIdentity& identity);
// The groups of a user as initgroups would set them: the primary group and
// every supplementary group of the group database. Returns 0 or the errno.
int userGroups(const UserIdentity& identity, std::vector<uint32_t>& groups);

// The one child start of the platform layer, which spawnReader and
// ToolProcess both use: `input` becomes the child's standard input, `output`
// its standard output and error, every other descriptor stays out of it, and
// with a user the child takes that user's groups, group id and user id
// before the exec. The caller closes its copies of `input` and `output`.
// Returns 0 or the errno of the step that failed; a failing exec is
// reported here (ENOENT for a missing program) and leaves no child.
struct SpawnRequest {
    std::string programPath;               // used as it stands: no search
    std::vector<std::string> argv;         // element 0 is the child's name
    std::vector<std::string> environment;  // exactly the child's environment
    int input = -1;
    int output = -1;
    const UserIdentity* pUser = nullptr;  // switch to this user (superuser only)
};
int spawnChild(const SpawnRequest& request, int& pid);
// A pipe whose ends are close-on-exec and lie above 2, so that the child's
// dup2 onto 0, 1 and 2 never meets one of them there.
int makeChildPipe(int ends[2]);

// This process's ids.
uint32_t realUserId();
uint32_t effectiveUserId();
uint32_t effectiveGroupId();

// One started tool. Destroying it closes its pipes; a child still running is
// reaped when it ends, without waiting for it here.
//
// Threading: one thread at a time; writeInput and readOutput block.
class ToolProcess {
public:
    ToolProcess() = default;
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Returns 0, or the errno of the step that failed (ENOENT for a program
    // not found, EPERM for a user this process may not become); an exec
    // failure in the child is reported here too, and nothing is left
    // running then. programPath tells the path that was started.
    int start(const ToolCommand& command);
    // The whole text to a ToolInput::Pipe; EPIPE once the child has closed
    // its input (no signal reaches this process).
    int writeInput(const std::string& text);
    // Ends the input: the child then reads end of data.
    void closeInput();
    // Appends the next piece of a ToolOutput::Pipe to `text`; false at the
    // end of the output or on an error (`error` set, 0 at the end).
    bool readOutput(std::string& text, int& error);
    // Closes the input, reads a piped output to its end into `output` (when
    // not null) and waits for the child. `exitCode` is its exit status, or
    // 128 + the signal number when a signal ended it. Returns 0 or errno.
    int finish(int32_t& exitCode, std::string* output = nullptr);

    bool isRunning() const { return mPid > 0; }
    const std::string& programPath() const { return mProgramPath; }

private:
    int mPid = -1;
    int mInputFd = -1;
    int mOutputFd = -1;
    std::string mProgramPath;
};

// Starts the tool and waits for its end: a piped output is collected into
// `output` (when not null), a piped input gets end of data at once.
// Returns 0 or the errno of the step that failed; `exitCode` as in finish.
int runTool(const ToolCommand& command, int32_t& exitCode, std::string* output = nullptr);

// The command as one line for traces: each word that holds a blank, a quote
// or nothing is put in single quotes.
std::string describeToolCommand(const ToolCommand& command);

}  // namespace korvane::platform
