// CCRCHashTable: walking the entries of one key with FindNextData.
#include <norb/core.h>
#include <norb/hash_table.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Checks that FindNextData carries on from FindFirstData through the entries of one key. Small
// integers cast to pointers stand in for data and are never dereferenced.
const void* P(intptr_t v) { return reinterpret_cast<const void*>(v); }
intptr_t V(const void* p) { return reinterpret_cast<intptr_t>(p); }

TEST(CCRCHashTableSearch, FindNextContinuesThroughTheKeysEntries) {
    CCRCHashTable t(1);  // one bucket: every key shares it
    t.AddData("k", 1, P(1));
    t.AddData("other", 5, P(2));
    t.AddData("k", 1, P(3));
    EXPECT_EQ(V(t.FindFirstData("k", 1)), 1);
    // Skips "other" in the shared bucket: the key's entries come as 1, 3, then null.
    EXPECT_EQ(V(t.FindNextData("k", 1)), 3);
    EXPECT_EQ(t.FindNextData("k", 1), nullptr);
    EXPECT_EQ(t.FindNextData(nullptr, 3), nullptr);
    EXPECT_EQ(t.GetCount(), 3);
}

TEST(CCRCHashTableSearch, FindNextInAnEmptyBucketFindsNothing) {
    CCRCHashTable t(64);
    // No FindFirstData came before this call.
    EXPECT_EQ(t.FindNextData("absent", 6), nullptr);
}

}  // namespace
