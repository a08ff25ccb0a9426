#pragma once

// Small sorters for the tests of sorted array lists and the block sort. Each
// implements one of the digit contracts that the system's sorters follow, on
// stand-in element types: ascending narrow text, newest-first wide text, a
// wide key ending at a character whose low byte is 0, and the three orders
// of a description/file-name record.

#include <cstdint>
#include <stdexcept>

#include "library/base/qel-cstring.h"
#include "library/base/qel-iteratorblocksort.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-ptrcompare.h"
#include "library/base/qel-sortedarraylist.h"
#include "library/base/qel-valcompare.h"
#include "library/base/qel-wstring.h"

namespace sorttest {

// Counts the digit calls of every test sorter, and can make one fail.
struct DigitCalls {
    static inline int64_t sCount = 0;
    static inline int64_t sFailAt = -1;  // the call that throws; below 0: none
    static void count()
    {
        if (sCount++ == sFailAt) {
            throw std::runtime_error("digit failed");
        }
    }
    static void reset()
    {
        sCount = 0;
        sFailAt = -1;
    }
};

// Ascending by the narrow text: character d, the terminating 0 giving -1,
// any other character its unsigned byte.
using TextList = QEL_SortedArrayList<QEL_CString, QEL_ValCompare<QEL_CString>>;

class AscendingTextIterator : public TextList::Position {
public:
    AscendingTextIterator(const TextList::Position& position) : TextList::Position(position) {}
    int32_t digit(uint64_t depth) const
    {
        DigitCalls::count();
        const QEL_CString& key = element();
        const char c = depth < key.length() ? key.data()[depth] : '\0';
        return c == '\0' ? -1 : static_cast<unsigned char>(c);
    }
};

using AscendingTextSort = QEL_IteratorBlockSort<TextList, AscendingTextIterator>;

// A record sorted by its key; the label tells equal keys apart.
struct Record {
    QEL_WString key;
    QEL_WString fileName;  // second key of the description orders
    int label = 0;
    bool operator==(const Record& other) const { return key == other.key; }
};

using RecordList = QEL_SortedArrayList<Record*, QEL_PtrCompare<Record*>>;

inline int32_t lowByte(char16_t c)
{
    return static_cast<int32_t>(c & 0xFF);
}

inline char16_t charAt(const QEL_WString& text, uint64_t depth)
{
    return depth < text.length() ? text[static_cast<size_t>(depth)] : u'\0';
}

// Newest first: character d of the key, 0 giving -1, any other c giving 255
// minus its low byte.
class NewestFirstIterator : public RecordList::Position {
public:
    NewestFirstIterator(const RecordList::Position& position) : RecordList::Position(position) {}
    int32_t digit(uint64_t depth) const
    {
        DigitCalls::count();
        const char16_t c = charAt(element()->key, depth);
        return c == u'\0' ? -1 : 255 - lowByte(c);
    }
};

// Ascending by the key's low bytes minus 1, so that a character whose low
// byte is 0 ends the key.
class LowByteKeyIterator : public RecordList::Position {
public:
    LowByteKeyIterator(const RecordList::Position& position) : RecordList::Position(position) {}
    int32_t digit(uint64_t depth) const
    {
        DigitCalls::count();
        return lowByte(charAt(element()->key, depth)) - 1;
    }
};

// The description orders: the key plays the description, fileName the file.
// Mode 0: description descending.
class DescriptionIterator : public RecordList::Position {
public:
    DescriptionIterator(const RecordList::Position& position) : RecordList::Position(position) {}
    int32_t digit(uint64_t depth) const
    {
        DigitCalls::count();
        const int32_t b = lowByte(charAt(element()->key, depth));
        return b == 0 ? -1 : 255 - b;
    }
};

// Mode 1: the first 16 description characters descending, then the file name
// ascending.
class DescriptionThenFileIterator : public RecordList::Position {
public:
    DescriptionThenFileIterator(const RecordList::Position& position) : RecordList::Position(position) {}
    int32_t digit(uint64_t depth) const
    {
        DigitCalls::count();
        if (depth < 16) {
            const int32_t b = lowByte(charAt(element()->key, depth));
            return b == 0 ? -1 : 255 - b;
        }
        const int32_t b = lowByte(charAt(element()->fileName, depth - 16));
        return b == 0 ? -1 : b;
    }
};

// Mode 2: the file name ascending, then the description descending.
class FileThenDescriptionIterator : public RecordList::Position {
public:
    FileThenDescriptionIterator(const RecordList::Position& position) : RecordList::Position(position) {}
    int32_t digit(uint64_t depth) const
    {
        DigitCalls::count();
        const QEL_WString& fileName = element()->fileName;
        const uint64_t length = fileName.length();
        if (depth < length) {
            return lowByte(fileName[static_cast<size_t>(depth)]);
        }
        if (depth == length) {
            return 0;
        }
        const int32_t b = lowByte(charAt(element()->key, depth - length - 1));
        return b == 0 ? -1 : 255 - b;
    }
};

// A sorter as the system's sorters are made: it owns one block sort per order
// and hands its sort on to the one its mode picks.
class DescriptionSort : public RecordList::SortAlgorithm {
public:
    explicit DescriptionSort(int mode) : mMode(mode) {}
    void sort(RecordList::Position begin) override
    {
        switch (mMode) {
        case 0:
            mDescending.sort(begin);
            break;
        case 1:
            mDescendingThenFile.sort(begin);
            break;
        default:
            mFileThenDescending.sort(begin);
            break;
        }
    }

private:
    int mMode;
    QEL_IteratorBlockSort<RecordList, DescriptionIterator> mDescending;
    QEL_IteratorBlockSort<RecordList, DescriptionThenFileIterator> mDescendingThenFile;
    QEL_IteratorBlockSort<RecordList, FileThenDescriptionIterator> mFileThenDescending;
};

// Counts the sorts it is asked for and can be told to fail the next one.
template <class L, class Inner>
class CountingSort : public L::SortAlgorithm {
public:
    explicit CountingSort(int* pSorts, bool* pFailNext = nullptr) : mpSorts(pSorts), mpFailNext(pFailNext) {}
    void sort(typename L::Position begin) override
    {
        ++*mpSorts;
        if (mpFailNext != nullptr && *mpFailNext) {
            *mpFailNext = false;
            throw std::runtime_error("sort failed");
        }
        mInner.sort(begin);
    }

private:
    int* mpSorts;
    bool* mpFailNext;
    Inner mInner;
};

}  // namespace sorttest
