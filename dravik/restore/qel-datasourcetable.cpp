/*
 * Keeps each source in a bucket vector and its place, bucket and position, in a map by
 * description, so look-ups need no search. Places are indexes, so they stay valid when a vector
 * grows; nothing is removed or reordered.
 */
#include "dravik/restore/qel-datasourcetable.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-valhash.h"

// At least one bucket, since the hash is taken modulo the count.
QEL_DataSourceTable::QEL_DataSourceTable(int32_t bucketCount)
    : mBuckets(static_cast<size_t>(bucketCount < 1 ? 1 : bucketCount))
{}

QEL_LivingPointer<QEL_DataSource>& QEL_DataSourceTable::findOrAdd(const QEL_WString& description)
{
    const auto [place, added] = mPlaces.try_emplace(description);
    if (added) {
        const uint32_t bucket = QEL_ValHash<QEL_WString>::hash(description) % static_cast<uint32_t>(mBuckets.size());
        // The size before the append is the new entry's position.
        place->second = Place(bucket, static_cast<uint32_t>(mBuckets[bucket].size()));
        mBuckets[bucket].emplace_back();
    }
    // Adding to the same bucket can move its entries, so use this reference before the next add.
    return mBuckets[place->second.first][place->second.second];
}

QEL_DataSource* QEL_DataSourceTable::find(const QEL_WString& description) const
{
    const auto place = mPlaces.find(description);
    if (place == mPlaces.end()) {
        return nullptr;
    }
    return mBuckets[place->second.first][place->second.second].get();
}

void QEL_DataSourceTable::addHolder(const QEL_WString& fileName, const QEL_WString& description)
{
    const auto place = mPlaces.find(description);
    if (place == mPlaces.end()) {
        throw QEL_IllegalParameterException("description", description.toAscii().data(), __FILE__, __LINE__);
    }
    std::vector<Place>& holders = mHolders[fileName];
    if (std::find(holders.begin(), holders.end(), place->second) == holders.end()) {
        holders.push_back(place->second);
    }
}
