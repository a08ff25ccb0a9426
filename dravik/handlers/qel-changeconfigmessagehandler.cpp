/*
 * Applies a setting change, sent as a parameter number and a text value, to the planner that the
 * handler shares. The number picks the setting and the text is compared with a fixed set of words;
 * whatever matches none ends in refuse(), which throws before a setter is called. A successful
 * change answers with an empty pointer.
 */
#include "dravik/handlers/qel-changeconfigmessagehandler.h"

#include "common/messages/qel-changeconfigmessage.h"
#include "common/messages/qel-messagecast.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Does not return, so the switch needs no break after it. The caller passes its own line, which
// lets the exception point to the check that failed.
[[noreturn]] void refuse(int32_t parameter, const char* pExpected, int32_t line)
{
    throw QEL_IllegalParameterException(QEL_System::toString(parameter), QEL_CString(pExpected), __FILE__, line);
}

bool is(const QEL_CString& value, const char* pWord)
{
    return value == QEL_CString(pWord);
}

}  // namespace

QEL_ChangeConfigMessageHandler::QEL_ChangeConfigMessageHandler(const QEL_CountedPointer<Para>& pcPlanner)
    : mpcPlanner(pcPlanner)
{}

QEL_ChangeConfigMessageHandler::~QEL_ChangeConfigMessageHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_ChangeConfigMessageHandler::handleMessage(
    QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_ChangeConfigMessage& change = QEL_castTo<QEL_ChangeConfigMessage>(*message, __FILE__, __LINE__);
    const QEL_CString value = change.getValue();
    QEL_TRACE(DRAVIK_MIN, "msg.getParameter()=" << change.getParameter() << " msg.getValue().data()=" << value.data());
    QEL_Para& planner = *mpcPlanner;
    const ParaParameters& parameters = planner.getParameters();
    switch (change.getParameter()) {
    case 0:
        if (is(value, "NO") || is(value, "0")) {
            QEL_TRACE(DRAVIK_MIN, "set versioning to NO");
            // With max_versions 0 the request is accepted but has no effect: no setter call and no
            // exception.
            if (parameters.max_versions != 0) {
                planner.setVersioning(false);
            }
        } else if (is(value, "YES") || is(value, "1")) {
            QEL_TRACE(DRAVIK_MIN, "set versioning to YES");
            if (parameters.max_versions != 0) {
                planner.setVersioning(true);
            }
        } else {
            refuse(0, "YES/NO", __LINE__);
        }
        break;
    case 1:
        if (is(value, "NO") || is(value, "0")) {
            planner.setReport(0);
        } else if (is(value, "YES") || is(value, "1")) {
            planner.setReport(1);
        } else if (is(value, "2")) {
            // Level 2 has only its digit, while 0 and 1 can also be given as NO and YES; "3" would
            // be refused.
            planner.setReport(2);
        } else {
            refuse(1, "YES/NO", __LINE__);
        }
        QEL_TRACE(DRAVIK_MIN, "set report to " << parameters.report);
        break;
    default:
        refuse(change.getParameter(), "defined in QEL_ChangeConfigMessage", __LINE__);
    }
    return QEL_OnlyPointer<QEL_Serializable>();
}
