#include "common/handlers/passwordmessagehandler.h"

#include <fstream>
#include <string>

#include "common/messages/password-err-message.h"
#include "common/messages/password-ok-message.h"
#include "common/messages/passwordmessage.h"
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

[[noreturn]] void gone(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

std::string strip(const std::string& text)
{
    const char* const blanks = " \t\r\n";
    const size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos) {
        return std::string();
    }
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

bool startsWithNode(const std::string& line)
{
    static const char kNode[] = "NODE";
    if (line.size() < 4) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        const char c = line[i] >= 'a' && line[i] <= 'z' ? static_cast<char>(line[i] - 'a' + 'A') : line[i];
        if (c != kNode[i]) {
            return false;
        }
    }
    return true;
}

// The second blank-separated word, runs of blanks counting as one.
std::string secondWord(std::string line)
{
    for (char& c : line) {
        if (c == '\t') {
            c = ' ';
        }
    }
    size_t begin = line.find_first_not_of(' ');
    begin = begin == std::string::npos ? begin : line.find(' ', begin);
    begin = begin == std::string::npos ? begin : line.find_first_not_of(' ', begin);
    if (begin == std::string::npos) {
        return std::string();
    }
    const size_t end = line.find(' ', begin);
    return strip(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

}  // namespace

PasswordMessageHandler::PasswordMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                               QEL_DataMover& dataMover)
    : QEL_MessageHandler(PasswordMessage::TYPE), mpConnector(pcConnector), mDataMover(dataMover.getWeakReference())
{
}

PasswordMessageHandler::~PasswordMessageHandler() = default;

QEL_WString PasswordMessageHandler::getNodeName(const QEL_WString& stanza)
{
    QEL_TRACE(COMM_MIN, "get node name for stanza '" << stanza.toAscii() << "'");
    QEL_WString path = stanza;
    path.append(u".opt");
    const QEL_WString directory = QEL_System::dirName(QEL_System::getenv(QEL_WString(u"BRVI_CONFIG")));
    if (!directory.isEmpty()) {
        path = QEL_System::makeAbsolutePath(path, directory);
    }
    std::ifstream in(path.toAscii().data());
    if (!in) {
        QEL_TRACE(COMM_MIN, "Caught and ignored: cannot open " << path.toAscii());
        return QEL_WString();
    }
    std::string line;
    while (std::getline(in, line)) {
        line = strip(line);
        if (startsWithNode(line)) {
            const std::string name = secondWord(line);
            QEL_TRACE(COMM_MIN, "node is '" << name << "'");
            return QEL_WString(QEL_CString(name.data(), name.size()));
        }
    }
    return QEL_WString();
}

int32_t PasswordMessageHandler::handle(QEL_MessageBlock& block)
{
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
            node = getNodeName(stanza).toUpper();
        }
        const QEL_WString password = dataMover->getPassword(stanza, node);
        QEL_WString optionFile;
        const QEL_WString brviConfig = QEL_System::getenv(QEL_WString(u"BRVI_CONFIG"));
        if (!brviConfig.isEmpty()) {
            optionFile = QEL_DataMover::serverOptionFile(brviConfig, server);
        } else {
            QEL_DefaultLog::log(QEL_MsgString(59, "VQM0059E"));
        }
        QEL_CountedPointer<QEL_Brevik::Session> session =
            QEL_Brevik::Session::open(message.getNodeName(), QEL_Brevik::nullString(), password,
                                      QEL_WString(u"LUMO SAP WINDOWS"), optionFile, QEL_WString(),
                                      QEL_ZarnServerKey(server));
        // The logon is the proof; the session is not kept.
        session->getSessionImpl();
        session->unlinkSessionImpl();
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
        missing.setReturnCode(0);
        missing.setFourthCode(-1);
        missing.setFifthCode(0);
        missing.setErrorString(QEL_WString(u"password missing in batch mode"));
        connector->postMessage(missing);
    }
    return 0;
}
