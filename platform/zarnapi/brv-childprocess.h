// A program started with an argument vector (fork/exec, no shell), with its
// standard input and output optionally on pipes. Used by the benchmark and by
// the tests that need a second process on one root.
#ifndef BRV_CHILDPROCESS_H
#define BRV_CHILDPROCESS_H

#include <string>
#include <vector>

class BRV_ChildProcess {
public:
    BRV_ChildProcess() = default;
    ~BRV_ChildProcess();  // kills and reaps a child still running
    BRV_ChildProcess(const BRV_ChildProcess&) = delete;
    BRV_ChildProcess& operator=(const BRV_ChildProcess&) = delete;

    // Starts argv[0] (looked up on PATH when it has no '/'). With pipes, the
    // child's standard input and output are connected to this object.
    bool start(const std::vector<std::string>& argv, bool pipes);
    bool writeLine(const std::string& line);
    bool readLine(std::string& line);  // false at end of output
    void closeInput();
    void kill();  // SIGKILL
    int wait();   // exit code; 128+signal when killed; -1 on error
    int pid() const { return mPid; }

    // Runs a program to its end and returns its exit code.
    static int run(const std::vector<std::string>& argv);

private:
    int mPid = -1;
    int mIn = -1;
    int mOut = -1;
    std::string mPending;
};

#endif
