// The SBT calls that RMAN makes: sbtinit and its table of SBT 2.0 calls, the
// per-session calls carried out by the session's application objects and
// its open piece, and the refused SBT 1.1 calls.

#include <cerrno>
#include <cstdint>
#include <exception>
#include <limits>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/base/qel-unknownexception.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-logwriter.h"
#include "mmapi/korvane-sbt.h"
#include "mmapi/morsk-library.h"
#include "mmapi/rmancontext.h"

namespace {

// The answer of sbtinit, built once: RMAN may keep the pointers for as long
// as the library is loaded.
uint32_t apiVersion = 0x0200;
// One byte for each part, the highest first: 8, 1, 9 and 1 pack into 0x08010901.
uint32_t libraryVersion = (8u << 24) | (1u << 16) | (9u << 8) | 1u;
// The area that RMAN provides holds just one pointer. The context itself lives on the heap, so its
// size can change without any effect on this answer.
uint32_t contextSize = sizeof(RMANContext*);
char vendorText[] = "Korvane(R)";

sbt_function_table functionTable = {sbtbackup, sbtclose2, sbtcommand, sbtend,     sbterror,  sbtinfo2,
                                    sbtinit2,  sbtread2,  sbtremove2, sbtrestore, sbtwrite2, {}};

// The initialiser fills six of the ten entries, the last of them the end mark; the other four are
// zeroed.
sbt_item initOutput[10] = {
    {SBT_INIT_API_VERSION, 0, &apiVersion},   {SBT_INIT_LIBRARY_VERSION, 0, &libraryVersion},
    {SBT_INIT_VENDOR, 0, vendorText},         {SBT_INIT_FUNCTION_TABLE, 0, &functionTable},
    {SBT_INIT_CONTEXT_SIZE, 0, &contextSize}, {SBT_END_INIT, 0, nullptr},
};

constexpr uint64_t kMegabyte = 1048576;

// Gives null both for a missing area and for one that sbtend has cleared, so callers treat the two
// alike. Otherwise the area must hold the pointer that sbtinit2 stored.
RMANContext* contextOf(void* pArea)
{
    return pArea == nullptr ? nullptr : *static_cast<RMANContext**>(pArea);
}

void logUnknown(RMANContext& context, int32_t line)
{
    // This runs while another exception is being handled. If logging or building the message fails
    // too, the session still gets an error with a fixed text.
    try {
        QEL_DefaultLog::getWriter()->logCallStack();
        const QEL_UnknownException unknown(
            QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), line, "Unknown exception.\n"));
        QEL_DefaultLog::error(unknown.getMessage());
        context.setError(unknown);
    } catch (...) {
        context.setError(SBT_ERROR_FAILED, QEL_CString("Unknown exception."));
    }
}

// A call on an area without a session (no sbtinit2 before it, or after its
// sbtend) fails, and the next sbterror without a session tells RMAN why.
int refuseSessionless(int32_t line)
{
    // Building or logging the message may itself throw; the fixed text then still gives sbterror
    // something to report.
    try {
        const QEL_NullPointerException missing(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
        QEL_DefaultLog::error(missing.getMessage());
        morsk::setSessionlessError(missing.getMessage().toAscii());
    } catch (...) {
        morsk::setSessionlessError(QEL_CString("VQM9203E: no session"));
    }
    errno = 0;
    return -1;
}

// The frame of the calls that act on a session: a system exception becomes
// 7501 with its text, anything else VQM9204E.
template <class Work>
int sessionCall(void* pArea, int32_t line, Work work)
{
    RMANContext* pContext = contextOf(pArea);
    if (pContext == nullptr) {
        return refuseSessionless(line);
    }
    int result;
    // Exceptions of the work end here, because the callers are C functions that must not let one
    // through. Without an exception, the value that work returns is passed on unchanged.
    try {
        result = work(*pContext);
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(exception.getMessage());
        pContext->setError(exception);
        result = -1;
    } catch (...) {
        logUnknown(*pContext, line);
        result = -1;
    }
    // Cleared after success and failure alike, so that an errno left behind by the work does not
    // reach the caller beside the result.
    errno = 0;
    return result;
}

// The error record is optional: the refusal is told by the -1 as well, and only the record's code
// is set.
int refuseVersion11(sbt_error_record* pError)
{
    QEL_TRACE(TRACE_ALL, "MMAPI 1.1 not supported");
    if (pError != nullptr) {
        pError->code = SBT_ERROR_NOT_SUPPORTED;
    }
    return -1;
}

// Pool 0 has a text of its own and every other number shares the second one. The text is used for
// the trace only and does not affect the backup.
const char* mediaPoolText(unsigned int pool)
{
    return pool == 0 ? "normal media pool used"
                     : "file will not be used for restore operation unless explicitly requested by user";
}

}  // namespace

extern "C" {

int sbtinit(sbt_error_record* /*error*/, sbt_item* input, sbt_item** output)
{
    QEL_TRACE(APPLICATION_MIN, "sbtinit");
    // The walk is bounded only by the end mark, so a list that is not null must carry one. Only
    // the trace name is used; items of other types are passed over.
    for (sbt_item* pItem = input; pItem != nullptr && pItem->type != SBT_END_INIT; ++pItem) {
        if (pItem->type == SBT_INIT_TRACE_NAME && pItem->value != nullptr) {
            morsk::setTraceFileName(static_cast<const char*>(pItem->value));
        }
    }
    if (output != nullptr) {
        *output = initOutput;
    }
    errno = 0;
    return 0;
}

// The new context goes into the area before the items are read, so a failure while reading them is
// kept there for sbterror. It also stays there when the call returns -1, until sbtend deletes it.
int sbtinit2(void* context, unsigned long /*flags*/, sbt_item* input, sbt_item** /*output*/)
{
    QEL_TRACE(APPLICATION_MIN, "sbtinit2");
    if (context == nullptr) {
        return refuseSessionless(__LINE__);
    }
    // Drops a refusal recorded before this session, which sbterror could otherwise still report
    // once the session has ended.
    morsk::forgetSessionlessError();
    *static_cast<RMANContext**>(context) = new RMANContext();
    int result = sessionCall(context, __LINE__, [input](RMANContext& session) {
        for (sbt_item* pItem = input; pItem != nullptr; ++pItem) {
            if (pItem->type == SBT_END) {
                break;
            }
            // The trace level and the client version are copied out of the items as ints. The
            // notify item counts by its presence alone, whatever its value.
            if (pItem->type == SBT_INIT2_TRACE_LEVEL && pItem->value != nullptr) {
                session.mTraceLevel = *static_cast<const int*>(pItem->value);
            } else if (pItem->type == SBT_INIT2_CLIENT_VERSION && pItem->value != nullptr) {
                session.mClientApiVersion = *static_cast<const int*>(pItem->value);
            } else if (pItem->type == SBT_INIT2_OP_NOTIFY) {
                session.mOpNotify = true;
            }
        }
        const QEL_CString profile = QEL_System::getenv("VORN_PROFILE");
        // A session needs a profile. The exception makes sessionCall return -1 and store the
        // VQM7051E text in the new context.
        if (profile.isEmpty()) {
            throw QEL_IllegalStateException(QEL_MsgString(7051, "VQM7051E"));
        }
        session.setProfileName(profile);
        return 0;
    });
    // A start-up error of the library fails the call even when the session itself was set up.
    // sbterror ranks that error above the session's own, so the two calls agree.
    if (!morsk::getStartupError().isEmpty()) {
        result = -1;
    }
    QEL_TRACE(APPLICATION_MIN, "retVal"
                                   << "=" << result);
    errno = 0;
    return result;
}

// Traces what RMAN says about the object, turns the size limit from megabytes into bytes and
// leaves the rest to the session's Backup application, whose result becomes the call's.
int sbtbackup(void* context, unsigned long /*flags*/, char* name, sbt_item* object, uint64_t blockSize,
              uint64_t maxSize, unsigned int copy, unsigned int pool)
{
    QEL_TRACE(APPLICATION_MIN, "sbtbackup");
    return sessionCall(context, __LINE__, [=](RMANContext& session) {
        for (sbt_item* pItem = object; pItem != nullptr && pItem->type != SBT_END_OBJECT; ++pItem) {
            // Skipped before the type is looked at, so that the casts below never read through a
            // null value.
            if (pItem->value == nullptr) {
                continue;
            }
            if (pItem->type == SBT_OBJECT_DB_NAME) {
                QEL_TRACE(APPLICATION_MIN, "database name = " << static_cast<const char*>(pItem->value));
            } else if (pItem->type == SBT_OBJECT_DB_ID) {
                QEL_TRACE(APPLICATION_MIN, "database id = " << static_cast<const char*>(pItem->value));
            } else if (pItem->type == SBT_OBJECT_FILE_TYPE) {
                QEL_TRACE(APPLICATION_MIN, "file type = " << *static_cast<const int*>(pItem->value));
            }
        }
        // A size beyond what 64 bits of bytes hold is no limit at all.
        const uint64_t maxBytes = maxSize > std::numeric_limits<uint64_t>::max() / kMegabyte
                                      ? std::numeric_limits<uint64_t>::max()
                                      : maxSize * kMegabyte;
        // For example, a maxSize of 2048 gives 2147483648 bytes. The largest value still
        // multiplied is 17592186044415; one more would wrap to 0, so from there on the limit is
        // the largest 64-bit number.
        QEL_TRACE(APPLICATION_MIN,
                  "max size = " << maxBytes << " bytes    block size = " << blockSize << "    copy number = " << copy);
        QEL_TRACE(APPLICATION_MIN, mediaPoolText(pool));
        const int result =
            session.getApplication(QEL_SbtApplication::Backup).backup(session, name, blockSize, maxBytes);
        QEL_TRACE(APPLICATION_MIN, "retVal"
                                       << "=" << result);
        return result;
    });
}

int sbtrestore(void* context, unsigned long /*flags*/, char* name, uint64_t blockSize)
{
    QEL_TRACE(APPLICATION_MIN, "sbtrestore");
    return sessionCall(context, __LINE__, [=](RMANContext& session) {
        // Name and block size go on as given; unlike in sbtbackup, there is no size limit to
        // convert.
        const int result = session.getApplication(QEL_SbtApplication::Restore).restore(session, name, blockSize);
        QEL_TRACE(APPLICATION_MIN, "retVal"
                                       << "=" << result);
        return result;
    });
}

int sbtwrite2(void* context, unsigned long /*flags*/, void* buffer)
{
    QEL_TRACE(APPLICATION_MAX, "sbtwrite2");
    return sessionCall(context, __LINE__, [=](RMANContext& session) {
        // The local counted pointer keeps the piece alive for the whole call. RMAN passes no
        // length, so the piece's block size decides how many bytes are taken from the buffer.
        const QEL_CountedPointer<QEL_SbtPieceFile> pcFile = session.getZarnFile();
        pcFile->write(buffer, pcFile->getBlockSize());
        return 0;
    });
}

int sbtread2(void* context, unsigned long /*flags*/, void* buffer)
{
    QEL_TRACE(APPLICATION_MAX, "sbtread2");
    return sessionCall(context, __LINE__, [=](RMANContext& session) {
        const QEL_CountedPointer<QEL_SbtPieceFile> pcFile = session.getZarnFile();
        uint64_t sizeRead = 0;
        const int64_t answer = pcFile->read(buffer, pcFile->getBlockSize(), &sizeRead);
        // An answer of -2 becomes -1 for RMAN, and sbterror then gives SBT_ERROR_EOF with an empty
        // text. The number of bytes read is not returned; it only reaches the trace.
        const int result = answer == -2 ? -1 : 0;
        if (answer == -2) {
            session.setError(SBT_ERROR_EOF, QEL_CString());
        }
        QEL_TRACE(APPLICATION_MAX, "sizeRead"
                                       << "=" << sizeRead << " errno"
                                       << "=" << errno << " retVal"
                                       << "=" << result);
        return result;
    });
}

int sbtclose2(void* context, unsigned long flags)
{
    QEL_TRACE(APPLICATION_MIN, "sbtclose2");
    return sessionCall(context, __LINE__, [=](RMANContext& session) {
        // A flags value of 1 adds a trace line and nothing more: the piece is closed in the same
        // way. The session's pointer to it is not dropped here.
        if (flags == 1) {
            QEL_TRACE(APPLICATION_MIN, "File closed prematurely, don't catalog it");
        }
        session.getZarnFile()->close();
        return 0;
    });
}

int sbtinfo2(void* context, unsigned long /*flags*/, char** names, sbt_item** output)
{
    QEL_TRACE(APPLICATION_MIN, "sbtinfo2");
    return sessionCall(context, __LINE__, [=](RMANContext& session) {
        // The Info application is made by the session's first inquiry and used again by later
        // ones. Its result is returned as it is.
        return session.getApplication(QEL_SbtApplication::Info).info2(session, names, output);
    });
}

int sbtremove2(void* context, unsigned long /*flags*/, char** names)
{
    QEL_TRACE(APPLICATION_MIN, "sbtremove2");
    return sessionCall(context, __LINE__, [=](RMANContext& session) {
        // The list of names is not read here but handed on whole; a failure thrown on the way
        // becomes the session's error.
        return session.getApplication(QEL_SbtApplication::Remove).remove2(session, names);
    });
}

// Accepts any command without acting on it: the text is traced, a null one as empty, and the
// answer is 0 even without a session.
int sbtcommand(void* /*context*/, unsigned long /*flags*/, char* command)
{
    QEL_TRACE(APPLICATION_MIN, "sbtcommand");
    QEL_TRACE(APPLICATION_MIN, "RMAN send command: " << (command != nullptr ? command : ""));
    errno = 0;
    return 0;
}

int sbterror(void* context, unsigned long /*flags*/, unsigned long* code, char** text, char** /*utf8Text*/)
{
    QEL_TRACE(APPLICATION_MIN, "sbterror");
    unsigned long errorCode = 0;
    const char* pText = "";
    // The sources are tried by rank: the library's start-up error, then the session's error, and
    // the sessionless one only when the area holds no session. If none applies, the answer is code
    // 0 with an empty text.
    if (!morsk::getStartupError().isEmpty()) {
        errorCode = SBT_ERROR_FAILED;
        pText = morsk::startupErrorData();
    } else if (RMANContext* pContext = contextOf(context); pContext != nullptr) {
        // Reading does not clear the error, so a second sbterror gives the same answer until
        // another failure replaces it. A session without a failure so far gives code 0.
        errorCode = pContext->getErrorCode();
        pText = pContext->getErrorText();
        QEL_TRACE(APPLICATION_MIN, "*error_code"
                                       << "=" << errorCode);
    } else if (const char* pSessionless = morsk::sessionlessErrorData(); pSessionless != nullptr) {
        errorCode = SBT_ERROR_FAILED;
        pText = pSessionless;
    }
    if (code != nullptr) {
        *code = errorCode;
    }
    // The caller gets a pointer and not a copy, so it must not free the text; the cast only suits
    // the C signature.
    if (text != nullptr) {
        *text = const_cast<char*>(pText);
    }
    errno = 0;
    return 0;
}

int sbtend(void* context, unsigned long flags)
{
    QEL_TRACE(APPLICATION_MIN, "sbtend");
    int result = 0;
    // An abnormal end changes the return value to -1, but the session is released all the same.
    if (flags == 1) {
        QEL_TRACE(APPLICATION_MIN, "API Session ended abnormal");
        result = -1;
    }
    RMANContext* pContext = contextOf(context);
    QEL_TRACE(APPLICATION_MIN, "releasing session context: " << static_cast<const void*>(pContext));
    // Cleared before the context is destroyed, so that a later call on this area finds no session
    // instead of a dangling pointer, even if the destructor throws.
    if (context != nullptr) {
        *static_cast<RMANContext**>(context) = nullptr;
    }
    // The destructor is declared noexcept(false), so its exceptions have to be stopped here. They
    // leave the result as flags set it. Without a session, the delete of a null pointer does
    // nothing.
    try {
        delete pContext;
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(exception.getMessage());
    } catch (...) {
    }
    QEL_TRACE(APPLICATION_MIN, "<= sbtend (" << result << ")");
    // Comes last, after the trace lines of the destructor and of this call.
    stopTrace();
    errno = 0;
    return result;
}

// Like the other 1.1 calls below, it uses nothing but the error record.
int sbtopen(sbt_error_record* error, char* /*name*/, unsigned long /*mode*/, size_t /*blockSize*/, sbt_item* /*object*/)
{
    return refuseVersion11(error);
}

int sbtread(sbt_error_record* error, int /*handle*/, char* /*buffer*/)
{
    return refuseVersion11(error);
}

int sbtwrite(sbt_error_record* error, int /*handle*/, char* /*buffer*/)
{
    return refuseVersion11(error);
}

int sbtclose(sbt_error_record* error, int /*handle*/, unsigned long /*flags*/)
{
    return refuseVersion11(error);
}

int sbtremove(sbt_error_record* error, char* /*name*/)
{
    return refuseVersion11(error);
}

char* sbtinfo(sbt_error_record* error, char* /*name*/)
{
    // This call returns a pointer, so null takes the place of the -1.
    refuseVersion11(error);
    return nullptr;
}

}  // extern "C"
