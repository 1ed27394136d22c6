// CBaseBuffer: owned storage that grows to exactly the size needed, or memory bound
// from someone else that is read and written in place but never freed.
#include <norb/core.h>

#include <string.h>

#include <new>

namespace {

// Keeps a run of bytes with a capacity, mBufferSize, and a count of valid bytes at its front,
// mAvailSize. While mBind is 0 the storage belongs to the object and Delete() frees it; otherwise
// it belongs to a lender. SetBufferSize(), SetBuffer() and AppendBuffer() call ReplaceStorage()
// when the capacity is too small, which also turns a bound buffer into an owned one.
uint8_t* NewStorage(uint32_t size) { return static_cast<uint8_t*>(::operator new[](size)); }

}  // namespace

CBaseBuffer::CBaseBuffer() : mpData(nullptr), mBufferSize(0), mAvailSize(0), mBind(0) {}

// The delegated constructor must run first, because both calls below read the members and could
// otherwise free an unset pointer.
CBaseBuffer::CBaseBuffer(CBaseBuffer* pOther, int32_t bBind) : CBaseBuffer() {
    if (!pOther) return;
    if (bBind)
        BindBuffer(pOther);
    else
        SetBuffer(pOther);
}

CBaseBuffer::~CBaseBuffer() { Delete(); }

// New owned storage of `size` bytes holding the first `keep` valid bytes, then
// tailSize bytes from pTail (which may lie in the old storage). Nothing changes
// when the allocation fails.
void CBaseBuffer::ReplaceStorage(uint32_t size, uint32_t keep, const void* pTail, uint32_t tailSize) {
    uint8_t* storage = NewStorage(size);
    if (keep) memcpy(storage, mpData, keep);
    if (tailSize) memcpy(storage + keep, pTail, tailSize);
    if (!mBind) ::operator delete[](mpData);
    mpData = storage;
    mBufferSize = size;
    // The new storage is owned. mAvailSize is left alone here: SetBufferSize() keeps it, the other
    // callers set it afterwards.
    mBind = 0;
}

void CBaseBuffer::SetBufferSize(uint32_t size) {
    if (mBufferSize >= size) return;
    ReplaceStorage(size, mAvailSize, nullptr, 0);
}

void CBaseBuffer::BindBuffer(const void* pData, uint32_t size) {
    Delete();
    // A bound buffer writes in place into memory its caller lends it.
    mpData = static_cast<uint8_t*>(const_cast<void*>(pData));
    mBufferSize = mAvailSize = size;
    mBind = 1;
}

void CBaseBuffer::BindBuffer(CBaseBuffer* pOther) {
    // Binding to itself would keep the address of storage that Delete() has just freed.
    if (!pOther || pOther == this) return;
    // Binds the valid bytes only, so an append that goes past them moves to own storage instead of
    // using the other's spare room. The other buffer must keep its storage while this one is
    // bound.
    BindBuffer(pOther->mpData, pOther->mAvailSize);
}

void CBaseBuffer::Delete() {
    if (!mBind) ::operator delete[](mpData);
    mpData = nullptr;
    mBufferSize = mAvailSize = 0;
    mBind = 0;
}

void CBaseBuffer::SetBuffer(const void* pData, uint32_t size) {
    if (!pData) return;
    if (size > mBufferSize) {
        ReplaceStorage(size, 0, pData, size);
    } else if (size && pData != mpData) {
        memmove(mpData, pData, size);
    }
    mAvailSize = size;
}

void CBaseBuffer::SetBuffer(CBaseBuffer* pOther) {
    if (pOther) SetBuffer(pOther->mpData, pOther->mAvailSize);
}

void CBaseBuffer::AppendBuffer(const void* pData, uint32_t size) {
    if (!pData || size == 0) return;
    const uint64_t total = static_cast<uint64_t>(mAvailSize) + size;
    // Tested in 64 bits and before anything changes: 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and
    // seem to fit.
    if (total > UINT32_MAX) throw std::bad_alloc();
    if (total <= mBufferSize) {
        // Bytes already written right behind the valid ones need no copy and are just counted in.
        if (pData != mpData + mAvailSize) memmove(mpData + mAvailSize, pData, size);
    } else {
        ReplaceStorage(static_cast<uint32_t>(total), mAvailSize, pData, size);
    }
    mAvailSize = static_cast<uint32_t>(total);
}

void CBaseBuffer::AppendBuffer(CBaseBuffer* pOther) {
    if (pOther) AppendBuffer(pOther->mpData, pOther->mAvailSize);
}

void CBaseBuffer::AppendByte(uint8_t value) { AppendBuffer(&value, 1); }

void CBaseBuffer::AppendUint16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    AppendBuffer(bytes, 2);
}

void CBaseBuffer::AppendUint32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    AppendBuffer(bytes, 4);
}

void CBaseBuffer::MemSetBuffer(uint8_t value) {
    if (mBufferSize) memset(mpData, value, mBufferSize);
}

void CBaseBuffer::MemSetBuffer(uint8_t value, uint32_t offset, uint32_t count) {
    if (offset >= mBufferSize) return;
    // Can't wrap after the test above. With 16 bytes and offset 12 the room is 4, so a count of 10
    // is cut to 4.
    const uint32_t room = mBufferSize - offset;
    memset(mpData + offset, value, count < room ? count : room);
}

const uint8_t* CBaseBuffer::GetBuffer() const { return mpData; }

uint32_t CBaseBuffer::GetAvailSize() const { return mAvailSize; }

uint32_t CBaseBuffer::SetAvailSize(uint32_t size) {
    // Raising the count takes in bytes as they stand, without filling them.
    mAvailSize = size < mBufferSize ? size : mBufferSize;
    return mAvailSize;
}

uint32_t CBaseBuffer::GetLeftSize() const { return mAvailSize < mBufferSize ? mBufferSize - mAvailSize : 0; }

uint32_t CBaseBuffer::GetBufSize() const { return mBufferSize; }

int32_t CBaseBuffer::IsBindBuffer() const { return mBind; }

extern "C" uint64_t GetBufferListLength(CPtrCtrl* pList) {
    if (!pList) return 0;
    uint64_t total = 0;
    for (int32_t i = 0; i < pList->GetCount(); ++i) {
        const auto* buffer = static_cast<const CBaseBuffer*>(pList->GetAt(i));
        // Null entries add nothing; the others are cast unchecked, so the list must hold
        // CBaseBuffer pointers.
        if (buffer) total += buffer->GetAvailSize();
    }
    return total;
}
