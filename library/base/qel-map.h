#pragma once

#include <cstdint>

#include "library/base/qel-mapiterator.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-monitor.h"

// The interface of the keyed containers (QEL_HashSet, QEL_HashMap). K is the
// key type, V the value type and H the hash policy that gives a key's hash.
//
// A map counts its changes in mModCount, which its iterators compare to fail
// fast: every put and every remove counts, also one that finds nothing.
//
// Threading: a map is a QEL_Monitor. assign locks the map it copies from;
// the hash containers lock a key's bucket in get, remove(key, out) and
// getPair, and a hash map locks itself in removeAllOf; nothing else locks.
// Code that shares a map holds its monitor (a guard or a locked map iterator)
// around every use. Lock order: a map's monitor before a bucket's monitor.
template <class K, class V, class H>
class QEL_Map : public QEL_Monitor {
public:
    QEL_Map() : QEL_Monitor(), mModCount(0) {}
    // A copy is a new map with a lock of its own; the derived class copies
    // the pairs.
    QEL_Map(const QEL_Map&) : QEL_Monitor(), mModCount(0) {}
    QEL_Map& operator=(const QEL_Map& other)
    {
        assign(other);
        return *this;
    }
    ~QEL_Map() override = default;

    virtual void clear() = 0;
    virtual bool containsKey(const K& key) const = 0;
    virtual int32_t size() const = 0;
    // Assigns the value found under the key to out; true when found.
    virtual bool get(const K& key, V& value) const = 0;
    virtual void put(const K& key, const V& value) = 0;
    virtual bool remove(const K& key, V& value) = 0;
    virtual bool remove(const K& key) = 0;
    // Removes every pair stored under the key.
    virtual void removeAllOf(const K& key) = 0;

    // Replaces the contents by the other map's pairs, put in the other's
    // iteration order while the other map is locked. When copying fails this
    // map is left empty and the failure passes on. Assigning a map to itself
    // leaves it as it is.
    virtual void assign(const QEL_Map& other)
    {
        if (&other == this) {
            return;
        }
        clear();
        try {
            QEL_MapIteratorGuard<K, V, H> guard(other);
            QEL_MapIterator<K, V, H> iterator(guard, true);
            while (iterator.next()) {
                put(iterator.currentKey(), iterator.current());
            }
        } catch (...) {
            clear();
            throw;
        }
    }

    virtual bool isEmpty() const { return size() == 0; }

    // A new inner iterator; a class without one answers an empty pointer, on
    // which every facade raises VQM9203E. A read-only map hands out iterators
    // too; changing a value or removing through one is the caller's decision.
    virtual QEL_OnlyPointer<QEL_MapIterator<K, V, H>> createIterator() const { return {}; }

protected:
    int32_t mModCount;  // only its changes mean anything
};
