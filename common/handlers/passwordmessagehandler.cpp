/*
 * Answers a storage server's password request by trying the password out. handle() works out the
 * option file stanza and the node, gets the password from the data mover, logs on with it and
 * posts the outcome through the connector. Its two catch clauses turn a refused session and any
 * other QEL_Exception into different Password_Err_Message replies, so a failure inside the try
 * still reaches the requester. getNodeName() is needed only for a request without a node and
 * relies on the word helpers of the unnamed namespace.
 */
#include "common/handlers/passwordmessagehandler.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/messages/numbered/password-err-message.h"
#include "common/messages/numbered/password-ok-message.h"
#include "common/messages/numbered/passwordmessage.h"
#include "common/messages/qel-zarnserverkey.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-brevik-sessionimpl.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// The line comes from the caller, so the message points at the check that failed and not at this
// helper.
[[noreturn]] void gone(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

// White space as the C locale knows it: the option file's words are
// separated by any of it, and a carriage return ends a line as a line feed
// does, so a file with CR or CRLF line ends gives the same words.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Each pass skips blanks and then takes the run up to the next blank, so "  nodename  prod1 "
// gives "nodename" and "prod1".
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> found;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at])) {
            ++at;
        }
        const size_t begin = at;
        while (at < line.size() && !isBlank(line[at])) {
            ++at;
        }
        // Trailing blanks leave at equal to begin; without this test "NODE " would yield an extra
        // empty word.
        if (at > begin) {
            found.push_back(line.substr(begin, at - begin));
        }
    }
    return found;
}

// A prefix test without regard to case: "NODE", "nodename" and "NodeX" all match, "NOD" does not.
bool startsWithNode(const std::string& word)
{
    static const char kNode[] = "NODE";
    if (word.size() < 4) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        // Folds only a to z by hand, so the result does not depend on the process locale.
        const char c = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 'a' + 'A') : word[i];
        if (c != kNode[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

PasswordMessageHandler::PasswordMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                               QEL_DataMover& dataMover)
    : QEL_MessageHandler(PasswordMessage::TYPE),
      mpConnector(pcConnector),
      mDataMover(dataMover.getWeakReference())
{}

PasswordMessageHandler::~PasswordMessageHandler() = default;

QEL_WString PasswordMessageHandler::getNodeName(const QEL_WString& stanza)
{
    QEL_TRACE(COMM_MIN, "get node name for stanza '" << stanza.toAscii() << "'");
    QEL_WString path = stanza;
    path.append(u".opt");
    const QEL_WString directory = QEL_System::dirName(QEL_System::getenv(QEL_WString(u"BRVI_CONFIG")));
    // Without a directory the path stays relative and is opened against the current working
    // directory.
    if (!directory.isEmpty()) {
        path = QEL_System::makeAbsolutePath(path, directory);
    }
    // An unreadable file is no error here: handle() simply goes on with an empty node.
    std::ifstream in(path.toAscii().data());
    if (!in) {
        QEL_TRACE(COMM_MIN, "Caught and ignored: cannot open " << path.toAscii());
        return QEL_WString();
    }
    // The whole file is read at once because the loop below splits at carriage returns too, which
    // std::getline would leave inside a line.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t begin = 0;
    while (begin < text.size()) {
        // On a last line without a terminator find_first_of gives npos, which min turns into the
        // text size; begin then passes the end and the loop stops. CRLF produces an empty line in
        // between, which has no words and is skipped.
        const size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
        const std::vector<std::string> line = words(text.substr(begin, end - begin));
        begin = end + 1;
        if (!line.empty() && startsWithNode(line.front())) {
            // The first NODE line decides even without a value: it gives an empty name and later
            // lines are not read.
            const std::string name = line.size() > 1 ? line[1] : std::string();
            QEL_TRACE(COMM_MIN, "node is '" << name << "'");
            return QEL_WString(QEL_CString(name.data(), name.size()));
        }
    }
    return QEL_WString();
}

int32_t PasswordMessageHandler::handle(QEL_MessageBlock& block)
{
    // Both references are taken and checked before the try, so a missing one leaves handle() as an
    // exception instead of becoming a reply. Holding them as locals keeps both objects alive while
    // getPassword() waits.
    std::shared_ptr<QEL_DravikConnector> connector = mpConnector.lock();
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    if (!connector) {
        gone(__LINE__);
    }
    if (dataMover.get() == nullptr) {
        gone(__LINE__);
    }
    PasswordMessage message;
    block.readNested(message);
    const QEL_WString server = message.getServerName();
    const QEL_WString stanza = QEL_ZarnServerKey(server).getOptionFileName();
    QEL_WString node = message.getNodeName();
    try {
        if (node.isEmpty()) {
            // Only a name read from the option file is put into upper case; one sent with the
            // request is used as it came.
            node = getNodeName(stanza).toUpper();
        }
        const QEL_WString password = dataMover->getPassword(stanza, node);
        QEL_WString optionFile;
        const QEL_WString brviConfig = QEL_System::getenv(QEL_WString(u"BRVI_CONFIG"));
        if (!brviConfig.isEmpty()) {
            optionFile = QEL_DataMover::serverOptionFile(brviConfig, server);
        } else {
            // A missing BRVI_CONFIG is logged but does not end the request; the session is opened
            // with an empty option file name.
            QEL_DefaultLog::log(QEL_MsgString(59, "VQM0059E"));
        }
        QEL_CountedPointer<QEL_Brevik::Session> session = QEL_Brevik::Session::open(
            message.getNodeName(), QEL_Brevik::nullString(), password, QEL_WString(u"LUMO SAP WINDOWS"), optionFile,
            QEL_WString(), QEL_ZarnServerKey(server));
        // The logon is the proof; the session is not kept.
        session->getSessionImpl();
        session->unlinkSessionImpl();
        // Reached only when the logon raised nothing, so neither this line nor the OK reply can go
        // out for a refused password.
        QEL_DefaultLog::log(QEL_MsgString(51, "VQM0051I", node.toAscii().data(), server.toAscii().data()));
        Password_OK_Message ok;
        ok.setNewPassword(password);
        ok.setBrevikserver(server);
        connector->postMessage(ok);
    } catch (const QEL_Brevik::Exception& exception) {
        const QEL_CString text = exception.getMessage().toAscii();
        QEL_DefaultLog::log(QEL_MsgString(52, "VQM0052E", node.toAscii().data(), server.toAscii().data()));
        QEL_DefaultLog::log(QEL_MsgString(5001, "VQM5001E", text.data()));
        Password_Err_Message refused;
        refused.setReturnCode(exception.getReturnCode());
        refused.setFourthCode(0);
        refused.setFifthCode(0);
        refused.setErrorString(QEL_WString(text));
        connector->postMessage(refused);
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(COMM_MIN, "caught: " << exception.getMessage().toAscii());
        QEL_DefaultLog::error(QEL_MsgString(48, "VQM0048E", node.toAscii().data(), server.toAscii().data()));
        Password_Err_Message missing;
        // Return code 0 with fourth code -1 sets this reply apart from a refused logon, which
        // sends 0 as its fourth code. The exception's own text goes to the trace only.
        missing.setReturnCode(0);
        missing.setFourthCode(-1);
        missing.setFifthCode(0);
        missing.setErrorString(QEL_WString(u"password missing in batch mode"));
        connector->postMessage(missing);
    }
    return 0;
}
