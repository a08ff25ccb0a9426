/*
 * Gets trevle from an optional typed file list to a finished operation on the Dravik daemon. init
 * must come before run: it creates the socket factory, opens the portal and passes it with the
 * callback to the data mover, which run then uses. The daemon's host, if one is set, must be known
 * before init, because connect and the error texts depend on it. Failures to reach the daemon, or
 * to get an answer from it, are gathered in init and turned into VQM2001E with a reason text. The
 * destructor takes the connection down again.
 */
#include "trevle/frontend/qel-brientry.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>
#include <string>

#include "common/messages/qel-productversion.h"
#include "common/profiles/qel-briinitmessage.h"
#include "common/profiles/qel-profile.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-system.h"
#include "library/base/qel-timeoutexception.h"
#include "library/communication/qel-messagestreamexception.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-responseexception.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "common/dbcontrol/qel-oraclectl.h"
#include "trevle/frontend/qel-consoletext.h"
#include "common/datamover/qel-dravikpeercheck.h"

namespace {

bool isLoopbackHost(const QEL_CString& host)
{
    return host.length() == 0 || host == QEL_CString("127.0.0.1") || host == QEL_CString("localhost") ||
           host == QEL_CString("::1");
}

constexpr int32_t kDefaultVersionTimeout = 30;

// VORN_VERSION_TIMEOUT: seconds that the daemon's answer to the version may
// take (0: without limit); unset, or not a whole number, the default.
int32_t versionTimeout()
{
    const QEL_CString value = QEL_System::getenv("VORN_VERSION_TIMEOUT");
    if (value.length() == 0) {
        return kDefaultVersionTimeout;
    }
    try {
        const uint64_t seconds = QEL_System::parseUnsignedDecimal(value);
        // Limited before the cast, which could otherwise turn a large value negative: 3000000000
        // becomes 2147483647 seconds.
        return seconds > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(seconds);
    } catch (const QEL_Exception&) {
        return kDefaultVersionTimeout;
    }
}

// A port given as a number must be one a socket can have; the resolver's
// own words for it ("Servname not supported") name neither.
bool isNumberOutOfRange(const QEL_CString& port)
{
    // Ten digits reach at most 9999999999, so the sum below cannot overflow. False means only that
    // this check has no objection; the text still has to pass the connection attempt.
    if (port.length() == 0 || port.length() > 10) {
        return false;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < port.length(); ++i) {
        // A single other character makes the text a service name, which is left to the resolver.
        if (port[i] < '0' || port[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(port[i] - '0');
    }
    // "0" and "65536" are out of range, "1" and "65535" are not; leading zeros do not matter, so
    // "00080" counts as 80.
    return value < 1 || value > 65535;
}

QEL_CString narrowText(const QEL_MsgString& message)
{
    return message.toAscii();
}

}  // namespace

QEL_BriEntry::QEL_BriEntry(const QEL_CountedPointer<QEL_BriCallback>& pcCallback)
    : mpcCallback(pcCallback),
      mpInput(stdin)
{
    startDebugTrace(QEL_CString("trevle.trace"));
    // Two versions with the same product numbers are set up: this one is registered under the name
    // of the base application, the other is kept in mpOwnVersion for getVersion.
    registerVersion(QEL_Version(QEL_WString(u"QEL_DatamoverApplication"), QEL_ProductVersion::kVersion,
                                QEL_ProductVersion::kRelease, QEL_ProductVersion::kLevel,
                                QEL_ProductVersion::kSublevel));
    mpOwnVersion = QEL_OnlyPointer<QEL_Version>(
        new QEL_Version(QEL_WString(u"QEL_BriEntry"), QEL_ProductVersion::kVersion, QEL_ProductVersion::kRelease,
                        QEL_ProductVersion::kLevel, QEL_ProductVersion::kSublevel));
}

QEL_BriEntry::~QEL_BriEntry()
{
    QEL_TRACE(APPLICATION_MIN, "QEL_BriEntry::~QEL_BriEntry()");
    // The data mover ends first, so its connector and sessions are gone
    // while the callback they call still exists.
    QEL_CountedPointer<QEL_DataMover> dataMover = getDataMover();
    if (dataMover.get() != nullptr) {
        dataMover->stopDravikConnector();
    }
    mpcSocketFactory = QEL_CountedPointer<QEL_ClientSocketFactory>();
    mpOwnVersion = nullptr;
}

const QEL_Version& QEL_BriEntry::getVersion() const
{
    if (mpOwnVersion.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
    }
    // The reference points into this object and must not be used after it ends. The constructor
    // sets the version and only the destructor clears it.
    return *mpOwnVersion;
}

void QEL_BriEntry::registerSerializables()
{
    QEL_DatamoverApplication::registerSerializables();
}

QEL_OnlyPointer<QEL_InitMessage> QEL_BriEntry::getInitMessage()
{
    QEL_TRACE(APPLICATION_MIN, "QEL_BriEntry::getInitMessage");
    return QEL_DatamoverApplication::getInitMessage();
}

QEL_OnlyPointer<QEL_InitMessage> QEL_BriEntry::createInitMessage()
{
    QEL_TRACE(APPLICATION_MIN, "QEL_BriEntry::createInitMessage");
    // Chooses the concrete message type behind the base pointer; the caller owns the new object.
    return QEL_OnlyPointer<QEL_InitMessage>(new QEL_BriInitMessage());
}

QEL_OnlyPointer<QEL_TemporaryFile> QEL_BriEntry::createInFile(const QEL_CString& function)
{
    QEL_TRACE(APPLICATION_MIN, "createInFile");
    QEL_OnlyPointer<QEL_TemporaryFile> file(new QEL_TemporaryFile());
    // Returned before any prompt or read, so the file has no content and the input stream is
    // untouched.
    if (function == QEL_CString("check")) {
        return file;
    }
    if (function == QEL_CString("inquire") || function == QEL_CString("inquire_detail")) {
        QEL_DefaultLog::info(QEL_MsgString(301, "VQM0301X"));
    } else if (function == QEL_CString("restore")) {
        QEL_DefaultLog::info(QEL_MsgString(302, "VQM0302X"));
    } else if (function == QEL_CString("backup")) {
        QEL_DefaultLog::info(QEL_MsgString(300, "VQM0300X"));
    } else if (function == QEL_CString("delete")) {
        QEL_DefaultLog::info(QEL_MsgString(303, "VQM0303X"));
    }
    // Reached for an unknown function too: it gets no heading of its own, but its list is still
    // read.
    QEL_DefaultLog::info(QEL_MsgString(308, "VQM0308X"));
    std::string list;
    // An int is needed here, because in a char the byte 0xFF could not be told from EOF. Line ends
    // stay in the list as typed.
    for (int c = std::fgetc(mpInput); c != EOF; c = std::fgetc(mpInput)) {
        list.push_back(static_cast<char>(c));
    }
    // A read error also ends the loop (a directory as standard input): the
    // list is not empty, it could not be read.
    if (std::ferror(mpInput) != 0) {
        throw QEL_Exception(QEL_MsgString(1210, "VQM1210E", "standard input"));
    }
    const QEL_CString listText(list.data(), list.size());
    if (function == QEL_CString("delete")) {
        QEL_DefaultLog::info(QEL_MsgString(304, "VQM0304X", listText.data()));
        // Reading the list to its end left the end-of-file mark set on the stream, and fgetc would
        // go on returning EOF. Clearing it lets a terminal deliver one more line; a file or pipe
        // at its end still leaves the answer empty.
        std::clearerr(mpInput);
        std::string answer;
        // Only one line is the answer, and '\r' is dropped so that a "\r\n" ending does not spoil
        // the comparison.
        for (int c = std::fgetc(mpInput); c != EOF && c != '\n'; c = std::fgetc(mpInput)) {
            if (c != '\r') {
                answer.push_back(static_cast<char>(c));
            }
        }
        const QEL_CString confirmation = QEL_ConsoleText::messageText(333, "VQM0333X");
        if (!QEL_ConsoleText::equalsIgnoringAsciiCase(QEL_CString(answer.data(), answer.size()), confirmation)) {
            // The file object removes the list on its way out.
            throw QEL_Exception(QEL_MsgString(311, "VQM0311E"));
        }
    }
    // Written only after a deletion has been confirmed. The caller must keep the returned object
    // for as long as the list is needed, since the file goes away with it.
    file->write(listText);
    file->close();
    return file;
}

void QEL_BriEntry::init(const QEL_CString& fipsMode, bool tlsMax)
{
    // Goes through the virtual overload, so a derived class that overrides the connection also
    // serves this call.
    init(QEL_CString(), fipsMode, tlsMax);
}

QEL_CString QEL_BriEntry::where(const QEL_CString& port) const
{
    return port + "@" + QEL_Application::getHostName();
}

QEL_CString QEL_BriEntry::peer(const QEL_CString& port) const
{
    return (isLoopbackHost(mDravikHost) ? QEL_CString("127.0.0.1") : mDravikHost) + ":" + port;
}

QEL_Exception QEL_BriEntry::notDravik(const QEL_CString& port) const
{
    // One message is nested in another: 2041 names the peer, and its text becomes the reason
    // inside VQM2001E. The exception is returned and not thrown, so the throw stands visibly in
    // init's handlers.
    const QEL_CString reason = narrowText(QEL_MsgString(2041, "", peer(port).data()));
    return QEL_Exception(QEL_MsgString(2001, "VQM2001E", "Dravik", where(port).data(), reason.data()));
}

QEL_CountedPointer<QEL_Portal> QEL_BriEntry::connect(const QEL_CString& port)
{
    // Tested before a socket is opened, so a port such as 70000 is reported with a reason of its
    // own and not with the resolver's.
    if (isNumberOutOfRange(port)) {
        throw QEL_Exception(QEL_MsgString(2001, "VQM2001E", "Dravik", where(port).data(),
                                          narrowText(QEL_MsgString(2042, "", port.data())).data()));
    }
    // The daemon runs on this host; a host the profile names must be one of
    // its addresses ("LOCALHOST", 127.0.0.2, an interface's address).
    return QEL_DravikPeerCheck::connect(*mpcSocketFactory, port,
                                        isLoopbackHost(mDravikHost) ? QEL_CString() : mDravikHost);
}

void QEL_BriEntry::init(const QEL_CString& port, const QEL_CString& fipsMode, bool /*tlsMax*/)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_BriEntry::init(" << port << ", " << fipsMode << ")");
    // Follows the port tried last, so that the messages below name the right one even after the
    // fallback.
    QEL_CString usedPort = port;
    try {
        mpcSocketFactory = QEL_CountedPointer<QEL_ClientSocketFactory>(new QEL_ClientSocketFactory());
        QEL_TRACE(APPLICATION_MIN, "trying to connect to " << port);
        QEL_CountedPointer<QEL_Portal> portal;
        if (usedPort.length() > 0) {
            portal = connect(usedPort);
        } else {
            usedPort = getServiceName();
            QEL_TRACE(APPLICATION_MIN, "dravikPort.data() " << usedPort);
            try {
                portal = connect(usedPort);
            } catch (...) {
                // Whatever stopped the first attempt is dropped, for instance a service name the
                // resolver does not know. If the default port fails as well, only that second
                // failure is reported.
                usedPort = getDefaultPort();
                QEL_TRACE(APPLICATION_MIN, "dravikPort.data() " << usedPort);
                portal = connect(usedPort);
            }
        }
        QEL_ZarnApi::reportApiVersion();
        // The connection stands by now, so these handlers deal with a peer that is silent or
        // speaks something else. A port where nothing listens is left to the outer handlers.
        try {
            startDataMover(portal);
        } catch (const QEL_TimeoutException&) {
            // versionTimeout is asked again here, so the text names the limit that startDataMover
            // passed on, as long as the environment is unchanged.
            const QEL_CString reason = narrowText(QEL_MsgString(2040, "", peer(usedPort).data(), versionTimeout()));
            throw QEL_Exception(QEL_MsgString(2001, "VQM2001E", "Dravik", where(usedPort).data(), reason.data()));
        } catch (const QEL_ResponseException& exception) {
            // The connection ended before any answer: whatever listens
            // there does not speak dravik's protocol.
            if (exception.getErrorKind() != 3) {
                // Other kinds keep their type and content and go on to the outer handlers.
                throw;
            }
            throw notDravik(usedPort);
        } catch (const QEL_MessageStreamException&) {
            // The version could not even be written out: the peer hung up
            // on its first bytes.
            throw notDravik(usedPort);
        }
        QEL_DefaultLog::info(QEL_MsgString(2000, "VQM2000I", "Dravik", usedPort.data()));
    } catch (const QEL_ErrnoException& exception) {
        // The connection itself failed: nothing listens, or nothing can be
        // reached, on that port.
        const QEL_CString text = exception.getMessage().toAscii();
        const QEL_CString reason = narrowText(QEL_MsgString(2039, "", text.data(), usedPort.data()));
        throw QEL_Exception(QEL_MsgString(2001, "VQM2001E", "Dravik", where(usedPort).data(), reason.data()));
    } catch (const QEL_Exception&) {
        // The exceptions built by the inner handlers and by connect arrive here and must leave
        // unchanged; without this clause the next one would replace their reasons with VQM2008E.
        throw;
    } catch (...) {
        // Takes what is not a QEL_Exception, such as std::bad_alloc, so that callers have one
        // exception type to handle.
        throw QEL_Exception(QEL_MsgString(2008, "VQM2008E", "Dravik"));
    }
}

void QEL_BriEntry::startDataMover(const QEL_CountedPointer<QEL_Portal>& pcSocket)
{
    // Done first, so that the classes are known when the data mover starts to exchange messages
    // with the daemon.
    registerSerializables();
    getDataMover()->init(QEL_CountedPointer<QEL_DataMover::Callback>(mpcCallback.get()), pcSocket, versionTimeout());
}

int32_t QEL_BriEntry::run(QEL_TrevleInitMessage& initMessage,
                          const QEL_CountedPointer<QEL_DataMover::FileAccessHandler>& pcHandler)
{
    // Set before the run starts, so that whatever reads SID during the operation finds the value
    // of ORACLE_SID.
    QEL_System::setenv("SID", QEL_System::getenv("ORACLE_SID"));
    QEL_CountedPointer<QEL_DataMover> dataMover = getDataMover();
    dataMover->setFileAccessHandler(pcHandler);
    // Has to precede the run: createSessionFactory takes the function from this copy while run is
    // waiting.
    mpcCallback->setInitMessage(initMessage);
    const int32_t result = dataMover->run(initMessage);
    // The return code is already fixed at this point, so a failed size query caught below cannot
    // change it.
    if (initMessage.getBiRequest() == QEL_WString(u"NEW")) {
        QEL_TRACE(APPLICATION_MIN, "*** getting protectSize ***");
        try {
            // If opening the database or the query raises a QEL_Exception, setProtectSize is
            // skipped and the data mover keeps the size it had.
            QEL_OracleCtl database(QEL_CString(), false, QEL_CString());
            const uint64_t size = database.getProtectSize();
            QEL_TRACE(APPLICATION_MIN, "protectSize " << size);
            dataMover->setProtectSize(size);
        } catch (const QEL_Exception& exception) {
            QEL_TRACE(APPLICATION_MIN, "getting the protectsize failed with: " << exception.getMessage().toAscii());
            QEL_TRACE(APPLICATION_MIN, "protectsize on the server will NOT be updated");
        }
    }
    return result;
}

QEL_CString QEL_BriEntry::getServiceName() const
{
    // Tried first when no port is given. It contains letters, so the range check lets it pass and
    // the resolver must map it to a port.
    return QEL_CString("lumor3ora64");
}

QEL_CString QEL_BriEntry::getDefaultPort() const
{
    // Kept as text because connect takes numbers and service names through the same parameter.
    return QEL_CString("57323");
}
