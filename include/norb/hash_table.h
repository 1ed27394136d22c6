// Chained hash tables of pointer-sized values: 64-bit keys, and byte-string keys
// hashed with CRC-32. Duplicate keys are allowed; the tables never free the values.
#pragma once

#include <norb/checksum.h>
#include <norb/core.h>

// Iteration position: bucket, then index inside the bucket.
struct tagHASHPOSITION {
    int32_t nBucket;  // bucket index; the bucket count once past the last entry
    int32_t nIndex;   // index of the entry inside its bucket
};

// 64-bit keys; the bucket of a key is the key modulo the bucket count. Searches start
// at a bucket's oldest entry and go outwards both ways (oldest, newest, second
// oldest, ...), and the search state lives in the bucket.
class NORB_API CHashTable {
public:
    // A fixed number of buckets (below 1 means 1), each allocated on its first entry.
    explicit CHashTable(int32_t bucketCount = 4096);
    virtual ~CHashTable();
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;

    // Adds an entry, also for a key that is already present.
    void AddData(uint64_t key, const void* pData);
    // Replaces the value of the first entry found; an absent key adds nothing.
    void SetData(uint64_t key, const void* pData);
    // The value of the first entry found for the key, null when there is none (use
    // IsDataAvailable to tell a stored null apart).
    const void* FindFirstData(uint64_t key);
    // The value of the next entry for the key, null when none is left; continues the
    // last search made in the key's bucket, whatever key it was for.
    const void* FindNextData(uint64_t key);
    // Appends the values of every entry with the key, in insertion order.
    void FindAllHashData(CPtrCtrl* pOutput, uint64_t key);
    // Removes the entry FindFirstData would find and returns its value; null when none.
    const void* DeleteFirstData(uint64_t key);
    // Removes the entry FindNextData would find and returns its value; null when none.
    const void* DeleteNextData(uint64_t key);
    // Removes every entry with the key; entries of other keys in its bucket stay.
    void DeleteAllData(uint64_t key);
    // Removes every entry and frees every bucket; the bucket count stays.
    void DeleteAll();
    // 1 when an entry with the key exists, else 0.
    int32_t IsDataAvailable(uint64_t key);
    // The number of entries.
    int32_t GetCount() const;

    // Puts pos on the first entry, bucket by bucket: 1, or 0 when the table is empty.
    // Adding or removing entries while iterating leaves the position undefined.
    int32_t GetHeadPosition(tagHASHPOSITION& pos);
    // Moves pos to the next entry (in its bucket, then in the next used bucket): 1, or
    // 0 after the last one.
    int32_t MoveHashPositionNext(tagHASHPOSITION& pos);
    // 1 when pos names an entry, else 0.
    int32_t IsDataAvailable(tagHASHPOSITION pos);
    // The value of the entry at pos, null when pos names none.
    const void* GetDataAt(tagHASHPOSITION pos);

private:
    // The keys of each bucket's entries in entry order, so that searches scan keys
    // side by side instead of visiting every entry record.
    struct tagBUCKETKEYS;

    void InitHashTable(int32_t bucketCount);
    uint32_t BucketOf(uint64_t key) const;
    int32_t Search(uint64_t key, bool bFirst, uint32_t& bucket);
    const void* DeleteFound(uint32_t bucket, int32_t index);

    CPtrArrayCtrl** mppBuckets;
    int32_t mBucketCount;
    int32_t mCount;
    tagBUCKETKEYS** mppBucketKeys;
};

// Byte-string keys; the bucket of a key is its CRC-32 (CCRC32 defaults) modulo the
// bucket count, and entries match by length, hash and bytes. Searches run as in
// CHashTable. A key is pKey with keyLength bytes: the empty key (length 0, pKey may
// be null) is a key; a negative length, or null bytes with a positive length, is
// none, so nothing is added or found.
class NORB_API CCRCHashTable {
public:
    // A fixed number of buckets (below 1 means 1), each allocated on its first entry.
    explicit CCRCHashTable(int32_t bucketCount = 4096);
    virtual ~CCRCHashTable();
    CCRCHashTable(const CCRCHashTable&) = delete;
    CCRCHashTable& operator=(const CCRCHashTable&) = delete;

    // Adds an entry, also for a key that is already present; the entry keeps its own
    // copy of the key bytes.
    void AddData(const void* pKey, int32_t keyLength, const void* pData);
    // Replaces the value of the first entry found; an absent key adds nothing.
    void SetData(const void* pKey, int32_t keyLength, const void* pData);
    // The value of the first entry found for the key, null when there is none (use
    // IsDataAvailable to tell a stored null apart).
    const void* FindFirstData(const void* pKey, int32_t keyLength);
    // The value of the next entry for the key, null when none is left; continues the
    // last search made in the key's bucket, whatever key it was for.
    const void* FindNextData(const void* pKey, int32_t keyLength);
    // Appends the values of every entry with the key, in insertion order.
    void FindAllCRCHashData(CPtrCtrl* pOutput, const void* pKey, int32_t keyLength);
    // Removes the entry FindFirstData would find and returns its value; null when none.
    const void* DeleteFirstData(const void* pKey, int32_t keyLength);
    // Removes the entry FindNextData would find and returns its value; null when none.
    const void* DeleteNextData(const void* pKey, int32_t keyLength);
    // Removes every entry with the key; entries of other keys in its bucket stay.
    void DeleteAllData(const void* pKey, int32_t keyLength);
    // Removes every entry and frees every bucket; the bucket count stays.
    void DeleteAll();
    // 1 when an entry with the key exists, else 0.
    int32_t IsDataAvailable(const void* pKey, int32_t keyLength);
    // The number of entries.
    int32_t GetCount() const;

    // Puts pos on the first entry, bucket by bucket: 1, or 0 when the table is empty.
    // Adding or removing entries while iterating leaves the position undefined.
    int32_t GetHeadPosition(tagHASHPOSITION& pos);
    // Moves pos to the next entry (in its bucket, then in the next used bucket): 1, or
    // 0 after the last one.
    int32_t MoveHashPositionNext(tagHASHPOSITION& pos);
    // 1 when pos names an entry, else 0.
    int32_t IsDataAvailable(tagHASHPOSITION pos);
    // The value of the entry at pos, null when pos names none.
    const void* GetDataAt(tagHASHPOSITION pos);

private:
    void InitCRCHashTable(int32_t bucketCount);
    uint32_t HashOf(const void* pKey, int32_t keyLength);
    // Index of the first (or next) entry for the key in its bucket, or -1; the bucket in *ppBucket.
    int32_t Search(const void* pKey, int32_t keyLength, bool bFirst, CPtrArrayCtrl** ppBucket);
    const void* DeleteFound(CPtrArrayCtrl* pBucket, int32_t index);

    CPtrArrayCtrl** mppBuckets;
    int32_t mBucketCount;
    int32_t mCount;
    CCRC32 mCRC;
};
