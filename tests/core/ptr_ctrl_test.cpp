// Pointer containers: the list and the array behind one interface.
#include <norb/core.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/log_capture.h"

namespace {

// Runs a linked list and an array of pointers through the same tests by way of their common
// interface, then checks each alone where they differ. Small integers and letters stand in for
// pointers, so a container's contents can be written and compared as a short string. Indices start
// at 0, and -1 as an insert position appends. The list keeps a cursor that access and deletion
// move and that decides where a search starts; the array starts its searches at index 0.
const void* P(intptr_t v) { return reinterpret_cast<const void*>(v); }
intptr_t V(const void* p) { return reinterpret_cast<intptr_t>(p); }

void Fill(CPtrCtrl& c, const std::string& letters) {
    c.DeleteAll();
    for (char ch : letters) c.AddData(P(ch), -1);
}

// Reading through GetAt moves the list's cursor, so calling this between a setup step and
// FindFirst would change where the search starts.
std::string Letters(CPtrCtrl& c) {
    std::string s;
    for (int32_t i = 0; i < c.GetCount(); ++i) s += static_cast<char>(V(c.GetAt(i)));
    return s;
}

// Sorting passes references to the stored pointers and expects nonzero when a belongs before b.
int32_t LessThan(const void* const& a, const void* const& b) { return V(a) < V(b); }
int32_t SameLetter(const void* stored, const void* key) { return V(stored) == V(key); }

template <class T>
class PtrCtrlTest : public ::testing::Test {};
using Containers = ::testing::Types<CPtrListCtrl, CPtrArrayCtrl>;
TYPED_TEST_SUITE(PtrCtrlTest, Containers);

TYPED_TEST(PtrCtrlTest, AddPositionsAndAccess) {
    TypeParam c;
    Fill(c, "ABC");
    EXPECT_EQ(c.AddData(P('D'), -1), 3);
    // A position past the end appends, and the index really used is returned: 4, not 10.
    EXPECT_EQ(c.AddData(P('E'), 10), 4);
    EXPECT_EQ(c.AddData(P('Z'), 0), 0);
    EXPECT_EQ(Letters(c), "ZABCDE");
    EXPECT_EQ(V(c.GetHead()), 'Z');
    EXPECT_EQ(V(c.GetTail()), 'E');
    EXPECT_EQ(c.GetAt(c.GetCount()), nullptr);
    EXPECT_EQ(c.GetAt(-1), nullptr);
    // Here -1 is out of range and does not mean the last entry. With six entries, index 6 is
    // refused as well.
    EXPECT_EQ(c.Set(-1, P('Q')), -1);
    EXPECT_EQ(c.Set(6, P('Q')), -1);
    EXPECT_EQ(c.Set(1, P('a')), 1);
    EXPECT_TRUE(c.IsDataAvailable(5));
    EXPECT_FALSE(c.IsDataAvailable(6));
    EXPECT_EQ(Letters(c), "ZaBCDE");
}

TYPED_TEST(PtrCtrlTest, Deletions) {
    TypeParam c;
    Fill(c, "ABCDE");
    // The count is cut to the three entries left from index 2, and the value returned is the first
    // one removed.
    EXPECT_EQ(V(c.DeleteAt(2, 100)), 'C');
    EXPECT_EQ(Letters(c), "AB");
    EXPECT_EQ(c.DeleteAt(2, 1), nullptr);
    Fill(c, "ABCDE");
    EXPECT_EQ(V(c.DeleteHead()), 'A');
    EXPECT_EQ(V(c.DeleteTail()), 'E');
    EXPECT_EQ(V(c.DeleteAt(1, 1)), 'C');
    EXPECT_EQ(Letters(c), "BD");
    c.DeleteAll();
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(c.DeleteHead(), nullptr);
    EXPECT_EQ(c.GetHead(), nullptr);
    EXPECT_EQ(c.GetTail(), nullptr);
}

TYPED_TEST(PtrCtrlTest, MoveData) {
    struct Case {
        const char* before;
        int32_t from, count, to;
        bool moved;
        const char* after;
    };
    // The target index counts after the block has been taken out: moving B from "ABCDE" to 3
    // inserts it at index 3 of "ACDE", giving "ACDBE". A start past the end means the last entry,
    // and too large a target means the end. A zero count, a negative start or a target equal to
    // the start moves nothing and returns false, but "ABCDE" 3, 2, 4 returns true with the order
    // unchanged.
    const Case cases[] = {
        {"ABCDE", 0, 2, 3, true, "CDEAB"}, {"ABCDE", 3, 1, 0, true, "DABCE"}, {"ABCDE", 3, 2, 4, true, "ABCDE"},
        {"ABCDE", 1, 1, 3, true, "ACDBE"}, {"ABCDE", 3, 2, 2, true, "ABDEC"}, {"ABCDE", 9, 1, 0, true, "EABCD"},
        {"ABC", 1, 0, 0, false, "ABC"},    {"A", 0, 1, 0, false, "A"},        {"ABC", -1, 1, 2, false, "ABC"},
        {"ABC", 2, 1, 2, false, "ABC"},
    };
    for (const Case& k : cases) {
        TypeParam c;
        Fill(c, k.before);
        EXPECT_EQ(c.MoveData(k.from, k.count, k.to), k.moved) << k.before << " " << k.from << " " << k.to;
        EXPECT_EQ(Letters(c), k.after) << k.before << " " << k.from << " " << k.to;
    }
}

TYPED_TEST(PtrCtrlTest, QuickSortRanges) {
    struct Case {
        const char* before;
        int32_t first, last;
        const char* after;
    };
    // Both bounds are inclusive: 1 to 3 sorts only "432" into "234". A last index of -1 means the
    // end, bounds outside the range are cut to it, and a first index above the last sorts nothing.
    const Case cases[] = {
        {"54321", 1, 3, "52341"},   {"54321", 0, -1, "12345"}, {"54321", 3, 1, "54321"},
        {"54321", -4, 99, "12345"}, {"9", 0, -1, "9"},
    };
    for (const Case& k : cases) {
        TypeParam c;
        Fill(c, k.before);
        c.QuickSort(k.first, k.last, LessThan);
        EXPECT_EQ(Letters(c), k.after) << k.before << " " << k.first << " " << k.last;
    }
}

TYPED_TEST(PtrCtrlTest, SelfAddAndCopy) {
    TypeParam c;
    Fill(c, "AB");
    // Source and target are the same container, so only the two entries present at the start may
    // be copied, not those being added.
    c.AddPtrCtrl(&c, 0);
    EXPECT_EQ(Letters(c), "ABAB");
    // Copying onto itself must not empty the container before reading it.
    EXPECT_EQ(c.CopyPtrCtrl(&c), 4);
    EXPECT_EQ(Letters(c), "ABAB");
    EXPECT_EQ(c.CopyPtrCtrl(nullptr), 0);
    CPtrListCtrl list;
    Fill(list, "XYZ");
    EXPECT_EQ(c.CopyPtrCtrl(&list), 3);
    EXPECT_EQ(Letters(c), "XYZ");
    EXPECT_TRUE(c.Compare(&list));
    // With a function given, its answer decides even for identical contents.
    EXPECT_FALSE(c.Compare(&list, [](const void*, const void*) { return false; }));
    list.DeleteTail();
    EXPECT_FALSE(c.Compare(&list));
    TypeParam built(&c);
    EXPECT_EQ(Letters(built), "XYZ");
}

TYPED_TEST(PtrCtrlTest, FindAllListsIndices) {
    TypeParam c;
    Fill(c, "XYX");
    CPtrArrayCtrl out;
    // FindAll empties the output first, so 99 is gone, and it stores the indices of the matches,
    // not their values.
    out.AddData(P(99), -1);
    c.FindAll(&out, P('X'), SameLetter);
    ASSERT_EQ(out.GetCount(), 2);
    EXPECT_EQ(V(out.GetAt(0)), 0);
    EXPECT_EQ(V(out.GetAt(1)), 2);
    c.FindAll(nullptr, P('X'), SameLetter);
}

TYPED_TEST(PtrCtrlTest, FindVisitsEveryMatchOnce) {
    // Every pattern of matches over up to 7 values, from every start: FindFirst and
    // FindNext until -1 return each matching index exactly once.
    for (int32_t n = 1; n <= 7; ++n) {
        for (int32_t mask = 0; mask < (1 << n); ++mask) {
            for (int32_t start = 0; start < n; ++start) {
                TypeParam c;
                // Bit i of mask decides whether index i holds a match: mask 5 with n = 3 gives 1,
                // 0, 1.
                for (int32_t i = 0; i < n; ++i) c.AddData(P((mask >> i) & 1), -1);
                // Sets the list's cursor, and so the start of the search.
                c.GetAt(start);
                int32_t seen = 0;
                for (int32_t i = c.FindFirst(P(1)); i >= 0; i = c.FindNext(P(1))) {
                    // A repeated index stops the test here, which also ends a search that would
                    // otherwise go round for ever.
                    ASSERT_FALSE(seen & (1 << i)) << n << " " << mask << " " << start;
                    seen |= 1 << i;
                }
                // Equal bit sets mean that no match was missed and no other index was returned.
                ASSERT_EQ(seen, mask) << n << " " << mask << " " << start;
            }
        }
    }
}

TYPED_TEST(PtrCtrlTest, DumpLines) {
    LogCapture log;
    LogCapture::Plain();
    TypeParam c;
    c.AddData(P(1), -1);
    c.AddData(P(2), -1);
    c.Dump(true);
    c.Dump(false);
    const std::vector<std::string> expected = {"[I]=> Dump, Asce\r\n", "[I]=> 1\r\n", "[I]=> 2\r\n",
                                               "[I]=> Dump, Desc\r\n", "[I]=> 2\r\n", "[I]=> 1\r\n"};
    EXPECT_EQ(log.Lines(), expected);
}

TEST(PtrListCtrl, SearchStartsAtCursor) {
    CPtrListCtrl c;
    for (int32_t i = 0; i < 10; ++i) c.AddData(P(i == 2 || i == 9 ? 'k' : 'x'), -1);
    c.GetAt(7);
    // Index 9 is two steps from the cursor at 7 and comes before index 2. The search goes on round
    // the ends until both are found.
    EXPECT_EQ(c.FindFirst(P('k')), 9);
    EXPECT_EQ(c.FindNext(P('k')), 2);
    EXPECT_EQ(c.FindNext(P('k')), -1);

    Fill(c, "xkxxk");
    c.GetAt(0);
    EXPECT_EQ(c.FindFirst(P('k'), SameLetter), 1);
    EXPECT_EQ(c.FindNext(P('k'), SameLetter), 4);
    EXPECT_EQ(c.FindNext(P('k'), SameLetter), -1);
}

TEST(PtrListCtrl, NodesAreReusedAfterDeletes) {
    CPtrListCtrl c;
    // Takes the same inserts and deletes as the list and serves as the reference for the final
    // order.
    std::vector<intptr_t> model;
    for (intptr_t i = 0; i < 300; ++i) {
        c.AddData(P(i), -1);
        model.push_back(i);
    }
    for (int32_t i = 0; i < 100; ++i) {  // thin out the middle, then refill it
        // Each deletion shifts the rest down by one, so index 50 + i removes the original entries
        // 50, 52, 54 and so on up to 248.
        c.DeleteAt(50 + i, 1);
        model.erase(model.begin() + 50 + i);
    }
    for (intptr_t i = 0; i < 150; ++i) {
        // Inserts at 0, 2, 4 up to 298. The position stays within the 200 + i entries present, so
        // the list and the vector agree on its meaning.
        c.AddData(P(1000 + i), static_cast<int32_t>(i * 2));
        model.insert(model.begin() + i * 2, 1000 + i);
    }
    ASSERT_EQ(c.GetCount(), static_cast<int32_t>(model.size()));
    for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(V(c.GetAt(static_cast<int32_t>(i))), model[i]) << i;
    while (!c.IsEmpty()) c.DeleteTail();  // emptied one by one, then used again
    EXPECT_EQ(c.GetTail(), nullptr);
    // After emptying, the first new entry must become both head and tail.
    c.AddData(P(7), -1);
    EXPECT_EQ(V(c.GetHead()), 7);
    EXPECT_EQ(V(c.GetTail()), 7);
}

TEST(PtrListCtrl, AddPtrCtrlReturnsCount) {
    CPtrListCtrl c;
    EXPECT_EQ(c.AddPtrCtrl(nullptr, -1), 0);
    CPtrArrayCtrl src;
    Fill(src, "XY");
    Fill(c, "ABC");
    // The list returns how many entries were added, while the array's return value depends on the
    // position.
    EXPECT_EQ(c.AddPtrCtrl(&src, 1), 2);
    EXPECT_EQ(Letters(c), "AXYBC");
    EXPECT_STREQ(c.GetPtrCtrlName(), "ListCtrl");
}

TEST(PtrListCtrl, CursorFollowsDeletion) {
    CPtrListCtrl c;
    Fill(c, "xkxxk");
    c.DeleteAt(4, 1);  // the cursor falls back to index 3
    EXPECT_EQ(c.FindFirst(P('k')), 1);
    Fill(c, "kxxkx");
    c.DeleteAt(1, 1);  // the cursor moves to the following node, index 1
    // "kxkx" has matches one step to either side of the cursor at 1, and the one ahead is returned
    // first.
    EXPECT_EQ(c.FindFirst(P('k')), 2);
}

TEST(PtrArrayCtrl, CapacityRule) {
    CPtrArrayCtrl a;
    EXPECT_EQ(a.GetCapability(), 0);
    EXPECT_EQ(a.GetDataPtr(), nullptr);
    // 33 entries do not fit into 32, so the capability is 64; below, 100 entries lead to 128.
    for (int32_t i = 0; i < 33; ++i) a.AddData(P(i), -1);
    EXPECT_EQ(a.GetCapability(), 64);
    while (a.GetCount() > 20) a.DeleteTail();
    EXPECT_EQ(a.GetCapability(), 64);
    while (a.GetCount() > 0) a.DeleteAt(0, 1);
    // Deleting one by one down to nothing keeps the storage; DeleteAll releases it.
    EXPECT_EQ(a.GetCapability(), 64);
    a.DeleteAll();
    EXPECT_EQ(a.GetCapability(), 0);
    for (int32_t i = 0; i < 100; ++i) a.AddData(P(i), -1);
    EXPECT_EQ(a.GetCapability(), 128);
    // Removing 60 of 100 entries in one call brings the capability from 128 down to 64, and the 40
    // kept entries must survive the change of storage.
    a.DeleteAt(40, 60);
    EXPECT_EQ(a.GetCapability(), 64);
    EXPECT_EQ(V(a.GetDataPtr()[39]), 39);
}

TEST(PtrArrayCtrl, AddPtrCtrlFromArrayAndList) {
    struct Case {
        bool fromList;
        int32_t pos;
        int32_t result;
        const char* after;
    };
    // From an array the result is the index of the first inserted entry: 1, or 3 when appended.
    // From a list it is the position after the inserted entries, 1 + 2 = 3, and a position of -1
    // comes back as -1. The contents end up the same either way.
    const Case cases[] = {
        {false, 1, 1, "AXYBC"},  {true, 1, 3, "AXYBC"},  {true, -1, -1, "ABCXY"},
        {false, -1, 3, "ABCXY"}, {false, 7, 3, "ABCXY"},
    };
    for (const Case& k : cases) {
        CPtrArrayCtrl a;
        Fill(a, "ABC");
        std::unique_ptr<CPtrCtrl> src;
        if (k.fromList)
            src.reset(new CPtrListCtrl);
        else
            src.reset(new CPtrArrayCtrl);
        Fill(*src, "XY");
        EXPECT_EQ(a.AddPtrCtrl(src.get(), k.pos), k.result);
        EXPECT_EQ(Letters(a), k.after);
    }
    CPtrArrayCtrl a, empty;
    // A null or empty source gives -1, where the list gives 0 for null.
    EXPECT_EQ(a.AddPtrCtrl(nullptr, 0), -1);
    EXPECT_EQ(a.AddPtrCtrl(&empty, 0), -1);
    EXPECT_STREQ(a.GetPtrCtrlName(), "ArrayCtrl");
}

TEST(PtrArrayCtrl, SearchStartsAtZero) {
    CPtrArrayCtrl a;
    Fill(a, "xxkxxk");
    // Going round the end, index 5 is one step from the start at 0 and index 2 is two steps away,
    // so 5 comes first.
    EXPECT_EQ(a.FindFirst(P('k')), 5);
    EXPECT_EQ(a.FindNext(P('k')), 2);
    EXPECT_EQ(a.FindNext(P('k')), -1);
    CPtrArrayCtrl out;
    Fill(out, "Q");
    // Without a compare function the call does nothing and does not even empty the output.
    a.FindAll(&out, P('k'), nullptr);
    EXPECT_EQ(Letters(out), "Q");
    // A count of 0 removes nothing but still returns the entry at that index.
    EXPECT_EQ(V(a.DeleteAt(1, 0)), 'x');
    EXPECT_EQ(a.GetCount(), 6);
}

TEST(PtrArrayCtrl, MoveToNegativeTargetMeansFront) {
    CPtrArrayCtrl a;
    Fill(a, "ABC");
    // The target becomes 0, which is where the entry already stands, so nothing moves.
    EXPECT_FALSE(a.MoveData(0, 1, -1));
    EXPECT_TRUE(a.MoveData(2, 1, -1));
    EXPECT_EQ(Letters(a), "CAB");
    CPtrListCtrl l;
    Fill(l, "ABC");
    // For the list a negative target means the end, so 'A' goes behind 'C'.
    EXPECT_TRUE(l.MoveData(0, 1, -1));
    EXPECT_EQ(Letters(l), "BCA");
}

}  // namespace
