#include "common/datamover/qel-zarnsessionmanager.h"

QEL_ZarnSessionManager::QEL_ZarnSessionManager(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                               const QEL_WString& function, const QEL_WString& brviConfig,
                                               uint64_t sessionLimit, bool simulated,
                                               const QEL_WString& bufferCopyMode, uint32_t directIoValue)
    : QEL_ZARNSessionResouceController(brviConfig, sessionLimit, simulated, bufferCopyMode,
                                       static_cast<int32_t>(directIoValue)),
      mpConnector(pcConnector),
      mFunction(function)
{
}

QEL_ZarnSessionManager::~QEL_ZarnSessionManager() noexcept = default;
