// CCRCHashTable: byte-string keys hashed with CRC-32 (the CCRC32 defaults), each
// entry owning a copy of its key.
#include <norb/hash_table.h>

#include <string.h>

#include <new>

#include "core/hash_buckets.h"
#include "core/ptr_array_find.h"

namespace {

// The key bytes follow the record in the same allocation.
struct tagCRCHASHENTRY {
    // Points just past this record into the same allocation, so a single release frees both. For
    // an empty key it is still set, but there are no bytes behind it to read.
    uint8_t* key;
    int32_t length;
    // The full 32-bit hash, not the bucket number. Keys with different hashes share a bucket, and
    // KeyIs uses this field to reject them before it compares any bytes.
    uint32_t hash;
    // The caller's pointer, stored and handed back as it came; the table frees its own record and
    // leaves the value alone.
    const void* value;
};

// The length must already have passed ValidKey: a negative one would turn into a huge size_t in
// the allocation size.
tagCRCHASHENTRY* NewEntry(const void* key, int32_t length, uint32_t hash, const void* value) {
    void* room = ::operator new(sizeof(tagCRCHASHENTRY) + static_cast<size_t>(length));
    auto* entry = static_cast<tagCRCHASHENTRY*>(room);
    entry->key = reinterpret_cast<uint8_t*>(entry + 1);
    entry->length = length;
    entry->hash = hash;
    entry->value = value;
    // An empty key may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) memcpy(entry->key, key, static_cast<size_t>(length));
    return entry;
}

// Pairs with the raw operator new in NewEntry and releases record and key bytes together. The
// const void* parameter lets DeleteAllBuckets call it directly on what GetAt returns.
void FreeEntry(const void* entry) { ::operator delete(const_cast<void*>(entry)); }

const tagCRCHASHENTRY* AsEntry(const void* entry) { return static_cast<const tagCRCHASHENTRY*>(entry); }

// A null key counts only as the empty key; a negative length names no key.
bool ValidKey(const void* key, int32_t length) { return length == 0 || (key && length > 0); }

// The predicate captures the key pointer, not the bytes, so it must not outlive the caller's key.
// Length and hash are tested first, which leaves memcmp to entries that almost surely match.
auto KeyIs(const void* key, int32_t length, uint32_t hash) {
    return [=](const void* e) {
        const tagCRCHASHENTRY* entry = AsEntry(e);
        return entry->length == length && entry->hash == hash &&
               (length == 0 || memcmp(entry->key, key, static_cast<size_t>(length)) == 0);
    };
}

}  // namespace

CCRCHashTable::CCRCHashTable(int32_t bucketCount) : mppBuckets(nullptr), mBucketCount(0), mCount(0) {
    InitCRCHashTable(bucketCount);
}

// DeleteAll frees the entries and the bucket objects but keeps the pointer array, which is
// released here.
CCRCHashTable::~CCRCHashTable() {
    DeleteAll();
    delete[] mppBuckets;
}

// Expects that no bucket array exists yet, since mppBuckets is overwritten without being released.
void CCRCHashTable::InitCRCHashTable(int32_t bucketCount) {
    // A table needs at least one bucket; fewer would make every key's bucket undefined.
    mBucketCount = bucketCount < 1 ? 1 : bucketCount;
    mppBuckets = norb::detail::NewBuckets(mBucketCount);
}

// Every hash goes through the one mCRC member, so it is reset first; otherwise the bytes of the
// previous key would run into this one. This also means that a mere lookup changes the table
// object.
uint32_t CCRCHashTable::HashOf(const void* pKey, int32_t keyLength) {
    mCRC.Reset();
    if (keyLength > 0) mCRC.AppendData(static_cast<const uint8_t*>(pKey), keyLength);
    return mCRC.GetResult();
}

// Does not look for an existing entry: adding the same key twice gives two entries, in the order
// added, and both count. An invalid key is ignored silently.
void CCRCHashTable::AddData(const void* pKey, int32_t keyLength, const void* pData) {
    if (!ValidKey(pKey, keyLength)) return;
    const uint32_t hash = HashOf(pKey, keyLength);
    // A reference to the slot, so that a bucket created on the next line is stored in the table.
    // With 10 buckets, a hash of 123 selects bucket 3.
    CPtrArrayCtrl*& bucket = mppBuckets[hash % static_cast<uint32_t>(mBucketCount)];
    if (!bucket) bucket = new CPtrArrayCtrl;
    tagCRCHASHENTRY* entry = NewEntry(pKey, keyLength, hash, pData);
    // Growing the bucket can throw, and until the bucket holds the record nothing else owns it.
    // The count is raised only afterwards, so a failed add leaves it right.
    try {
        bucket->AddData(entry, -1);
    } catch (...) {
        FreeEntry(entry);
        throw;
    }
    ++mCount;
}

// Returns the slot index in the key's bucket, or -1. The bucket pointer stays null when the key is
// invalid or its bucket was never created, so callers must check the index before using it. The
// find state lives in the bucket, so a search for another key that falls into the same bucket
// replaces it.
int32_t CCRCHashTable::Search(const void* pKey, int32_t keyLength, bool bFirst, CPtrArrayCtrl** ppBucket) {
    *ppBucket = nullptr;
    if (!ValidKey(pKey, keyLength)) return -1;
    const uint32_t hash = HashOf(pKey, keyLength);
    CPtrArrayCtrl* bucket = mppBuckets[hash % static_cast<uint32_t>(mBucketCount)];
    if (!bucket) return -1;
    *ppBucket = bucket;
    const auto isKey = KeyIs(pKey, keyLength, hash);
    const auto match = [&](int32_t i) { return isKey(bucket->GetAt(i)); };
    // The search starts at slot 0 and works inwards from both ends. With five slots the order is
    // 0, 1, 4, 2, 3, so of two equal keys in slots 2 and 4 the one in slot 4 is found first.
    return bFirst ? bucket->FindFirstWith(match) : bucket->FindNextWith(match);
}

// Changes only the entry that a first search finds; other entries with the same key keep their
// values, and a missing key is not added.
void CCRCHashTable::SetData(const void* pKey, int32_t keyLength, const void* pData) {
    CPtrArrayCtrl* bucket;
    const int32_t i = Search(pKey, keyLength, true, &bucket);
    if (i >= 0) static_cast<tagCRCHASHENTRY*>(const_cast<void*>(bucket->GetAt(i)))->value = pData;
}

// Null means either no entry or an entry whose value is null; IsDataAvailable tells the two apart.
const void* CCRCHashTable::FindFirstData(const void* pKey, int32_t keyLength) {
    CPtrArrayCtrl* bucket;
    const int32_t i = Search(pKey, keyLength, true, &bucket);
    return i >= 0 ? AsEntry(bucket->GetAt(i))->value : nullptr;
}

const void* CCRCHashTable::FindNextData(const void* pKey, int32_t keyLength) {
    CPtrArrayCtrl* bucket;
    const int32_t i = Search(pKey, keyLength, false, &bucket);
    return i >= 0 ? AsEntry(bucket->GetAt(i))->value : nullptr;
}

// Appends the values in slot order without clearing pOutput first, and leaves the bucket's find
// state untouched.
void CCRCHashTable::FindAllCRCHashData(CPtrCtrl* pOutput, const void* pKey, int32_t keyLength) {
    if (!pOutput || !ValidKey(pKey, keyLength)) return;
    const uint32_t hash = HashOf(pKey, keyLength);
    CPtrArrayCtrl* bucket = mppBuckets[hash % static_cast<uint32_t>(mBucketCount)];
    if (!bucket) return;
    const auto match = KeyIs(pKey, keyLength, hash);
    for (int32_t i = 0; i < bucket->GetCount(); ++i) {
        if (match(bucket->GetAt(i))) pOutput->AddData(AsEntry(bucket->GetAt(i))->value, -1);
    }
}

// The index test must come first, because pBucket may be null when Search returned -1.
const void* CCRCHashTable::DeleteFound(CPtrArrayCtrl* pBucket, int32_t index) {
    if (index < 0) return nullptr;
    const void* entry = pBucket->GetAt(index);
    const void* value = AsEntry(entry)->value;
    FreeEntry(entry);
    // DeleteAt only shifts the pointers, so it does not matter that the record is already freed. A
    // bucket that becomes empty stays allocated, and the position walk skips it.
    pBucket->DeleteAt(index, 1);
    --mCount;
    return value;
}

const void* CCRCHashTable::DeleteFirstData(const void* pKey, int32_t keyLength) {
    CPtrArrayCtrl* bucket;
    const int32_t i = Search(pKey, keyLength, true, &bucket);
    return DeleteFound(bucket, i);
}

const void* CCRCHashTable::DeleteNextData(const void* pKey, int32_t keyLength) {
    CPtrArrayCtrl* bucket;
    const int32_t i = Search(pKey, keyLength, false, &bucket);
    return DeleteFound(bucket, i);
}

void CCRCHashTable::DeleteAllData(const void* pKey, int32_t keyLength) {
    if (!ValidKey(pKey, keyLength)) return;
    const uint32_t hash = HashOf(pKey, keyLength);
    CPtrArrayCtrl* bucket = mppBuckets[hash % static_cast<uint32_t>(mBucketCount)];
    if (!bucket) return;
    const auto match = KeyIs(pKey, keyLength, hash);
    // RemoveWhere calls the predicate once per slot, so freeing the record inside it happens once,
    // and the number of removed slots it returns corrects the count.
    mCount -= bucket->RemoveWhere([&](const void* entry) {
        if (!match(entry)) return false;
        FreeEntry(entry);
        return true;
    });
}

// The bucket slots are null afterwards, so the table can be filled again with the same bucket
// count.
void CCRCHashTable::DeleteAll() {
    norb::detail::DeleteAllBuckets(mppBuckets, mBucketCount, FreeEntry);
    mCount = 0;
}

// This is a fresh search, so it restarts the find state that FindNextData continues from.
int32_t CCRCHashTable::IsDataAvailable(const void* pKey, int32_t keyLength) {
    CPtrArrayCtrl* bucket;
    return Search(pKey, keyLength, true, &bucket) >= 0;
}

int32_t CCRCHashTable::GetCount() const { return mCount; }

int32_t CCRCHashTable::GetHeadPosition(tagHASHPOSITION& pos) {
    return norb::detail::HeadPosition(mppBuckets, mBucketCount, pos);
}

// Goes through the slots of a bucket and then on to the next bucket that has entries, so the order
// follows the hashes, not the order of adding. Returns 0 once no entry is left.
int32_t CCRCHashTable::MoveHashPositionNext(tagHASHPOSITION& pos) {
    return norb::detail::MovePositionNext(mppBuckets, mBucketCount, pos);
}

int32_t CCRCHashTable::IsDataAvailable(tagHASHPOSITION pos) {
    return norb::detail::EntryAt(mppBuckets, mBucketCount, pos) != nullptr;
}

const void* CCRCHashTable::GetDataAt(tagHASHPOSITION pos) {
    const void* entry = norb::detail::EntryAt(mppBuckets, mBucketCount, pos);
    return entry ? AsEntry(entry)->value : nullptr;
}
