// CHashTable: 64-bit keys, bucket = key modulo the fixed bucket count.
#include <norb/hash_table.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/hash_buckets.h"
#include "core/ptr_array_find.h"

namespace {

// One heap record per entry.
struct tagHASHENTRY {
    // The same key also stands in the bucket's key column. Searches read the column; DeleteAllData
    // reads this copy while it removes records.
    uint64_t key;
    // Belongs to the caller; deleting an entry returns or drops this pointer without freeing what
    // it points at.
    const void* value;
};

const tagHASHENTRY* AsEntry(const void* entry) { return static_cast<const tagHASHENTRY*>(entry); }

// The cast back to the record type is needed because delete must see the type that new created.
void FreeEntry(const void* entry) { delete AsEntry(entry); }

}  // namespace

struct CHashTable::tagBUCKETKEYS {
    // keys[i] is the key of the record in slot i of the same bucket. Every add and delete must
    // change both sides in the same way, or searches would return the wrong records.
    std::vector<uint64_t> keys;
};

CHashTable::CHashTable(int32_t bucketCount) : mppBuckets(nullptr), mBucketCount(0), mCount(0), mppBucketKeys(nullptr) {
    InitHashTable(bucketCount);
}

CHashTable::~CHashTable() {
    DeleteAll();
    delete[] mppBuckets;
    delete[] mppBucketKeys;
}

// Expects that neither array exists yet, since both pointers are overwritten without a release.
void CHashTable::InitHashTable(int32_t bucketCount) {
    // A table needs at least one bucket; fewer would make every key's bucket undefined.
    mBucketCount = bucketCount < 1 ? 1 : bucketCount;
    mppBuckets = norb::detail::NewBuckets(mBucketCount);
    // The trailing parentheses set every slot to null, which DeleteAll relies on when it deletes
    // the columns of buckets that were never used.
    mppBucketKeys = new tagBUCKETKEYS*[static_cast<size_t>(mBucketCount)]();
}

// The bucket count is at least 1, so the division is defined. With 10 buckets, the keys 5, 15 and
// 25 all fall into bucket 5.
uint32_t CHashTable::BucketOf(uint64_t key) const {
    return static_cast<uint32_t>(key % static_cast<uint64_t>(mBucketCount));
}

// Index of the first (or next) entry for the key in its bucket, or -1.
int32_t CHashTable::Search(uint64_t key, bool bFirst, uint32_t& bucket) {
    // Set before the early return, so callers can pass it on even when the result is -1.
    bucket = BucketOf(key);
    CPtrArrayCtrl* entries = mppBuckets[bucket];
    if (!entries) return -1;
    // Needs no null test: AddData creates a bucket and its key column together, and DeleteAll
    // removes both.
    const uint64_t* keys = mppBucketKeys[bucket]->keys.data();
    // Compares inside the contiguous key column, so a search does not have to follow the pointer
    // to each record.
    const auto match = [keys, key](int32_t i) { return keys[i] == key; };
    return bFirst ? entries->FindFirstWith(match) : entries->FindNextWith(match);
}

// Equal keys are not merged; each call adds a further entry at the end of the bucket.
void CHashTable::AddData(uint64_t key, const void* pData) {
    const uint32_t bucket = BucketOf(key);
    if (!mppBuckets[bucket]) {
        // The column is held by a local owner while the bucket is allocated. If that throws, the
        // column is freed and both slots are still null, so no bucket exists without its column.
        std::unique_ptr<tagBUCKETKEYS> keys(new tagBUCKETKEYS);
        mppBuckets[bucket] = new CPtrArrayCtrl;
        mppBucketKeys[bucket] = keys.release();
    }
    // An allocation failure leaves the entries and the key column as they were.
    std::unique_ptr<tagHASHENTRY> entry(new tagHASHENTRY{key, pData});
    std::vector<uint64_t>& keys = mppBucketKeys[bucket]->keys;
    // If this throws, the bucket has not changed and the local owner frees the record. Both
    // additions go to the end, which gives key and record the same index.
    keys.push_back(key);
    try {
        mppBuckets[bucket]->AddData(entry.get(), -1);
    } catch (...) {
        // The bucket did not take the record, so its key must go too, or the column would be one
        // longer than the bucket.
        keys.pop_back();
        throw;
    }
    // Ownership passes to the bucket only now that key and record are both in place.
    entry.release();
    ++mCount;
}

// Replaces the value of the entry a first search finds and adds nothing when the key is missing.
// The key stays the same, so the column needs no change.
void CHashTable::SetData(uint64_t key, const void* pData) {
    uint32_t bucket;
    const int32_t i = Search(key, true, bucket);
    if (i >= 0) const_cast<tagHASHENTRY*>(AsEntry(mppBuckets[bucket]->GetAt(i)))->value = pData;
}

const void* CHashTable::FindFirstData(uint64_t key) {
    uint32_t bucket;
    const int32_t i = Search(key, true, bucket);
    return i >= 0 ? AsEntry(mppBuckets[bucket]->GetAt(i))->value : nullptr;
}

// Continues from the find state in the key's bucket. A search for another key in that bucket,
// IsDataAvailable included, moves this state.
const void* CHashTable::FindNextData(uint64_t key) {
    uint32_t bucket;
    const int32_t i = Search(key, false, bucket);
    return i >= 0 ? AsEntry(mppBuckets[bucket]->GetAt(i))->value : nullptr;
}

// Walks the column in slot order and fetches only the matching records. Earlier contents of
// pOutput are kept, and the find state does not change.
void CHashTable::FindAllHashData(CPtrCtrl* pOutput, uint64_t key) {
    const uint32_t bucket = BucketOf(key);
    CPtrArrayCtrl* entries = mppBuckets[bucket];
    if (!pOutput || !entries) return;
    const std::vector<uint64_t>& keys = mppBucketKeys[bucket]->keys;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) pOutput->AddData(AsEntry(entries->GetAt(static_cast<int32_t>(i)))->value, -1);
    }
}

// Expects an index from a search of this same bucket; a negative one means nothing was found and
// changes nothing.
const void* CHashTable::DeleteFound(uint32_t bucket, int32_t index) {
    if (index < 0) return nullptr;
    CPtrArrayCtrl* entries = mppBuckets[bucket];
    const void* entry = entries->GetAt(index);
    const void* value = AsEntry(entry)->value;
    FreeEntry(entry);
    entries->DeleteAt(index, 1);
    std::vector<uint64_t>& keys = mppBucketKeys[bucket]->keys;
    // Closes the gap just as DeleteAt did in the bucket, so the later indexes still agree.
    keys.erase(keys.begin() + index);
    --mCount;
    return value;
}

const void* CHashTable::DeleteFirstData(uint64_t key) {
    uint32_t bucket;
    const int32_t i = Search(key, true, bucket);
    return DeleteFound(bucket, i);
}

const void* CHashTable::DeleteNextData(uint64_t key) {
    uint32_t bucket;
    const int32_t i = Search(key, false, bucket);
    return DeleteFound(bucket, i);
}

// Bucket and column are filtered separately, but both keep the order of what remains. Deleting 5
// from a bucket with the keys 5, 15, 5, 25 leaves 15, 25 on both sides.
void CHashTable::DeleteAllData(uint64_t key) {
    const uint32_t bucket = BucketOf(key);
    CPtrArrayCtrl* entries = mppBuckets[bucket];
    if (!entries) return;
    // The predicate is given the stored pointer and no index, so the key has to come from the
    // record, and it must be read before the record is freed.
    mCount -= entries->RemoveWhere([key](const void* entry) {
        if (AsEntry(entry)->key != key) return false;
        FreeEntry(entry);
        return true;
    });
    std::vector<uint64_t>& keys = mppBucketKeys[bucket]->keys;
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
}

// Both pointer arrays stay allocated with null slots, so the table remains usable with the same
// bucket count.
void CHashTable::DeleteAll() {
    norb::detail::DeleteAllBuckets(mppBuckets, mBucketCount, FreeEntry);
    for (int32_t b = 0; b < mBucketCount; ++b) {
        delete mppBucketKeys[b];
        mppBucketKeys[b] = nullptr;
    }
    mCount = 0;
}

int32_t CHashTable::IsDataAvailable(uint64_t key) {
    uint32_t bucket;
    return Search(key, true, bucket) >= 0;
}

int32_t CHashTable::GetCount() const { return mCount; }

int32_t CHashTable::GetHeadPosition(tagHASHPOSITION& pos) {
    return norb::detail::HeadPosition(mppBuckets, mBucketCount, pos);
}

// Expects a position filled in by GetHeadPosition. The order is by bucket and then by slot, and
// the return value is 0 at the end.
int32_t CHashTable::MoveHashPositionNext(tagHASHPOSITION& pos) {
    return norb::detail::MovePositionNext(mppBuckets, mBucketCount, pos);
}

int32_t CHashTable::IsDataAvailable(tagHASHPOSITION pos) {
    return norb::detail::EntryAt(mppBuckets, mBucketCount, pos) != nullptr;
}

const void* CHashTable::GetDataAt(tagHASHPOSITION pos) {
    const void* entry = norb::detail::EntryAt(mppBuckets, mBucketCount, pos);
    return entry ? AsEntry(entry)->value : nullptr;
}
