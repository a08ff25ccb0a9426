#pragma once

#include <type_traits>

#include "library/base/qel-countedpointer.h"

#include "dravik/acceptor/qel-livingcollection.h"

// A holder of one member of a living collection together with the collection
// itself, so that the model the member belongs to lives at least as long as
// the holder. Made from a new object and a collection, it registers the object
// as a member. T derives from one of the two member kinds of
// QEL_LivingCollection. The default holder is empty.
//
// Threading: as QEL_CountedPointer; one holder is used by one thread at a
// time, holders of one member may live on several threads.
template <class T>
class QEL_LivingPointer {
    static_assert(std::is_base_of_v<QEL_LivingCollection::ConcurrentMember, T> ||
                      std::is_base_of_v<QEL_LivingCollection::UnsynchronizedMember, T>,
                  "a living pointer holds a member of a living collection");

public:
    QEL_LivingPointer() = default;

    // Takes the new object into the collection. When the collection is empty
    // or refuses the object (VQM9203E), the object is deleted and the
    // exception passes on.
    QEL_LivingPointer(T* pNew, const QEL_CountedPointer<QEL_LivingCollection>& pcCollection)
        : mpcMember(pNew),
          mpcCollection(pcCollection)
    {
        using Kind =
            std::conditional_t<std::is_base_of_v<QEL_LivingCollection::ConcurrentMember, T>,
                               QEL_LivingCollection::ConcurrentMember, QEL_LivingCollection::UnsynchronizedMember>;
        mpcCollection->addMember(QEL_CountedPointer<Kind>(static_cast<Kind*>(pNew)));
    }

    T* operator->() const { return mpcMember.operator->(); }
    T& operator*() const { return *mpcMember; }
    // The member or null; the caller gets no reference of its own.
    T* get() const noexcept { return mpcMember.get(); }
    const QEL_CountedPointer<QEL_LivingCollection>& getCollection() const noexcept { return mpcCollection; }

    // The same member; two empty holders are equal.
    bool operator==(const QEL_LivingPointer& other) const noexcept { return mpcMember == other.mpcMember; }

private:
    QEL_CountedPointer<T> mpcMember;
    QEL_CountedPointer<QEL_LivingCollection> mpcCollection;
};
