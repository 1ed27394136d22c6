// CPtrArrayCtrl: contiguous slots, at least 32 once allocated, doubling as it grows
// and halving only while more than 32 values remain.
#include <norb/core.h>
#include <norb/foundation.h>

#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "core/ptr_array_find.h"

namespace {

constexpr int32_t kMinSlots = 32;

// A nonzero result from the compare function means a match, unlike strcmp. Without a function, the
// pointers themselves are compared.
bool Matches(const void* stored, const void* key, PtrCtrlCompareFunc compare) {
    return compare ? compare(stored, key) != 0 : stored == key;
}

}  // namespace

CPtrArrayCtrl::CPtrArrayCtrl()
    : mppData(nullptr), mCount(0), mCapability(0), mFindStart(-1), mFindBackward(-1), mFindForward(-1) {}

// Once the delegated constructor has finished, the object counts as constructed, so the destructor
// still frees the slots if adding the source throws.
CPtrArrayCtrl::CPtrArrayCtrl(CPtrCtrl* pSource) : CPtrArrayCtrl() {
    if (pSource) {
        DeleteAll();
        AddPtrCtrl(pSource, -1);
    }
}

// Frees the slots only; the values they point at belong to the caller.
CPtrArrayCtrl::~CPtrArrayCtrl() { ::operator delete[](mppData); }

// Brings the capacity in line with the wanted count. Growing from 32 for a 33rd value gives 64.
// Shrinking waits until less than half is needed: at capacity 256, a count of 128 changes nothing
// and a count of 100 gives 128. At 32 values or fewer the capacity is kept, however large it is.
bool CPtrArrayCtrl::OnSizeChange(int32_t needed) {
    // Held in 64 bits so that doubling past the 32-bit range is noticed below instead of
    // overflowing.
    int64_t c = std::max(mCapability, kMinSlots);
    if (c < needed) {
        while (c < needed) c *= 2;
    } else if (needed > kMinSlots && needed < c / 2) {
        while (c / 2 >= needed) c /= 2;
    }
    if (c > INT32_MAX) throw std::bad_alloc();
    if (c == mCapability) return true;
    // The new block is allocated before the old one is released, so a failure here leaves the
    // array as it was.
    auto* slots = static_cast<const void**>(::operator new[](static_cast<size_t>(c) * sizeof(void*)));
    // Copies the mCount values in use, so a caller that removes values must lower mCount before
    // calling.
    if (mppData) memcpy(slots, mppData, static_cast<size_t>(std::min<int64_t>(c, mCount)) * sizeof(void*));
    ::operator delete[](mppData);
    mppData = slots;
    mCapability = static_cast<int32_t>(c);
    return true;
}

// Positions outside the current values are recorded as -1.
void CPtrArrayCtrl::SetFindData(int32_t start, int32_t backward, int32_t forward) {
    auto valid = [this](int32_t v) { return v < -1 || v >= mCount ? -1 : v; };
    mFindStart = valid(start);
    mFindBackward = valid(backward);
    mFindForward = valid(forward);
}

bool CPtrArrayCtrl::FindDataAtPos(int32_t index, const void* pKey, PtrCtrlCompareFunc pCompare) {
    return index >= 0 && index < mCount && Matches(mppData[index], pKey, pCompare);
}

// Replaces existing values only; an index equal to the count is refused with -1 and does not
// append.
int32_t CPtrArrayCtrl::Set(int32_t index, const void* pData) {
    if (index < 0 || index >= mCount) return -1;
    mppData[index] = pData;
    return index;
}

int32_t CPtrArrayCtrl::AddData(const void* pData, int32_t pos) {
    // Appending into free room that the capacity rule keeps is the common case.
    const int32_t needed = mCount + 1;
    // The last test sends an append to the slow path when OnSizeChange would shrink. With capacity
    // 256 and 32 values, adding one more needs 33, which is below 128, so the capacity drops to
    // 64.
    if ((pos < 0 || pos >= mCount) && needed <= mCapability && !(needed > kMinSlots && needed < mCapability / 2)) {
        mppData[mCount] = pData;
        return mCount++;
    }
    // Must come before the slots are touched, because it may move them to another block.
    OnSizeChange(needed);
    if (pos < 0 || pos > mCount) {
        pos = mCount;
    } else {
        memmove(mppData + pos + 1, mppData + pos, static_cast<size_t>(mCount - pos) * sizeof(void*));
    }
    mppData[pos] = pData;
    ++mCount;
    return pos;
}

// Keeps the order of the source. The result depends on its kind: an array source gives the index
// of the first inserted value, any other gives the position after the last one, or -1 when pos is
// negative. A null or empty source also gives -1.
int32_t CPtrArrayCtrl::AddPtrCtrl(CPtrCtrl* pSource, int32_t pos) {
    if (!pSource || pSource->GetCount() <= 0) return -1;
    // Adding an array to itself reads from a copy, so the source does not move underfoot.
    CPtrArrayCtrl copy;
    if (pSource == this) {
        copy.OnSizeChange(mCount);
        memcpy(copy.mppData, mppData, static_cast<size_t>(mCount) * sizeof(void*));
        copy.mCount = mCount;
        pSource = &copy;
    }
    const int32_t n = pSource->GetCount();
    OnSizeChange(mCount + n);
    // The name decides whether the source is cast to CPtrArrayCtrl, so a class that returns this
    // name must be one.
    if (strcmp(pSource->GetPtrCtrlName(), "ArrayCtrl") == 0) {
        const void** block = static_cast<CPtrArrayCtrl*>(pSource)->GetDataPtr();
        if (pos < 0 || pos > mCount) pos = mCount;
        // Opens a gap of n slots. Inserting 2 values at position 1 of 5 moves slots 1 to 4 to 3 to
        // 6; the ranges overlap, hence memmove.
        memmove(mppData + pos + n, mppData + pos, static_cast<size_t>(mCount - pos) * sizeof(void*));
        memcpy(mppData + pos, block, static_cast<size_t>(n) * sizeof(void*));
        mCount += n;
        return pos;
    }
    int32_t at = pos;
    for (int32_t i = 0; i < n; ++i) {
        AddData(pSource->GetAt(i), at);
        // The position advances with each value, since a fixed one would insert the source in
        // reverse. At -1 each value is appended.
        if (at != -1) ++at;
    }
    return pos >= 0 ? pos + n : -1;
}

int32_t CPtrArrayCtrl::CopyPtrCtrl(CPtrCtrl* pSource) {
    if (!pSource) return 0;
    // Copying onto itself would empty the array before reading it; it is left as it is.
    if (pSource != this) {
        DeleteAll();
        AddPtrCtrl(pSource, -1);
    }
    return mCount;
}

bool CPtrArrayCtrl::IsDataAvailable(int32_t index) { return index >= 0 && index < mCount; }

// Null stands for an index out of range as well as for a stored null.
const void* CPtrArrayCtrl::GetAt(int32_t index) { return index >= 0 && index < mCount ? mppData[index] : nullptr; }

const void* CPtrArrayCtrl::GetHead() { return mCount > 0 ? mppData[0] : nullptr; }

const void* CPtrArrayCtrl::GetTail() { return mCount > 0 ? mppData[mCount - 1] : nullptr; }

// Tests slot 0 first, then alternates between the front and the back, so the result need not be
// the lowest matching index. The state it leaves is what FindNext continues from.
int32_t CPtrArrayCtrl::FindFirst(const void* pKey, PtrCtrlCompareFunc pCompare) {
    return FindFirstWith([&](int32_t i) { return Matches(mppData[i], pKey, pCompare); });
}

int32_t CPtrArrayCtrl::FindNext(const void* pKey, PtrCtrlCompareFunc pCompare) {
    return FindNextWith([&](int32_t i) { return Matches(mppData[i], pKey, pCompare); });
}

// Unlike FindFirst, it does nothing without a compare function. The output receives indexes cast
// to pointers, not the values, so a match in slot 0 appears as a null pointer.
void CPtrArrayCtrl::FindAll(CPtrCtrl* pOutput, const void* pKey, PtrCtrlCompareFunc pCompare) {
    if (!pOutput || !pCompare) return;
    pOutput->DeleteAll();
    for (int32_t i = 0; i < mCount; ++i) {
        if (FindDataAtPos(i, pKey, pCompare))
            pOutput->AddData(reinterpret_cast<const void*>(static_cast<intptr_t>(i)), -1);
    }
}

// Returns the first removed value. A count of zero or less removes nothing but still returns the
// value at index, and a count past the end is cut to what is there.
const void* CPtrArrayCtrl::DeleteAt(int32_t index, int32_t count) {
    if (index < 0 || index >= mCount) return nullptr;
    const void* first = mppData[index];
    if (count <= 0) return first;
    count = std::min(count, mCount - index);
    // Removing 3 of 10 values at index 2 moves slots 5 to 9 down to 2 to 6.
    memmove(mppData + index, mppData + index + count, static_cast<size_t>(mCount - index - count) * sizeof(void*));
    mCount -= count;
    OnSizeChange(mCount);
    return first;
}

const void* CPtrArrayCtrl::DeleteHead() { return DeleteAt(0, 1); }

// On an empty array the index is -1, which DeleteAt answers with null.
const void* CPtrArrayCtrl::DeleteTail() { return DeleteAt(mCount - 1, 1); }

void CPtrArrayCtrl::DeleteAll() {
    ::operator delete[](mppData);
    mppData = nullptr;
    mCount = 0;
    mCapability = 0;
}

// Out-of-range positions are clamped, apart from a negative from, which is refused. The block is
// copied out first because the shifted values overwrite its slots.
bool CPtrArrayCtrl::MoveData(int32_t from, int32_t count, int32_t to) {
    if (mCount < 2 || count <= 0 || from < 0) return false;
    from = std::min(from, mCount - 1);
    count = std::min(count, mCount - from);
    to = std::max(std::min(to, mCount - 1), 0);
    if (from == to) return false;
    std::vector<const void*> block(mppData + from, mppData + from + count);
    if (from < to) {
        // The block has to fit before the end. Moving 3 of 10 values from 2 to 9 puts them at 7,
        // after slots 5 to 9 have moved down to 2 to 6. Since from + count is at most mCount,
        // start is not below from.
        const int32_t start = std::min(to, mCount - count);
        memmove(mppData + from, mppData + from + count, static_cast<size_t>(start - from) * sizeof(void*));
        std::copy(block.begin(), block.end(), mppData + start);
    } else {
        memmove(mppData + to + count, mppData + to, static_cast<size_t>(from - to) * sizeof(void*));
        std::copy(block.begin(), block.end(), mppData + to);
    }
    return true;
}

// pEqual returns nonzero for equal values, and without it the pointers must be identical. Any kind
// of CPtrCtrl can be compared, as the other side is read through GetAt.
bool CPtrArrayCtrl::Compare(CPtrCtrl* pOther, PtrCtrlEqualFunc pEqual) {
    if (!pOther || pOther->GetCount() != mCount) return false;
    for (int32_t i = 0; i < mCount; ++i) {
        const void* other = pOther->GetAt(i);
        if (pEqual ? !pEqual(mppData[i], other) : mppData[i] != other) return false;
    }
    return true;
}

// Sorts from first to last inclusive; a negative last means the end. pOrder must return nonzero
// only when a belongs strictly before b, because std::sort has undefined behaviour if equal values
// claim to precede each other. Equal values may change their order.
void CPtrArrayCtrl::QuickSort(int32_t first, int32_t last, PtrCtrlOrderFunc pOrder) {
    if (mCount < 2 || !mppData || !pOrder) return;
    last = last < 0 ? mCount - 1 : std::min(last, mCount - 1);
    first = std::max(std::min(first, mCount - 1), 0);
    first = std::min(first, last);
    // std::sort is an introsort: quicksort, heap sort past a depth limit, insertion sort for short runs.
    std::sort(mppData + first, mppData + last + 1,
              [pOrder](const void* const& a, const void* const& b) { return pOrder(a, b) != 0; });
}

int32_t CPtrArrayCtrl::GetCount() const { return mCount; }

bool CPtrArrayCtrl::IsEmpty() const { return mCount <= 0; }

const char* CPtrArrayCtrl::GetPtrCtrlName() const { return "ArrayCtrl"; }

void CPtrArrayCtrl::Dump(bool bAscending) {
    DbgOutputA(2, "Dump, %s\r\n", bAscending ? "Asce" : "Desc");
    for (int32_t k = 0; k < mCount; ++k) {
        const int32_t i = bAscending ? k : mCount - 1 - k;
        DbgOutputA(2, "%llu\r\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(mppData[i])));
    }
}

// Null while nothing is allocated. The pointer goes stale as soon as an add or delete changes the
// capacity.
const void** CPtrArrayCtrl::GetDataPtr() { return mppData; }

int32_t CPtrArrayCtrl::GetCapability() { return mCapability; }
