// Chained hash tables of pointer-sized values: 64-bit keys, and byte-string keys
// hashed with CRC-32. Duplicate keys are allowed; the tables never free the values.
#pragma once

#include <norb/checksum.h>
#include <norb/core.h>

// Iteration position: bucket, then index inside the bucket.
struct tagHASHPOSITION {
    int32_t nBucket;
    int32_t nIndex;
};

class NORB_API CHashTable {
public:
    explicit CHashTable(int32_t bucketCount = 4096);
    virtual ~CHashTable();
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;

    void AddData(uint64_t key, const void* pData);
    // Replaces the value of the first entry found; an absent key adds nothing.
    void SetData(uint64_t key, const void* pData);
    const void* FindFirstData(uint64_t key);
    // Continues the last search made in the key's bucket.
    const void* FindNextData(uint64_t key);
    // Appends the values of every entry with the key, in insertion order.
    void FindAllHashData(CPtrCtrl* pOutput, uint64_t key);
    const void* DeleteFirstData(uint64_t key);
    const void* DeleteNextData(uint64_t key);
    void DeleteAllData(uint64_t key);
    void DeleteAll();
    int32_t IsDataAvailable(uint64_t key);
    int32_t GetCount() const;

    int32_t GetHeadPosition(tagHASHPOSITION& pos);
    int32_t MoveHashPositionNext(tagHASHPOSITION& pos);
    int32_t IsDataAvailable(tagHASHPOSITION pos);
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

class NORB_API CCRCHashTable {
public:
    explicit CCRCHashTable(int32_t bucketCount = 4096);
    virtual ~CCRCHashTable();
    CCRCHashTable(const CCRCHashTable&) = delete;
    CCRCHashTable& operator=(const CCRCHashTable&) = delete;

    // The key bytes are copied.
    void AddData(const void* pKey, int32_t keyLength, const void* pData);
    void SetData(const void* pKey, int32_t keyLength, const void* pData);
    const void* FindFirstData(const void* pKey, int32_t keyLength);
    const void* FindNextData(const void* pKey, int32_t keyLength);
    void FindAllCRCHashData(CPtrCtrl* pOutput, const void* pKey, int32_t keyLength);
    const void* DeleteFirstData(const void* pKey, int32_t keyLength);
    const void* DeleteNextData(const void* pKey, int32_t keyLength);
    void DeleteAllData(const void* pKey, int32_t keyLength);
    void DeleteAll();
    int32_t IsDataAvailable(const void* pKey, int32_t keyLength);
    int32_t GetCount() const;

    int32_t GetHeadPosition(tagHASHPOSITION& pos);
    int32_t MoveHashPositionNext(tagHASHPOSITION& pos);
    int32_t IsDataAvailable(tagHASHPOSITION pos);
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
