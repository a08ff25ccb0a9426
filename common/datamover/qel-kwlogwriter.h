#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-dravikconnector.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-logwriter.h"

// The log writer whose warnings and errors reach the administration tool
// through the daemon. This build holds the constructor its caller needs and
// writes nothing yet.
//
// Threading: as QEL_LogWriter; the connector is fixed at construction.
class QEL_KWLogWriter : public QEL_LogWriter {
public:
    QEL_KWLogWriter(const QEL_WString& prefix, int32_t severityOffset,
                    const std::shared_ptr<QEL_DravikConnector>& pcConnector);
    ~QEL_KWLogWriter() override;

private:
    std::weak_ptr<QEL_DravikConnector> mpConnector;
};
