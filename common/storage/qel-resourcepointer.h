#pragma once

#include "common/storage/qel-releaseresourcelistener.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-defaulttrace.h"

// A resource handed out by a pool (QEL_ResourceController). The pool gives a
// counted pointer to a Resource; when its last holder lets it go, the
// listener is told and the pool's resource becomes idle again.
template <class R>
class QEL_ResourcePointer {
public:
    // Holds one pooled resource for its user.
    //
    // Threading: made under the pool's lock; dropped on any thread. The
    // listener runs on the thread that drops the last holder, after the
    // session is idle in the pool again.
    class Resource : public QEL_ConcurrentObject {
    public:
        Resource(const QEL_CountedPointer<R>& pcResource, QEL_OnlyPointer<QEL_ReleaseResourceListener>& pListener)
            : QEL_ConcurrentObject(),
              mpcResource(pcResource),
              mpListener()
        {
            mpListener = pListener;
            QEL_TRACE(0x400, "acquiring resource " << static_cast<const void*>(mpcResource.get()));
        }
        Resource(const Resource&) = delete;
        Resource& operator=(const Resource&) = delete;

        // The session is dropped before the listener hears of it: a listener
        // that wakes a waiter of the pool must find the session idle, else
        // the woken acquire sees it busy and fails for want of sessions.
        ~Resource() noexcept(false) override
        {
            QEL_TRACE(0x400, "releasing resource " << static_cast<const void*>(mpcResource.get()));
            mpcResource = nullptr;
            if (mpListener.get() != nullptr) {
                try {
                    mpListener->resourceReleased();
                } catch (const QEL_Exception& e) {
                    QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
                } catch (...) {
                    QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
                }
            }
            mpListener = nullptr;
        }

        R* get() const { return mpcResource.get(); }
        R* operator->() const { return mpcResource.operator->(); }
        const QEL_CountedPointer<R>& getResource() const { return mpcResource; }

    private:
        QEL_CountedPointer<R> mpcResource;
        QEL_OnlyPointer<QEL_ReleaseResourceListener> mpListener;
    };

    using Holder = QEL_CountedPointer<Resource>;
};
