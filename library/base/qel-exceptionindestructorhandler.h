#pragma once

#include <cstdint>
#include <exception>

// The process-wide decision whether an exception caught while a destructor
// deletes what it owns is raised again.
//
// A throw that leaves a destructor terminates the process when the destructor
// is noexcept (every destructor unless declared otherwise) or when another
// exception is in flight. So the decision of the handler is only followed where
// a rethrow is safe: in a noexcept(false) destructor with no exception in
// flight (guardDestruction's mayRethrow). Everywhere else the exception is
// reported and swallowed.
//
// Without an installed handler the default reports VQM9214E through
// QEL_Reporter::error, then the call stack, and answers true.
//
// setHandler is meant for program start; it is not synchronised with running
// destructors.
class QEL_ExceptionInDestructorHandler {
public:
    QEL_ExceptionInDestructorHandler() = default;
    virtual ~QEL_ExceptionInDestructorHandler();
    // True: raise the caught exception again.
    virtual bool shouldRethrow();

    // Copying or assigning a handler raises VQM9201E (self-assignment aside).
    QEL_ExceptionInDestructorHandler(const QEL_ExceptionInDestructorHandler& other);
    QEL_ExceptionInDestructorHandler& operator=(const QEL_ExceptionInDestructorHandler& other);

    // Deletes the installed handler and installs the given one (which may be
    // null: back to the default); ownership passes to the process.
    static void setHandler(QEL_ExceptionInDestructorHandler* handler);
    // Asks the installed handler (or the default); a handler that throws counts
    // as true.
    static bool onException();

    // The destructor convention: runs the deletion; an exception from it is
    // traced (mask 0x400, at the given position) and handed to onException.
    // It is raised again only when onException answers true and mayRethrow is
    // set (the caller's destructor is noexcept(false)) and no other exception is
    // in flight; otherwise it is swallowed.
    template <class Deletion>
    static void guardDestruction(const char* sourceFile, int32_t line, Deletion&& deletion, bool mayRethrow = false);

private:
    static bool decide(const char* sourceFile, int32_t line, bool mayRethrow);
};

template <class Deletion>
void QEL_ExceptionInDestructorHandler::guardDestruction(const char* sourceFile, int32_t line, Deletion&& deletion,
                                                        bool mayRethrow)
{
    try {
        deletion();
    } catch (...) {
        if (decide(sourceFile, line, mayRethrow)) {
            throw;
        }
    }
}
