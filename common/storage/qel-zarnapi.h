#pragma once

#include <cstdint>
#include <vector>

#include "common/profiles/qel-fakemode.h"
#include "library/base/qel-application.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-version.h"
#include "library/base/qel-wstring.h"
#include "library/util/qel-struct64.h"
#include "platform/zarnapi/brvapi.h"

// The process-wide object that sets the storage API up (once, in
// multithread mode, with the storage client's three paths) and cleans it up
// when it goes. It also holds the process-wide simulation settings and
// reports the API version.
//
// It keeps the storage log writers that registered with it and closes them
// when it goes, before the API is cleaned up: their sessions must end while
// the API still stands. The logs own the writers (std::shared_ptr), so the
// list holds plain pointers and a writer leaves it in its destructor.
//
// Threading: instance and shutdown take no lock; the first and the last
// data-mover application object call them under that class's lock. The
// simulation settings are installed once at start and only copied after.
// The writer list, and each writer's record of the object it is registered
// with, are guarded by one process-wide lock (logWriterLock) that outlives
// every API object, so a writer dying on another thread while the object
// goes finds either the object whole or its record cleared. Lock order: that
// lock before a writer's own mutex (close takes it); a writer never takes
// it while holding its own.
class QEL_ZarnLogWriter;

class QEL_ZarnApi : public QEL_Application {
public:
    // The process-wide object, made on first call.
    static QEL_ZarnApi* instance();
    // Deletes the object (cleaning the API up) and the simulation settings;
    // a later instance call makes a fresh object.
    static void shutdown();

    // A copy of the process-wide settings; QEL_IllegalAccessException
    // VQM9201E when none are installed.
    static QEL_FakeMode getFakeMode();
    // Takes ownership; QEL_IllegalAccessException VQM9201E (and the settings
    // deleted) when settings are installed already. The front end installs
    // its settings before the first instance call, which installs defaults.
    static void setFakeMode(QEL_FakeMode* pFakeMode);

    // VORN_FUNCTION_DELETE set to exactly "DISABLE". The first true answer in
    // the life of the API object reports warning VQM5021W.
    static bool isDeleteDisabled();

    // "QEL_ZarnApi" 8.1.0.2, the API level the system is built for; the
    // caller owns it.
    static QEL_Version* getCompiledVersion();
    // VQM2027I with the reported and the compiled API version.
    static void reportApiVersion();
    // "[dsStruct64_t=<high, signed>*4*1024^3+<low>]".
    static QEL_WString formatStruct64(dsStruct64_t value);

    QEL_ZarnApi(const QEL_ZarnApi&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ZarnApi& operator=(const QEL_ZarnApi& other);

    // The version the API reports: "QEL_ZarnApi" and its four numbers.
    const QEL_Version& getVersion() const override;
    // The object registers no serialisable classes.
    void registerSerializables() override;
    ~QEL_ZarnApi() override;

    // Stores the three paths and sets the API up with them. A path of 1280
    // characters or more raises QEL_OverflowException VQM5013E before
    // anything is set up; a missing option file or directory is warned about
    // (VQM0059E, VQM0008E) and the set-up goes on; a failing brvSetUp raises
    // QEL_Exception VQM5012E (message file) or VQM5014E.
    virtual void setEnvironment(const QEL_WString& dir, const QEL_WString& config, const QEL_WString& log);

    QEL_WString getBrviDir() const { return mBrviDir; }
    QEL_WString getBrviConfig() const { return mBrviConfig; }
    QEL_WString getBrviLog() const { return mBrviLog; }

    // Registers the writer; it is closed when this object is destroyed,
    // unless it unregisters first (its destructor does).
    void addLogWriter(QEL_ZarnLogWriter* pWriter);
    // Removes the writer from the object it registered with; nothing when it
    // is registered nowhere (any longer).
    static void removeLogWriter(QEL_ZarnLogWriter* pWriter);
    // The writers registered now.
    size_t countLogWriters();

private:
    QEL_ZarnApi();
    void setUpbrv(const QEL_WString& dir, const QEL_WString& config, const QEL_WString& log);

    brvSetUpRec mSetUp;  // lives as long as the API is set up
    QEL_OnlyPointer<QEL_Version> mpApiVersion;
    QEL_WString mBrviDir;
    QEL_WString mBrviConfig;
    QEL_WString mBrviLog;
    std::vector<QEL_ZarnLogWriter*> mLogWriters;  // guarded by the log-writer lock
};
