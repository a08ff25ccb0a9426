#pragma once

#include <cstddef>
#include <vector>

// Entries of a planner's list by the hash of their name, for the duplicate
// test and for finding a stream's files again. Nearly every name of a
// backup list occurs once, so the slots lie in one vector (open addressing,
// linear probing) and an entry costs no allocation of its own, where a map
// of names to vectors made a node, a copy of the name and a vector for each.
// The caller hashes the name and says which entry of that hash it wants.
//
// Handle is a small value (a pointer, a position); Handle{} marks a free
// slot and is never added.
//
// Threading: none of its own; used on its owner's thread.
template <typename Handle>
class QEL_NameIndex {
public:
    // Room for count entries without growing.
    void reserve(size_t count)
    {
        size_t slots = 16;
        while (slots < 2 * count) {
            slots *= 2;
        }
        if (slots > mSlots.size()) {
            rehash(slots);
        }
    }

    void add(size_t hash, Handle handle)
    {
        if (2 * (mCount + 1) > mSlots.size()) {
            rehash(mSlots.empty() ? 16 : 2 * mSlots.size());
        }
        place(hash, handle);
        ++mCount;
    }

    // The first entry added under the hash for which matches(handle)
    // holds; Handle{} when there is none.
    template <typename Matches>
    Handle find(size_t hash, Matches&& matches) const
    {
        if (mSlots.empty()) {
            return Handle{};
        }
        const size_t mask = mSlots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = mSlots[at];
            if (slot.handle == Handle{}) {
                return Handle{};
            }
            if (slot.hash == hash && matches(slot.handle)) {
                return slot.handle;
            }
        }
    }

    void clear()
    {
        mSlots.clear();
        mSlots.shrink_to_fit();
        mCount = 0;
    }

    size_t size() const { return mCount; }

private:
    struct Slot {
        size_t hash = 0;
        Handle handle{};
    };

    // Entries of one hash keep their order along a run of slots, since a
    // later one is placed after the earlier ones; growing places them again
    // in that order, starting from a free slot so that no run is split.
    void rehash(size_t slots)
    {
        std::vector<Slot> old(slots);
        old.swap(mSlots);
        size_t start = 0;
        while (start < old.size() && old[start].handle != Handle{}) {
            ++start;
        }
        for (size_t i = 0; i < old.size(); ++i) {
            const Slot& slot = old[(start + i) % old.size()];
            if (slot.handle != Handle{}) {
                place(slot.hash, slot.handle);
            }
        }
    }

    void place(size_t hash, Handle handle)
    {
        const size_t mask = mSlots.size() - 1;
        size_t at = hash & mask;
        while (mSlots[at].handle != Handle{}) {
            at = (at + 1) & mask;
        }
        mSlots[at] = Slot{hash, handle};
    }

    std::vector<Slot> mSlots;  // a power of two, at most half full
    size_t mCount = 0;
};
