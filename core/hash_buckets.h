// Bucket-array handling shared by CHashTable and CCRCHashTable: each bucket is a
// CPtrArrayCtrl of entry records, created on first use.
#pragma once

#include <norb/hash_table.h>

namespace norb::detail {

inline CPtrArrayCtrl** NewBuckets(int32_t count) {
    auto** buckets = new CPtrArrayCtrl*[static_cast<size_t>(count)];
    for (int32_t i = 0; i < count; ++i) buckets[i] = nullptr;
    return buckets;
}

inline bool BucketHasEntries(CPtrArrayCtrl* const* buckets, int32_t bucket) {
    return buckets[bucket] && buckets[bucket]->GetCount() > 0;
}

inline int32_t HeadPosition(CPtrArrayCtrl* const* buckets, int32_t count, tagHASHPOSITION& pos) {
    pos.nBucket = 0;
    pos.nIndex = 0;
    while (pos.nBucket < count && !BucketHasEntries(buckets, pos.nBucket)) ++pos.nBucket;
    return pos.nBucket < count;
}

inline int32_t MovePositionNext(CPtrArrayCtrl* const* buckets, int32_t count, tagHASHPOSITION& pos) {
    if (pos.nBucket < 0 || pos.nBucket >= count) return 0;
    ++pos.nIndex;
    while (pos.nBucket < count && (!buckets[pos.nBucket] || pos.nIndex >= buckets[pos.nBucket]->GetCount())) {
        pos.nIndex = 0;
        ++pos.nBucket;
    }
    return pos.nBucket < count;
}

// The entry record at a position, or null when the position names none.
inline const void* EntryAt(CPtrArrayCtrl* const* buckets, int32_t count, tagHASHPOSITION pos) {
    if (pos.nBucket < 0 || pos.nBucket >= count || !buckets[pos.nBucket]) return nullptr;
    return buckets[pos.nBucket]->GetAt(pos.nIndex);
}

// Frees every entry record with `release` and every bucket.
template <class Release>
void DeleteAllBuckets(CPtrArrayCtrl** buckets, int32_t count, Release release) {
    for (int32_t b = 0; b < count; ++b) {
        CPtrArrayCtrl* bucket = buckets[b];
        if (!bucket) continue;
        for (int32_t i = 0; i < bucket->GetCount(); ++i) release(bucket->GetAt(i));
        delete bucket;
        buckets[b] = nullptr;
    }
}

}  // namespace norb::detail
