#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializable.h"

// Base of every error the system throws. An exception carries a message (text,
// number and context taken from a QEL_MsgString) and the call-stack text of the
// thread that made it. It is serialisable so that a failure can travel to the
// peer of a connection; only the text and the append flag travel.
//
// Exceptions are copied and cloned, never assigned: every assignment operator
// of the family raises VQM9201E, except that assigning an object to itself does
// nothing. Copies share their string blocks.
//
// Source positions are passed as __FILE__ and __LINE__; messages show the bare
// name of the file (QEL_sourceName).
//
// Built and thrown in any thread; an object is used by one thread at a time.
class QEL_Exception : public QEL_Serializable {
public:
    // The usual form. Captures the call stack, then takes text, number and
    // context of the message. Trace flags: when not 0 and tracing is on, the
    // construction is traced; bit value 1 adds the stack trace, 2 the text.
    QEL_Exception(const QEL_MsgString& message, int32_t appendStackTrace = 0, int32_t traceFlags = 3);
    // The same with the message formatted when it is first read (at once
    // when the construction is traced with its text).
    QEL_Exception(const QEL_MsgString::Deferred& message, int32_t appendStackTrace = 0, int32_t traceFlags = 3);
    // VQM9200E with the source file and line as inserts.
    QEL_Exception(const char* sourceFile, int32_t line, int32_t appendStackTrace = 0, int32_t traceFlags = 3);
    // Empty text, number -1, no context; for subclasses that build their text
    // later (or in getMessage).
    explicit QEL_Exception(int32_t appendStackTrace);
    QEL_Exception(const QEL_Exception& other);
    QEL_Exception& operator=(const QEL_Exception& other);
    ~QEL_Exception() override;

    // "QEL_Exception" for every class of the family except the time-out.
    QEL_WString getClassName() const override;
    QEL_Exception* clone() const override;
    bool isInstanceOf(const QEL_WString& className) const override;
    // The base part, then header "QEL_Exception" version 1, the text and the
    // append flag. Number, context and stack trace do not travel.
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // Number, context and text; with the append flag 1 the text is followed by
    // a line feed and the stack trace.
    virtual QEL_MsgString getMessage() const;
    // Throws a copy of this object as its own dynamic class.
    [[noreturn]] virtual void raise() const;

    // Number, text and context, never with the stack trace.
    QEL_MsgString getMsgString() const;
    QEL_WString getStackTrace() const;
    void setText(const QEL_WString& text);
    // Narrowed by keeping the low byte of each character.
    void setStackTrace(const QEL_WString& stackTrace);
    int32_t getAppendStackTrace() const { return mAppendStackTrace; }

    // The object as an exception when its isInstanceOf("QEL_Exception") holds;
    // otherwise QEL_IllegalParameterException VQM9206E naming its class name and
    // "QEL_Exception". A null object raises QEL_NullPointerException VQM9203E.
    static QEL_Exception* checkedCast(QEL_Serializable* object);

protected:
    // The message text as the base builds it (append flag honoured) for
    // subclasses whose getMessage builds its own text when mText is empty.
    QEL_MsgString withStackTrace(const QEL_MsgString& message) const;
    bool hasEmptyText() const;

private:
    void construct(const QEL_MsgString& message, int32_t traceFlags);
    // Text, number and context from a deferred message, once; every reader
    // of them calls it first.
    void settle() const;
    QEL_CString mStackTrace;
    mutable QEL_MsgString::Deferred mDeferred;
    mutable QEL_WString mText;
    int32_t mAppendStackTrace;
    mutable int32_t mNumber;
    mutable void* mpContext;  // not owned; travels with the message
};

// Both throw with VQM9201E or VQM9213E and the source position as inserts,
// append flag 0 and trace flags 3.
[[noreturn]] void raiseIllegalAccess(const char* sourceFile, int32_t line);
[[noreturn]] void raiseOutOfMemory(const char* sourceFile, int32_t line);
