#pragma once

#include <cstdint>
#include <vector>

#include "library/base/qel-wstring.h"
#include "library/util/qel-struct64.h"

namespace QEL_Brevik {

// The result of the archive-file and backup-file queries: entries of an
// object id and three texts, in the order appended.
//
// Threading: owned and used by one thread.
class QueryResultList {
public:
    struct Entry {
        dsStruct64_t objectId;
        QEL_WString text1;
        QEL_WString text2;
        QEL_WString text3;
    };

    void append(dsStruct64_t objectId, const QEL_WString& text1, const QEL_WString& text2, const QEL_WString& text3)
    {
        mEntries.push_back(Entry{objectId, text1, text2, text3});
    }
    int32_t size() const { return static_cast<int32_t>(mEntries.size()); }
    const Entry& get(int32_t index) const { return mEntries.at(static_cast<size_t>(index)); }

private:
    std::vector<Entry> mEntries;
};

}  // namespace QEL_Brevik
