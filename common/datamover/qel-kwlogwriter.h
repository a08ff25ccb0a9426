#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-dravikconnector.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-logwriter.h"

// The log writer whose warnings and errors reach the administration tool:
// each W, E or S message goes to the daemon as numbered message 239, one way,
// and the daemon passes it on with the performance records. Information
// messages and plain texts are dropped. A send that fails raises from the
// connector into the code that logged the message; nothing is caught here.
//
// Threading: any thread that logs through the default log may call it; the
// connector serialises the sends. The connector is fixed at construction;
// the only other state is the base's written flags.
class QEL_KWLogWriter : public QEL_LogWriter {
public:
    // The data mover passes "VQM", 4 and its connector.
    QEL_KWLogWriter(const QEL_WString& prefix, int32_t severityOffset,
                    const std::shared_ptr<QEL_DravikConnector>& pcConnector);
    QEL_KWLogWriter(const QEL_KWLogWriter&) = delete;
    QEL_KWLogWriter& operator=(const QEL_KWLogWriter&) = delete;
    ~QEL_KWLogWriter() override;

    void info(const QEL_MsgString& message) override;
    void print(const QEL_WString& text) override;
    void printSecondary(const QEL_WString& text) override;
    // "Keelwise".
    QEL_CString getType() override;
    // Numbered message 239 with the text as its first text.
    void write(const QEL_WString& text) override;

private:
    std::shared_ptr<QEL_DravikConnector> mpcConnector;
};
