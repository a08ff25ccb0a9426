#pragma once

class QEL_ConcurrentObject;
class QEL_WeakReferenceImpl;
template <class T>
class QEL_CountedPointer;

// An observer of a QEL_ConcurrentObject: it holds the object's record, never
// the object, so it does not keep the object alive. Turning it into a
// QEL_CountedPointer gives the object while it lives and null afterwards.
// Obtained from the object's getWeakReference; a default one observes nothing.
//
// Threading: the record's count is guarded by the object's mutex; one holder
// itself must not be assigned or destroyed by two threads at once.
class QEL_WeakReference {
public:
    QEL_WeakReference() noexcept : mpImpl(nullptr) {}
    QEL_WeakReference(const QEL_WeakReference& other);
    QEL_WeakReference& operator=(const QEL_WeakReference& other);
    ~QEL_WeakReference();

    // Both observe the same object (or nothing).
    bool operator==(const QEL_WeakReference& other) const noexcept { return mpImpl == other.mpImpl; }

private:
    friend class QEL_ConcurrentObject;
    template <class T>
    friend class QEL_CountedPointer;

    // Takes one more hold on the record.
    explicit QEL_WeakReference(QEL_WeakReferenceImpl* pImpl);
    // Gives back this holder's hold, deleting the record when it was the last.
    static void drop(QEL_WeakReferenceImpl* pImpl);

    QEL_WeakReferenceImpl* mpImpl;
};
