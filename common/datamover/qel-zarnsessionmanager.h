#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-dravikconnector.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-wstring.h"

// The data mover's storage session pool: the storage wrapper's pool that
// also tells the daemon when it hands a server session out and takes it back.
// This build holds the constructor its caller needs and behaves as the
// wrapper's pool.
//
// Threading: as QEL_ZARNSessionResouceController; the connector and the
// function word are fixed at construction.
class QEL_ZarnSessionManager : public QEL_ZARNSessionResouceController {
public:
    QEL_ZarnSessionManager(const std::shared_ptr<QEL_DravikConnector>& pcConnector, const QEL_WString& function,
                           const QEL_WString& brviConfig, uint64_t sessionLimit, bool simulated,
                           const QEL_WString& bufferCopyMode, uint32_t directIoValue);
    ~QEL_ZarnSessionManager() noexcept override;

    const QEL_WString& getFunction() const { return mFunction; }

private:
    std::weak_ptr<QEL_DravikConnector> mpConnector;
    QEL_WString mFunction;
};
