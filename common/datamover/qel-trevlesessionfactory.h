#pragma once

#include <cstdint>
#include <memory>

#include "common/messages/qel-datakey.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "common/profiles/qel-fakemode.h"
#include "common/storage/vornobjectinfo.h"
#include "library/base/qel-wstring.h"

class QEL_DataMover;

// The session factory of the SAP front end: the base's topologies, with two
// differences. Before a local file is backed up its object information
// checks that the file can be read (VQM0032E otherwise, so the stream fails
// before a server object is begun), and the second attribute block carries
// the size that the daemon reported for the file, which the storage task
// sums for the stream's total. The raw-device prefix is the base's "\\.\".
//
// Threading: as the base; createObjectInfo runs on the thread that builds a
// session and reads the data mover's file information under its lock.
class QEL_TrevleSessionFactory : public QEL_SessionFactory {
public:
    // The data mover outlives the factory.
    QEL_TrevleSessionFactory(const std::shared_ptr<SessionPool>& pcPool, const QEL_WString& function,
                             uint32_t blockSize, const QEL_WString& optionFile, bool performanceTrace,
                             const QEL_FakeMode& fakeMode, QEL_DataMover* pDataMover);
    QEL_TrevleSessionFactory(const QEL_TrevleSessionFactory&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_TrevleSessionFactory& operator=(const QEL_TrevleSessionFactory& other);
    ~QEL_TrevleSessionFactory() noexcept(false) override;

    VornObjectInfo createObjectInfo(const QEL_DataKey& dataKey, int32_t blockSize, int32_t compression,
                                    int32_t multiplexCount, int32_t index, int64_t fileSize) override;
    QEL_WString getRawDevicePrefix() override;

private:
    QEL_DataMover* mpDataMover;
};
