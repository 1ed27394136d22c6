// CPtrListCtrl: doubly linked nodes behind an embedded head sentinel, with a cursor
// at the node reached last so that index walks cost one step per access.
#include <norb/core.h>
#include <norb/foundation.h>

#include <stdlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "core/find_outward.h"

namespace {

// Blocks double from 16 nodes up to 4096 and then stay at that size.
constexpr int32_t kFirstBlockNodes = 16;
constexpr int32_t kMaxBlockNodes = 4096;

// A block of nodes: a link to the previous block, then the nodes.
struct NodeBlockHeader {
    // Chains the blocks from newest to oldest, which is how ReleaseNodeBlocks reaches them all.
    void* previous;
};

bool Matches(const void* stored, const void* key, PtrCtrlCompareFunc compare) {
    return compare ? compare(stored, key) != 0 : stored == key;
}

}  // namespace

// An empty list has a null tail and no cursor. The cursor's node and index are set together, with
// null paired with -1.
CPtrListCtrl::CPtrListCtrl()
    : mHead{nullptr, nullptr, nullptr},
      mpTail(nullptr),
      mpCurNode(nullptr),
      mCount(0),
      mCurIndex(-1),
      mFindStart(-1),
      mFindBackward(-1),
      mFindForward(-1),
      mCurPosLock(0),
      mpFreeNodes(nullptr),
      mpNodeBlocks(nullptr),
      mpBlockNext(nullptr),
      mpBlockEnd(nullptr),
      mNextBlockNodes(kFirstBlockNodes) {}

CPtrListCtrl::CPtrListCtrl(CPtrCtrl* pSource) : CPtrListCtrl() {
    if (pSource) AddPtrCtrl(pSource, -1);
}

CPtrListCtrl::~CPtrListCtrl() { DeleteAll(); }

// Takes a recycled node first, then the next unused one of the newest block, and allocates a block
// only when both have run out.
CPtrListCtrl::tagDATALIST* CPtrListCtrl::NewNode(const void* pData, tagDATALIST* pNext, tagDATALIST* pPrev) {
    tagDATALIST* node = mpFreeNodes;
    if (node) {
        mpFreeNodes = node->pNext;
    } else {
        // Both pointers are null in a new or emptied list, so the first node also takes this way.
        if (mpBlockNext == mpBlockEnd) {
            // Blocks grow with the list, so a long list costs few allocations.
            const size_t nodes = static_cast<size_t>(mNextBlockNodes);
            // Allocated before any member changes, so a failure leaves the list and its blocks as
            // they were.
            void* block = ::operator new(sizeof(NodeBlockHeader) + nodes * sizeof(tagDATALIST));
            static_cast<NodeBlockHeader*>(block)->previous = mpNodeBlocks;
            mpNodeBlocks = block;
            mpBlockNext = reinterpret_cast<tagDATALIST*>(static_cast<NodeBlockHeader*>(block) + 1);
            mpBlockEnd = mpBlockNext + nodes;
            if (mNextBlockNodes < kMaxBlockNodes) mNextBlockNodes *= 2;
        }
        node = mpBlockNext++;
    }
    // Overwrites all three fields, including pNext, which served as the free-list link in a
    // recycled node.
    return new (node) tagDATALIST{pData, pNext, pPrev};
}

// The node must be unlinked and mCount already lowered. When the count has reached zero, all
// blocks go at once, including the one that holds pNode, so nothing may read the node after this
// call.
void CPtrListCtrl::FreeNode(tagDATALIST* pNode) {
    pNode->pNext = mpFreeNodes;
    mpFreeNodes = pNode;
    if (mCount == 0) ReleaseNodeBlocks();
}

void CPtrListCtrl::ReleaseNodeBlocks() {
    while (void* block = mpNodeBlocks) {
        mpNodeBlocks = static_cast<NodeBlockHeader*>(block)->previous;
        ::operator delete(block);
    }
    // The free list and the unused range point into the released blocks; if they were kept,
    // NewNode would hand out freed memory.
    mpFreeNodes = nullptr;
    mpBlockNext = mpBlockEnd = nullptr;
    mNextBlockNodes = kFirstBlockNodes;
}

// Walks from the head, the tail or the cursor, whichever is nearest, and leaves the cursor at the
// result. With 100 nodes and the cursor at 40, index 45 takes five steps from the cursor. Reading
// by index therefore changes the object too.
CPtrListCtrl::tagDATALIST* CPtrListCtrl::SearchToPos(int32_t index) {
    if (index < 0 || index >= mCount) return nullptr;
    // The next node exists, because index was just checked to be below mCount.
    if (mpCurNode && index == mCurIndex + 1) {  // the usual step of an ascending walk
        tagDATALIST* next = mpCurNode->pNext;
        SetCurPos(index, next);
        return next;
    }
    const int64_t fromHead = index;
    const int64_t fromTail = static_cast<int64_t>(mCount) - index;
    // Without a cursor the distance is the largest possible value, so one of the first two
    // branches is taken and the null cursor is not followed.
    const int64_t fromCursor = mpCurNode ? std::abs(static_cast<int64_t>(mCurIndex) - index) : INT64_MAX;
    tagDATALIST* node;
    if (fromHead <= fromTail && fromHead <= fromCursor) {
        node = mHead.pNext;
        for (int32_t i = 0; i < index; ++i) node = node->pNext;
    } else if (fromTail <= fromCursor) {
        node = mpTail;
        for (int32_t i = mCount - 1; i > index; --i) node = node->pPrev;
    } else {
        node = mpCurNode;
        // At most one of these two loops runs, depending on which side of the cursor the index
        // lies.
        for (int32_t i = mCurIndex; i < index; ++i) node = node->pNext;
        for (int32_t i = mCurIndex; i > index; --i) node = node->pPrev;
    }
    SetCurPos(index, node);
    return node;
}

// While the lock is held the cursor stays put, which lets a search use SearchToPos without moving
// it.
void CPtrListCtrl::SetCurPos(int32_t index, tagDATALIST* pNode) {
    if (mCurPosLock > 0) return;
    mCurIndex = pNode ? index : -1;
    mpCurNode = pNode;
}

const void* CPtrListCtrl::DeleteOne(int32_t index) {
    tagDATALIST* node = SearchToPos(index);
    if (!node) return nullptr;
    // Not null even for the first node, whose pPrev is the head sentinel, so unlinking needs no
    // special case at the front.
    tagDATALIST* prev = node->pPrev;
    tagDATALIST* next = node->pNext;
    prev->pNext = next;
    if (next) next->pPrev = prev;
    // The sentinel must not become the tail: GetTail and Dump take a null tail to mean an empty
    // list.
    if (node == mpTail) mpTail = prev == &mHead ? nullptr : prev;
    // Must precede FreeNode, which releases the blocks when it sees a count of zero.
    --mCount;
    // The cursor must not keep pointing at the freed node, whatever the depth.
    if (next) {
        // The following node moves into the removed index, so another delete at the same index
        // starts right at the cursor.
        mpCurNode = next;
        mCurIndex = index;
    } else if (mCount > 0) {
        mpCurNode = prev;
        mCurIndex = index - 1;
    } else {
        mpCurNode = nullptr;
        mCurIndex = -1;
    }
    // Read before FreeNode, which may release the memory the node lives in.
    const void* value = node->pData;
    FreeNode(node);
    return value;
}

void CPtrListCtrl::SetFindData(int32_t start, int32_t backward, int32_t forward) {
    auto valid = [this](int32_t v) { return v < -1 || v >= mCount ? -1 : v; };
    mFindStart = valid(start);
    mFindBackward = valid(backward);
    mFindForward = valid(forward);
}

int32_t CPtrListCtrl::Set(int32_t index, const void* pData) {
    tagDATALIST* node = SearchToPos(index);
    if (!node) return -1;
    node->pData = pData;
    return index;
}

// A negative position or one past the end appends: position 9 in a list of 5 gives index 5. The
// index actually used is returned.
int32_t CPtrListCtrl::AddData(const void* pData, int32_t pos) {
    const int32_t index = pos < 0 ? mCount : std::min(pos, mCount);
    // Appending links after the tail without a walk; the new node becomes the cursor either way.
    tagDATALIST* before = index == 0 ? &mHead : index == mCount ? mpTail : SearchToPos(index - 1);
    // For index 0 the predecessor is the sentinel, so the same linking serves the front. NewNode
    // may throw, but no existing link has changed by then.
    tagDATALIST* node = NewNode(pData, before->pNext, before);
    if (node->pNext) node->pNext->pPrev = node;
    before->pNext = node;
    if (index == mCount) mpTail = node;
    ++mCount;
    // Inserting next at index + 1 finds its predecessor at the cursor without a walk.
    SetCurPos(index, node);
    return index;
}

// Returns the number of values added, not a position as the array version does.
int32_t CPtrListCtrl::AddPtrCtrl(CPtrCtrl* pSource, int32_t pos) {
    if (!pSource) return 0;
    // Adding a list to itself reads from a copy, so the source does not grow underfoot.
    CPtrArrayCtrl copy;
    if (pSource == this) {
        copy.AddPtrCtrl(this, -1);
        pSource = &copy;
    }
    const int32_t n = pSource->GetCount();
    for (int32_t i = 0; i < n; ++i) {
        AddData(pSource->GetAt(i), pos);
        // Moves along with each inserted value to keep the source order; -1 stays and goes on
        // appending.
        if (pos != -1) ++pos;
    }
    return n;
}

int32_t CPtrListCtrl::CopyPtrCtrl(CPtrCtrl* pSource) {
    if (!pSource) return 0;
    // Copying onto itself would empty the list before reading it; it is left as it is.
    if (pSource != this) {
        DeleteAll();
        AddPtrCtrl(pSource, -1);
    }
    return mCount;
}

// A valid index also moves the cursor there, unless it is locked; an invalid one leaves it alone.
bool CPtrListCtrl::IsDataAvailable(int32_t index) { return SearchToPos(index) != nullptr; }

const void* CPtrListCtrl::GetAt(int32_t index) {
    tagDATALIST* node = SearchToPos(index);
    return node ? node->pData : nullptr;
}

const void* CPtrListCtrl::GetHead() { return mHead.pNext ? mHead.pNext->pData : nullptr; }

const void* CPtrListCtrl::GetTail() { return mpTail ? mpTail->pData : nullptr; }

// A fresh search starts at the cursor, not at index 0, so the first match found depends on which
// node was accessed last.
int32_t CPtrListCtrl::FindOutward(bool bFirst, const void* pKey, PtrCtrlCompareFunc pCompare) {
    if (mCount <= 0) return -1;
    // Each frontier walks one link per test from where it last stood, wrapping at the
    // ends; a search leaves the cursor where it was.
    struct Frontier {
        tagDATALIST* node;
        int32_t pos;
    };
    Frontier forward{nullptr, -1};
    Frontier backward{nullptr, -1};
    auto at = [&](Frontier& f, int32_t i) {
        // One step ahead of the last test: follow pNext, and from the tail go on at the first
        // node.
        if (f.node && i == norb::detail::WrapIndex(static_cast<int64_t>(f.pos) + 1, mCount)) {
            f.node = f.node->pNext ? f.node->pNext : mHead.pNext;
        } else if (f.node && i == norb::detail::WrapIndex(static_cast<int64_t>(f.pos) - 1, mCount)) {
            // The first node's pPrev is the sentinel, which holds no value, so the walk continues
            // at the tail.
            f.node = f.node->pPrev != &mHead ? f.node->pPrev : mpTail;
        } else if (!f.node || i != f.pos) {
            // The first test of a frontier has no node to step from and looks it up by index. The
            // lock keeps that lookup from moving the cursor.
            ++mCurPosLock;
            f.node = SearchToPos(i);
            --mCurPosLock;
        }
        f.pos = i;
        return Matches(f.node->pData, pKey, pCompare);
    };
    auto testForward = [&](int32_t i) { return at(forward, i); };
    auto testBackward = [&](int32_t i) { return at(backward, i); };
    norb::detail::FindState state{mFindStart, mFindBackward, mFindForward};
    // With five values and the cursor at 2, a fresh search tests 2, 3, 1, 4, 0. A continued one
    // resumes from the recorded frontiers, wherever the cursor is now.
    const int32_t found =
        bFirst ? norb::detail::FindFirstOutward(state, mCount, mpCurNode ? mCurIndex : 0, testForward, testBackward)
               : norb::detail::FindNextOutward(state, mCount, testForward, testBackward);
    SetFindData(state.start, state.backward, state.forward);
    return found;
}

int32_t CPtrListCtrl::FindFirst(const void* pKey, PtrCtrlCompareFunc pCompare) {
    return FindOutward(true, pKey, pCompare);
}

int32_t CPtrListCtrl::FindNext(const void* pKey, PtrCtrlCompareFunc pCompare) {
    return FindOutward(false, pKey, pCompare);
}

// Stores the matching indexes cast to pointers, in ascending order, so index 0 appears as null. A
// null compare function is accepted here and compares pointers. Cursor and find state stay as they
// are.
void CPtrListCtrl::FindAll(CPtrCtrl* pOutput, const void* pKey, PtrCtrlCompareFunc pCompare) {
    if (!pOutput) return;
    pOutput->DeleteAll();
    int32_t i = 0;
    for (tagDATALIST* node = mHead.pNext; node; node = node->pNext, ++i) {
        if (Matches(node->pData, pKey, pCompare))
            pOutput->AddData(reinterpret_cast<const void*>(static_cast<intptr_t>(i)), -1);
    }
}

// A count of zero or less returns null, where the array version returns the value at index.
const void* CPtrListCtrl::DeleteAt(int32_t index, int32_t count) {
    if (index < 0 || index >= mCount || count <= 0) return nullptr;
    const void* first = DeleteOne(index);
    // The index stays fixed because the following values move down into it; the loop ends early
    // when the list runs out.
    for (int32_t k = 1; k < count && index < mCount; ++k) DeleteOne(index);
    return first;
}

const void* CPtrListCtrl::DeleteHead() { return DeleteOne(0); }

// An empty list gives index -1, which DeleteOne answers with null.
const void* CPtrListCtrl::DeleteTail() { return DeleteOne(mCount - 1); }

// Frees the nodes but not the values they point at, and drops the links, tail and cursor that
// would lead into the released blocks.
void CPtrListCtrl::DeleteAll() {
    mHead.pNext = nullptr;
    mpTail = nullptr;
    mpCurNode = nullptr;
    mCount = 0;
    mCurIndex = -1;
    // Every node lives in the list's blocks: releasing them releases all nodes at once.
    ReleaseNodeBlocks();
}

// Takes the block out and inserts it again, so to counts positions in the shortened list. Moving 2
// values from 1 to 3 in A B C D E first leaves A D E and then gives A D E B C. A negative to means
// the end, and a position past the shortened list appends.
bool CPtrListCtrl::MoveData(int32_t from, int32_t count, int32_t to) {
    if (mCount < 2 || count <= 0) return false;
    from = std::min(from, mCount - 1);
    if (from < 0) return false;
    count = std::min(count, mCount - from);
    to = to < 0 ? mCount - 1 : std::min(to, mCount - 1);
    if (from == to) return false;
    CPtrArrayCtrl block;
    for (int32_t k = 0; k < count; ++k) block.AddData(DeleteOne(from), -1);
    for (int32_t k = 0; k < count; ++k) AddData(block.GetAt(k), to + k);
    return true;
}

bool CPtrListCtrl::Compare(CPtrCtrl* pOther, PtrCtrlEqualFunc pEqual) {
    if (!pOther || pOther->GetCount() != mCount) return false;
    int32_t i = 0;
    for (tagDATALIST* node = mHead.pNext; node; node = node->pNext, ++i) {
        // The index only rises, so if the other side is a list, its cursor advances one link per
        // value.
        const void* other = pOther->GetAt(i);
        if (pEqual ? !pEqual(node->pData, other) : node->pData != other) return false;
    }
    return true;
}

// Only the values change places; the nodes and their links stay. The range follows the array's
// QuickSort, and without an order function the values are written back unchanged.
void CPtrListCtrl::QuickSort(int32_t first, int32_t last, PtrCtrlOrderFunc pOrder) {
    if (mCount <= 0) return;
    // The values are sorted in a temporary array and written back into the nodes.
    CPtrArrayCtrl values;
    values.AddPtrCtrl(this, -1);
    values.QuickSort(first, last, pOrder);
    const void** slot = values.GetDataPtr();
    for (tagDATALIST* node = mHead.pNext; node; node = node->pNext) node->pData = *slot++;
    // As after refilling the list, the cursor stands at the last value.
    SetCurPos(mCount - 1, mpTail);
}

int32_t CPtrListCtrl::GetCount() const { return mCount; }

bool CPtrListCtrl::IsEmpty() const { return mCount <= 0; }

const char* CPtrListCtrl::GetPtrCtrlName() const { return "ListCtrl"; }

void CPtrListCtrl::Dump(bool bAscending) {
    DbgOutputA(2, "Dump, %s\r\n", bAscending ? "Asce" : "Desc");
    tagDATALIST* node = bAscending ? mHead.pNext : mpTail;
    // An ascending walk ends at null, a descending one at the sentinel, because the first node's
    // pPrev points there.
    while (node && node != &mHead) {
        DbgOutputA(2, "%llu\r\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(node->pData)));
        node = bAscending ? node->pNext : node->pPrev;
    }
}
