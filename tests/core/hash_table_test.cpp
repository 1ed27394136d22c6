// CHashTable and CCRCHashTable: duplicates, shared buckets, search order, iteration.
#include <norb/core.h>
#include <norb/hash_table.h>

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

// Checks two hash tables that store pointers, one under integer keys and one under copied byte
// keys. Small integers stand in for the pointers and are never dereferenced. A key selects a
// bucket by modulo, and several keys or equal keys can share it, so lookups, deletions and
// replacements must compare the full key. FindFirst starts a search that FindNext and DeleteNext
// continue, and positions walk the entries bucket by bucket.
const void* P(intptr_t v) { return reinterpret_cast<const void*>(v); }
intptr_t V(const void* p) { return reinterpret_cast<intptr_t>(p); }

std::vector<intptr_t> Values(CPtrCtrl& c) {
    std::vector<intptr_t> v;
    for (int32_t i = 0; i < c.GetCount(); ++i) v.push_back(V(c.GetAt(i)));
    return v;
}

template <class Table>
std::vector<intptr_t> Iterate(Table& t) {
    std::vector<intptr_t> v;
    tagHASHPOSITION pos;
    // An empty table has no head position, so the loop below can read first and advance
    // afterwards.
    if (!t.GetHeadPosition(pos)) return v;
    do {
        EXPECT_TRUE(t.IsDataAvailable(pos));
        v.push_back(V(t.GetDataAt(pos)));
    } while (t.MoveHashPositionNext(pos));
    return v;
}

TEST(CHashTable, KeysSharingABucket) {
    CHashTable t;
    t.AddData(1, P(10));
    // 4097 - 1 = 4096, so both keys fall into one bucket for a bucket count that divides 4096.
    t.AddData(4097, P(40));
    t.AddData(1, P(11));
    EXPECT_EQ(V(t.FindFirstData(4097)), 40);
    EXPECT_EQ(t.FindNextData(4097), nullptr);
    // Removes both entries with key 1 and must leave the other key in the same bucket.
    t.DeleteAllData(1);
    EXPECT_EQ(t.GetCount(), 1);
    EXPECT_EQ(V(t.FindFirstData(4097)), 40);
    EXPECT_EQ(t.IsDataAvailable(1), 0);
    EXPECT_EQ(t.IsDataAvailable(4097), 1);
}

TEST(CHashTable, DuplicatesInInsertionOrder) {
    CHashTable t;
    for (intptr_t v : {1, 2, 3}) t.AddData(77, P(v));
    EXPECT_EQ(t.GetCount(), 3);
    CPtrListCtrl out;
    // The entry 99 shows that results are appended to the output; an absent key adds nothing.
    out.AddData(P(99), -1);
    t.FindAllHashData(&out, 77);
    EXPECT_EQ(Values(out), (std::vector<intptr_t>{99, 1, 2, 3}));
    t.FindAllHashData(&out, 78);
    EXPECT_EQ(out.GetCount(), 4);
    std::vector<intptr_t> removed;
    for (int i = 0; i < 3; ++i) removed.push_back(V(t.DeleteFirstData(77)));
    EXPECT_EQ(removed, (std::vector<intptr_t>{1, 2, 3}));  // each search starts again at index 0
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_EQ(t.DeleteFirstData(77), nullptr);
}

TEST(CHashTable, SearchOrderInsideABucket) {
    CHashTable t(4);
    // Bucket 1 holds six entries; key 5 stands at indices 0, 2 and 5.
    const uint64_t keys[] = {5, 9, 5, 13, 1, 5};
    for (int i = 0; i < 6; ++i) t.AddData(keys[i], P(i));
    EXPECT_EQ(V(t.FindFirstData(5)), 0);
    // Hits do not come in index order: after index 0 comes 5, then 2, each once, and then null.
    // Callers that need insertion order use the find-all call.
    EXPECT_EQ(V(t.FindNextData(5)), 5);
    EXPECT_EQ(V(t.FindNextData(5)), 2);
    EXPECT_EQ(t.FindNextData(5), nullptr);
    // Replaces the value of the first match alone, so one of the three entries changes.
    t.SetData(5, P(50));
    EXPECT_EQ(V(t.FindFirstData(5)), 50);
    t.SetData(2, P(1));  // absent: nothing added
    EXPECT_EQ(t.GetCount(), 6);
    EXPECT_EQ(V(t.FindFirstData(5)), 50);
    EXPECT_EQ(V(t.DeleteNextData(5)), 5);  // the search continues past index 0 to index 5
    EXPECT_EQ(V(t.DeleteFirstData(5)), 50);
    EXPECT_EQ(t.GetCount(), 4);
}

TEST(CHashTable, IterationBucketByBucket) {
    CHashTable t(16);
    EXPECT_TRUE(Iterate(t).empty());
    t.AddData(10, P(100));
    t.AddData(3, P(30));
    // 3 and 19 both fall into bucket 3 of 16 and keep their order there; 10 comes later although
    // it was added first.
    t.AddData(19, P(31));
    EXPECT_EQ(Iterate(t), (std::vector<intptr_t>{30, 31, 100}));
    // Valid buckets are 0 to 15, so bucket 16 is one past the end and has to be refused by each
    // position call.
    tagHASHPOSITION outside{16, 0};
    EXPECT_EQ(t.IsDataAvailable(outside), 0);
    EXPECT_EQ(t.GetDataAt(outside), nullptr);
    EXPECT_EQ(t.MoveHashPositionNext(outside), 0);
    t.DeleteAll();
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_TRUE(Iterate(t).empty());
    CHashTable one(0);  // at least one bucket
    one.AddData(12345, P(1));
    EXPECT_EQ(V(one.FindFirstData(12345)), 1);
}

TEST(CCRCHashTable, KeysAreCopiedBytes) {
    CCRCHashTable t;
    char key[] = "alpha";
    t.AddData(key, 5, P(1));
    // The table holds its own copy of the key, so the entry is still found as "alpha" and not
    // under the changed bytes.
    key[0] = 'X';
    EXPECT_EQ(t.FindFirstData(key, 5), nullptr);
    EXPECT_EQ(V(t.FindFirstData("alpha", 5)), 1);
    t.AddData("alp", 3, P(2));
    t.AddData("", 0, P(3));
    t.AddData("alpha", 5, P(4));
    EXPECT_EQ(V(t.FindFirstData("alp", 3)), 2);
    // An empty key is valid, and a null pointer with length 0 means the same key as "".
    EXPECT_EQ(V(t.FindFirstData(nullptr, 0)), 3);
    EXPECT_EQ(t.IsDataAvailable("al", 2), 0);
    CPtrArrayCtrl out;
    t.FindAllCRCHashData(&out, "alpha", 5);
    EXPECT_EQ(Values(out), (std::vector<intptr_t>{1, 4}));
    t.SetData("alp", 3, P(20));
    EXPECT_EQ(V(t.FindFirstData("alp", 3)), 20);
    EXPECT_EQ(t.GetCount(), 4);
    EXPECT_EQ(Iterate(t).size(), 4u);
    t.DeleteAllData("alpha", 5);
    EXPECT_EQ(t.GetCount(), 2);
    EXPECT_EQ(V(t.DeleteFirstData("", 0)), 3);
    EXPECT_EQ(t.DeleteNextData("", 0), nullptr);
    // A null key with a length and a negative length are both refused. The count is 4 - 2 - 1 = 1.
    t.AddData(nullptr, 4, P(9));  // no key: nothing added
    t.AddData("abc", -1, P(9));
    EXPECT_EQ(t.GetCount(), 1);
}

TEST(CCRCHashTable, BucketIsTheCrcModuloTheCount) {
    // CRC-32/MPEG-2 of "123456789" is 0x0376E6E7 (bucket 7 of 16) and of "a" 0xE66C6494
    // (bucket 4), so "a" comes first.
    CCRCHashTable t(16);
    t.AddData("a", 1, P(2));
    t.AddData("123456789", 9, P(1));
    EXPECT_EQ(Iterate(t), (std::vector<intptr_t>{2, 1}));
    tagHASHPOSITION pos;
    // The position is meaningful only after a successful call, hence the fatal checks before its
    // bucket is read.
    ASSERT_EQ(t.GetHeadPosition(pos), 1);
    EXPECT_EQ(pos.nBucket, 4);
    ASSERT_EQ(t.MoveHashPositionNext(pos), 1);
    EXPECT_EQ(pos.nBucket, 7);
}

}  // namespace
