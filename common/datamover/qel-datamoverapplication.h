#pragma once

#include <cstdint>

#include "common/datamover/qel-datamover.h"
#include "common/profiles/qel-initmessage.h"
#include "library/base/qel-application.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-version.h"
#include "library/base/qel-wstring.h"

// The application object of every client that drives the data mover (the
// front ends of trevle, the RMAN application of morsk). It owns the data
// mover, accepts the client and storage API versions of its table, registers
// the protocol classes once per process, sets the storage API up for the
// first living instance and shuts it down with the last, and fills the init
// message from the environment.
//
// Threading: one process-wide mutex guards the classes-registered flag, the
// instance counter and with it the API set-up and shut-down, so objects may
// be made and destroyed on several threads (one per SBT session). The object
// itself belongs to the thread that made it.
class QEL_DatamoverApplication : public QEL_Application {
public:
    // Raises what the version check (QEL_IncompatibleVersionException
    // VQM9008E) and the API set-up raise; the instance is then not counted.
    QEL_DatamoverApplication();
    QEL_DatamoverApplication(const QEL_DatamoverApplication&) = delete;
    QEL_DatamoverApplication& operator=(const QEL_DatamoverApplication&) = delete;
    // The last instance joins every library thread and shuts the API down.
    ~QEL_DatamoverApplication() override;

    // "QEL_DatamoverApplication" 8.1.9.1.
    const QEL_Version& getVersion() const override;
    // The library's classes and the protocol classes, once per process.
    void registerSerializables() override;

    // The message of createInitMessage with the version, the caller's ids and
    // the storage-client and BI_ values of the environment.
    virtual QEL_OnlyPointer<QEL_InitMessage> getInitMessage();
    virtual QEL_OnlyPointer<QEL_InitMessage> createInitMessage();

    QEL_CountedPointer<QEL_DataMover> getDataMover() const { return mpcDataMover; }

    // The daemon's installation directory from its service entry in the
    // registry ("ImagePath", quotes stripped). QEL_MsgCatException when the
    // entry or the value is missing.
    static QEL_WString getDravikDirectory();
    // The directory part of a service's image path, without the double quotes
    // the service entry puts around the path.
    static QEL_WString imagePathDirectory(const QEL_WString& imagePath);
    // The living instances.
    static int32_t getInstanceCount();

private:
    QEL_CountedPointer<QEL_DataMover> mpcDataMover;
    QEL_OnlyPointer<QEL_Version> mpVersion;
    bool mCounted = false;
};
