#ifndef KORVANE_LIBRARY_THREAD_QEL_THREAD_H
#define KORVANE_LIBRARY_THREAD_QEL_THREAD_H

#include <memory>

// Handle of a library thread. Copies share the thread. A thread runs one
// QEL_Thread::Service and ends when its runThread returns; an exception from
// the service never leaves the thread: it is traced and the thread ends
// normally, so joiners, the running count and the handle chain stay right.
//
// Around the plain platform thread the class adds: inheritance of the
// inheritable thread-local slots and the thread-local counted pointers' users;
// a join that waits for the end of the thread's work; and a process-wide count
// of running library threads that joinAllThreads waits to fall to 0, closing
// the last ended thread's handle.
//
// Threading contract: a handle object is used by one thread at a time; the
// shared thread state guards itself. joinAllThreads must not be called from a
// library thread (it waits for every library thread, its own included).
class QEL_Thread {
public:
    // The work a thread does. Shared: the thread holds a reference for as long
    // as it runs, so a service must be owned by a std::shared_ptr.
    class Service : public std::enable_shared_from_this<Service> {
    public:
        virtual ~Service();
        virtual void runThread() = 0;
    };

    class QEL_ThreadImpl;

    // What carries a started thread: a platform thread of its own, or a
    // parked one of QEL_ThreadPool (a plain start of its own when the pool is
    // full). Either way the service sees the same inherited values, is joined
    // the same way and counts as running until its work has ended.
    enum class Carrier { OWN, PARKED };

    // A new, inactive thread.
    QEL_Thread();
    // A new thread running the service; a failed start leaves the constructor.
    explicit QEL_Thread(Service* pService, Carrier carrier = Carrier::OWN);
    explicit QEL_Thread(const std::shared_ptr<Service>& pcService, Carrier carrier = Carrier::OWN);
    QEL_Thread(const QEL_Thread& other);
    QEL_Thread& operator=(const QEL_Thread& other);
    // Neither stops nor joins the thread.
    virtual ~QEL_Thread();

    // Raises QEL_IllegalStateException (VQM9202E) while the thread is active
    // (started and not yet joined), QEL_NullPointerException for a service not
    // owned by a shared pointer, QEL_ErrnoException when the platform refuses.
    void start(Service* pService, Carrier carrier = Carrier::OWN);
    void start(const std::shared_ptr<Service>& pcService, Carrier carrier = Carrier::OWN);

    // Waits until the thread's work has ended; at once for a thread never
    // started or already joined.
    void join();
    bool isActive() const;

    // Waits until no library thread is left and releases the last handle.
    static void joinAllThreads();

    // Library threads started and not yet finished.
    static int32_t getRunningCount();

    // Platform threads this process has started for library threads: the
    // threads of their own and the pool's workers.
    static int64_t getPlatformStartCount();

private:
    std::shared_ptr<QEL_ThreadImpl> mpcImpl;  // never empty
};

#endif
