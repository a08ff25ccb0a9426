#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include "dravik/acceptor/qel-livingpointer.h"
#include "dravik/restore/qel-datasource.h"
#include "library/base/qel-wstring.h"

// A restore's data sources under their stored object's description. Found
// in constant time, and walked in the order a hash set of the same bucket
// count walks them: bucket by bucket (the description's hash modulo the
// count), in the order they were added within a bucket. That walk decides
// which sources come first to the devices and so the order of a restore;
// a search of the buckets made the look-up of each of a run's sources cost
// in proportion to all of them, as a walk of all of them for each file did.
//
// Threading: none of its own; used under the restore supervisor's lock.
class QEL_DataSourceTable {
public:
    explicit QEL_DataSourceTable(int32_t bucketCount);
    QEL_DataSourceTable(const QEL_DataSourceTable&) = delete;
    QEL_DataSourceTable& operator=(const QEL_DataSourceTable&) = delete;

    // The entry under the description; an empty pointer added when absent.
    QEL_LivingPointer<QEL_DataSource>& findOrAdd(const QEL_WString& description);
    // Null when absent.
    QEL_DataSource* find(const QEL_WString& description) const;

    // Notes that the source under the description (which must be there)
    // holds the file; a second note of the same pair changes nothing.
    void addHolder(const QEL_WString& fileName, const QEL_WString& description);

    // The sources noted as holding the file, in the walk order: what a walk
    // of every source asking each whether it holds the file would meet.
    template <class Visit>
    void forEachHolding(const QEL_WString& fileName, Visit&& visit) const
    {
        const auto found = mHolders.find(fileName);
        if (found == mHolders.end()) {
            return;
        }
        std::vector<Place> places = found->second;
        std::sort(places.begin(), places.end());
        for (const Place& place : places) {
            visit(*mBuckets[place.first][place.second]);
        }
    }

    // Every source in the walk order.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        for (const std::vector<QEL_LivingPointer<QEL_DataSource>>& bucket : mBuckets) {
            for (const QEL_LivingPointer<QEL_DataSource>& source : bucket) {
                visit(*source);
            }
        }
    }

private:
    using Place = std::pair<uint32_t, uint32_t>;  // bucket, position in it
    // The names are kept as the callers' strings, sharing their blocks: a
    // look-up of each of a restore's locations by description and file name
    // made a heap copy of both names.
    struct NameHash {
        size_t operator()(const QEL_WString& name) const noexcept
        {
            return std::hash<std::u16string_view>()(name.view());
        }
    };

    std::vector<std::vector<QEL_LivingPointer<QEL_DataSource>>> mBuckets;
    std::unordered_map<QEL_WString, Place, NameHash> mPlaces;
    std::unordered_map<QEL_WString, std::vector<Place>, NameHash> mHolders;  // by file name
};
