#pragma once

#include <memory>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-hashmap.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-version.h"
#include "library/base/qel-wstring.h"

class QEL_LogWriter;

// Abstract base of each program's main object. It keeps the versions of the
// components the program talks to (the minimum version of each that it
// accepts), checks two applications against each other, registers the
// library's serialisable classes once per process, opens the debug trace
// file when VORN_DEBUG asks for one, and keeps the process-wide plain and
// per-thread log writers.
//
// A subclass registers its peers' versions in its constructor, implements
// getVersion, and calls registerSerializables and startDebugTrace ("trevle.trace",
// "rman.trace") while it is built.
//
// Threading: the version map is filled by the constructing thread before
// other threads see the application and is only read afterwards.
// registerSerializables and the log-writer holders are serialised by the
// process-wide application lock.
class QEL_Application {
public:
    // Base of the call-back objects that programs hand to the application's
    // parts; shared through counted pointers.
    class Callback : public QEL_ConcurrentObject {
    public:
        ~Callback() override;
    };

    using LogWriterPtr = std::shared_ptr<QEL_LogWriter>;

    QEL_Application();
    QEL_Application(const QEL_Application&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_Application& operator=(const QEL_Application& other);

    // The program's own version; the subclass owns it.
    virtual const QEL_Version& getVersion() const = 0;
    // Registers a QEL_Version and a QEL_Number prototype with the class
    // registry, once per process however many applications are made.
    virtual void registerSerializables();
    // When VORN_DEBUG names a directory, traces everything into a new file
    // "<YYYYmmddHHMMSS>-<pid>-<traceName>" there; when that file cannot be
    // made, in $SAPDATA_HOME/saptrace/usertrace, then in the temporary
    // directory. The file is created with mode 0600, exclusively, and never
    // through a symbolic link. Failures are not reported: the program runs
    // without the file.
    virtual void startDebugTrace(const QEL_CString& traceName);
    // Deletes every registered version.
    virtual ~QEL_Application();

    // Stores a copy of the version under its name; a version registered
    // earlier under that name is replaced.
    void registerVersion(const QEL_Version& version);
    // QEL_IllegalStateException VQM9005E (the name asked for and the name of
    // the application's own version) when none is registered.
    const QEL_Version& getRegisteredVersion(const QEL_WString& name) const;
    // The version registered under the given version's name is not above it;
    // false when none is registered or anything else fails.
    bool isCompatible(const QEL_Version& version) const;
    // Each application accepts the other's version. With
    // VORN_DISABLE_COMPATIBILITY_CHECK set, a mismatch is only reported as
    // the warning VQM9009W and the check passes.
    bool checkCompatibility(const QEL_Application& other) const;

    // LUMOR3HOST when it is set, else the system's host name, else
    // "localhost".
    static QEL_CString getHostName();

    // The plain writer: empty until one is set.
    static LogWriterPtr getLogWriter();
    static void setLogWriter(const LogWriterPtr& pcWriter);
    // The per-thread writer, made on first use without a fallback writer, in
    // inheritable mode: a library thread starts with its creator's writer.
    static LogWriterPtr getTlsLogWriter();
    // Drops both holders; each writer goes with its last holder.
    static void releaseLogWriters();

private:
    using VersionMap = QEL_HashMap<QEL_WString, QEL_Version*, QEL_ValHash<QEL_WString>>;

    VersionMap mVersions;  // owns the versions it points to
};
