// CRingPtr: a FIFO of 64-bit values of fixed capacity that drops the oldest when full.
#include <norb/core.h>

// Values enter at mWriteIndex and leave at mReadIndex, both wrapping at the capacity, while
// mAvailSize tells a full ring from an empty one when the indexes are equal. Until Init is given a
// positive count, Add stores nothing and returns 0.
CRingPtr::CRingPtr() : mpData(nullptr), mCapability(0), mAvailSize(0), mReadIndex(0), mWriteIndex(0) {}

CRingPtr::~CRingPtr() { Free(); }

void CRingPtr::Init(int32_t count) {
    Free();
    if (count <= 0) return;
    mpData = static_cast<uint64_t*>(::operator new[](static_cast<size_t>(count) * sizeof(uint64_t)));
    mCapability = count;
}

void CRingPtr::Free() {
    ::operator delete[](mpData);
    mpData = nullptr;
    mCapability = mAvailSize = mReadIndex = mWriteIndex = 0;
}

void CRingPtr::Reset() { mAvailSize = mReadIndex = mWriteIndex = 0; }

int32_t CRingPtr::Add(uint64_t value, int32_t /*reserved*/) {
    if (mCapability <= 0) return 0;
    mpData[mWriteIndex] = value;
    mWriteIndex = (mWriteIndex + 1) % mCapability;
    if (mAvailSize < mCapability) {
        ++mAvailSize;
        return 1;
    }
    // The write has just replaced the oldest value, so reading must move on to the next oldest.
    // With capacity 3, a full ring and both indexes at 0, both end at 1.
    mReadIndex = (mReadIndex + 1) % mCapability;
    return 2;
}

uint64_t CRingPtr::Read() {
    // A stored zero reads the same as an empty ring; GetAvailSize tells them apart.
    if (mAvailSize <= 0) return 0;
    const uint64_t value = mpData[mReadIndex];
    mReadIndex = (mReadIndex + 1) % mCapability;
    --mAvailSize;
    return value;
}

int32_t CRingPtr::GetAvailSize() const { return mAvailSize; }

int32_t CRingPtr::GetCapabilityize() const { return mCapability; }
