#ifndef KORVANE_LIBRARY_BASE_QEL_COPYONWRITEMEMORY_H
#define KORVANE_LIBRARY_BASE_QEL_COPYONWRITEMEMORY_H

#include <cstddef>
#include <cstdint>

// A shared, reference-counted byte block, handled through the pointer to its
// data; the header (share count, capacity) lies directly in front of the data.
// Copying a holder only takes one more share; an owner that wants to write
// first obtains a block nobody else holds (makeWritable, unshare), which
// leaves the other owners sharing the old one. Blocks never shrink.
//
// Threading contract: a holder object is used by one thread at a time, but
// holders that share one block may be used and destroyed in different threads
// at once. The share count and the terminator mark are the only shared state;
// both are atomic, and the mark is written only by an owner that holds the
// block alone. The count's test for 0 ("I am the only owner") needs no
// ordering against other owners: an owner whose count is 0 is alone, so
// nobody else can change it.
//
// The blocks that empty strings start with (capacities 0, 20 and 40) are not
// allocated: allocate(0) and forEmpty hand out one static, all-zero block
// per capacity, shared by the whole process. Nothing ever writes to it or
// counts its owners (share and release leave it alone, makeWritable always
// gives a new block), so it needs no synchronisation; it holds a terminator
// of either width at offset 0, and its share count reads 0.
class QEL_CopyOnWriteMemory {
public:
    // New block of the given capacity (uninitialised bytes), share count 0;
    // for capacity 0 the static empty block (nothing can be written to it,
    // nothing is allocated). Raises QEL_OutOfMemoryException (VQM9213E) when
    // it cannot be allocated.
    static char* allocate(size_t capacity);
    // One more owner.
    static void share(char* pData) noexcept;
    // One owner less; the last one frees the block. Never throws.
    static void release(char* pData) noexcept;
    // A block with no other owner and at least the given capacity, holding the
    // first keep bytes of the old data. Raises QEL_IllegalAccessException
    // (VQM9201E) when keep is greater than capacity.
    static char* makeWritable(char* pData, size_t capacity, size_t keep);
    // makeWritable with the block's own capacity, keeping all of it.
    static char* unshare(char* pData);
    // makeWritable(data, max(capacity, n), capacity).
    static char* reserve(char* pData, size_t n);
    static size_t capacity(const char* pData) noexcept;
    // Owners besides the first (0: exactly one owner). For tests and checks.
    static int32_t shareCount(const char* pData) noexcept;
    // Records that the block holds a zero terminator of the given width (1 or
    // 2 bytes) at the byte offset; only an owner that holds the block alone
    // and has just written the terminator may say so. Every makeWritable
    // forgets it, since whatever is written next may cover it. A text whose
    // block already ends where its terminator stands can then hand out its
    // terminated data while the block stays shared.
    static void markTerminated(char* pData, size_t offset, size_t width) noexcept;
    static bool isTerminatedAt(const char* pData, size_t offset, size_t width) noexcept;

    // Told of every block that is allocated and freed, with its capacity in
    // bytes; one observer for the process, null for none (the default).
    // Measurements install one; it must be safe for any thread, since blocks
    // come and go on every thread. Installing or removing it while blocks are
    // made elsewhere is not synchronised with them.
    class AllocationObserver {
    public:
        virtual ~AllocationObserver();
        virtual void allocated(size_t capacity) noexcept = 0;
        virtual void freed(size_t capacity) noexcept = 0;
    };
    static void setAllocationObserver(AllocationObserver* pObserver) noexcept;

    explicit QEL_CopyOnWriteMemory(size_t capacity) : mpData(allocate(capacity)) {}
    // A holder of the given capacity for a value that holds no bytes yet: the
    // static block of that capacity where there is one, else a new block.
    // Its bytes may only be written after getWritable or ensureCapacity.
    static QEL_CopyOnWriteMemory forEmpty(size_t capacity) { return QEL_CopyOnWriteMemory(emptyBlock(capacity)); }
    QEL_CopyOnWriteMemory(const QEL_CopyOnWriteMemory& other) noexcept : mpData(other.mpData) { share(mpData); }
    QEL_CopyOnWriteMemory& operator=(const QEL_CopyOnWriteMemory& other) noexcept;
    ~QEL_CopyOnWriteMemory() { release(mpData); }

    // The raw data pointer; no copy is made, so it must not be written
    // through while the block is shared.
    char* get() const noexcept { return mpData; }
    // A private block (unshare), then its data pointer.
    char* getWritable() { return mpData = unshare(mpData); }
    size_t capacity() const noexcept { return capacity(mpData); }
    // A private block of capacity at least n, keeping min(old capacity, n)
    // bytes.
    void ensureCapacity(size_t n);

private:
    explicit QEL_CopyOnWriteMemory(char* pData) noexcept : mpData(pData) {}
    // The static block of the capacity, or a new block where there is none.
    static char* emptyBlock(size_t capacity);

    char* mpData;
};

#endif
