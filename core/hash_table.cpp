// CHashTable: 64-bit keys, bucket = key modulo the fixed bucket count.
#include <norb/hash_table.h>

#include "core/hash_buckets.h"
#include "core/ptr_array_find.h"

namespace {

// One heap record per entry.
struct tagHASHENTRY {
    uint64_t key;
    const void* value;
};

auto KeyIs(uint64_t key) {
    return [key](const void* entry) { return static_cast<const tagHASHENTRY*>(entry)->key == key; };
}

}  // namespace

CHashTable::CHashTable(int32_t bucketCount) : mppBuckets(nullptr), mBucketCount(0), mCount(0) {
    InitHashTable(bucketCount);
}

CHashTable::~CHashTable() {
    DeleteAll();
    delete[] mppBuckets;
}

void CHashTable::InitHashTable(int32_t bucketCount) {
    // A table needs at least one bucket; fewer would make every key's bucket undefined.
    mBucketCount = bucketCount < 1 ? 1 : bucketCount;
    mppBuckets = norb::detail::NewBuckets(mBucketCount);
}

CPtrArrayCtrl* CHashTable::BucketOf(uint64_t key) {
    return mppBuckets[key % static_cast<uint64_t>(mBucketCount)];
}

void CHashTable::AddData(uint64_t key, const void* pData) {
    CPtrArrayCtrl*& bucket = mppBuckets[key % static_cast<uint64_t>(mBucketCount)];
    if (!bucket) bucket = new CPtrArrayCtrl;
    auto* entry = new tagHASHENTRY{key, pData};
    bucket->AddData(entry, -1);
    ++mCount;
}

void CHashTable::SetData(uint64_t key, const void* pData) {
    CPtrArrayCtrl* bucket = BucketOf(key);
    if (!bucket) return;
    const int32_t i = bucket->FindFirstWith(KeyIs(key));
    if (i >= 0) static_cast<tagHASHENTRY*>(const_cast<void*>(bucket->GetAt(i)))->value = pData;
}

const void* CHashTable::FindFirstData(uint64_t key) {
    CPtrArrayCtrl* bucket = BucketOf(key);
    if (!bucket) return nullptr;
    const int32_t i = bucket->FindFirstWith(KeyIs(key));
    return i >= 0 ? static_cast<const tagHASHENTRY*>(bucket->GetAt(i))->value : nullptr;
}

const void* CHashTable::FindNextData(uint64_t key) {
    CPtrArrayCtrl* bucket = BucketOf(key);
    if (!bucket) return nullptr;
    const int32_t i = bucket->FindNextWith(KeyIs(key));
    return i >= 0 ? static_cast<const tagHASHENTRY*>(bucket->GetAt(i))->value : nullptr;
}

void CHashTable::FindAllHashData(CPtrCtrl* pOutput, uint64_t key) {
    CPtrArrayCtrl* bucket = BucketOf(key);
    if (!pOutput || !bucket) return;
    for (int32_t i = 0; i < bucket->GetCount(); ++i) {
        const auto* entry = static_cast<const tagHASHENTRY*>(bucket->GetAt(i));
        if (entry->key == key) pOutput->AddData(entry->value, -1);
    }
}

const void* CHashTable::DeleteFound(CPtrArrayCtrl* pBucket, int32_t index) {
    if (index < 0) return nullptr;
    const auto* entry = static_cast<const tagHASHENTRY*>(pBucket->GetAt(index));
    const void* value = entry->value;
    delete entry;
    pBucket->DeleteAt(index, 1);
    --mCount;
    return value;
}

const void* CHashTable::DeleteFirstData(uint64_t key) {
    CPtrArrayCtrl* bucket = BucketOf(key);
    return bucket ? DeleteFound(bucket, bucket->FindFirstWith(KeyIs(key))) : nullptr;
}

const void* CHashTable::DeleteNextData(uint64_t key) {
    CPtrArrayCtrl* bucket = BucketOf(key);
    return bucket ? DeleteFound(bucket, bucket->FindNextWith(KeyIs(key))) : nullptr;
}

void CHashTable::DeleteAllData(uint64_t key) {
    CPtrArrayCtrl* bucket = BucketOf(key);
    if (!bucket) return;
    mCount -= bucket->RemoveWhere([key](const void* e) {
        const auto* entry = static_cast<const tagHASHENTRY*>(e);
        if (entry->key != key) return false;
        delete entry;
        return true;
    });
}

void CHashTable::DeleteAll() {
    norb::detail::DeleteAllBuckets(mppBuckets, mBucketCount,
                                   [](const void* e) { delete static_cast<const tagHASHENTRY*>(e); });
    mCount = 0;
}

int32_t CHashTable::IsDataAvailable(uint64_t key) {
    CPtrArrayCtrl* bucket = BucketOf(key);
    return bucket && bucket->FindFirstWith(KeyIs(key)) >= 0;
}

int32_t CHashTable::GetCount() const { return mCount; }

int32_t CHashTable::GetHeadPosition(tagHASHPOSITION& pos) {
    return norb::detail::HeadPosition(mppBuckets, mBucketCount, pos);
}

int32_t CHashTable::MoveHashPositionNext(tagHASHPOSITION& pos) {
    return norb::detail::MovePositionNext(mppBuckets, mBucketCount, pos);
}

int32_t CHashTable::IsDataAvailable(tagHASHPOSITION pos) {
    return norb::detail::EntryAt(mppBuckets, mBucketCount, pos) != nullptr;
}

const void* CHashTable::GetDataAt(tagHASHPOSITION pos) {
    const auto* entry = static_cast<const tagHASHENTRY*>(norb::detail::EntryAt(mppBuckets, mBucketCount, pos));
    return entry ? entry->value : nullptr;
}
