// CRingBuffer: a byte FIFO of fixed size that never overwrites.
#include <norb/core.h>

#include <string.h>

// Add copies bytes in behind the unread ones, Read copies them out from mReadPos, and either may
// split its copy in two where the storage ends. No write position is stored: it follows from
// mReadPos and mAvailSize, and the fill count is what tells a full ring from an empty one. Init
// with a positive size must come before Add, or input of one byte or more is refused. The methods
// take no lock, so threads that share a ring need one of their own.
CRingBuffer::CRingBuffer() : mpData(nullptr), mBufferSize(0), mAvailSize(0), mReadPos(0) {}

CRingBuffer::~CRingBuffer() { Free(); }

void CRingBuffer::Init(int32_t size) {
    // A second Init drops the unread bytes, and a size of zero or less leaves the ring without
    // storage.
    Free();
    if (size <= 0) return;
    mpData = static_cast<uint8_t*>(::operator new[](static_cast<size_t>(size)));
    mBufferSize = size;
}

void CRingBuffer::Free() {
    ::operator delete[](mpData);
    mpData = nullptr;
    mBufferSize = mAvailSize = mReadPos = 0;
}

void CRingBuffer::Reset() { mAvailSize = mReadPos = 0; }

int32_t CRingBuffer::Add(const void* pData, int32_t length) {
    if (!pData || length <= 0) return 0;
    // Input is stored whole or not at all: 1 means it can never fit, 2 that it must wait for
    // reads. This test also keeps an unallocated ring from reaching the division by mBufferSize
    // below.
    if (length > mBufferSize) return 1;
    if (length > mBufferSize - mAvailSize) return 2;
    const auto* bytes = static_cast<const uint8_t*>(pData);
    // With size 8, mReadPos 6 and 1 byte held, writing starts at 7; of 3 new bytes, 1 goes there
    // and 2 go to the start.
    const int32_t writePos = (mAvailSize + mReadPos) % mBufferSize;
    const int32_t first = mBufferSize - writePos < length ? mBufferSize - writePos : length;
    memcpy(mpData + writePos, bytes, static_cast<size_t>(first));
    if (first < length) memcpy(mpData, bytes + first, static_cast<size_t>(length - first));
    mAvailSize += length;
    return 0;
}

int32_t CRingBuffer::Read(void* pDest, int32_t length) {
    if (!pDest || length <= 0 || mAvailSize <= 0) return 0;
    if (length > mAvailSize) length = mAvailSize;
    auto* bytes = static_cast<uint8_t*>(pDest);
    const int32_t first = mBufferSize - mReadPos < length ? mBufferSize - mReadPos : length;
    memcpy(bytes, mpData + mReadPos, static_cast<size_t>(first));
    if (first < length) memcpy(bytes + first, mpData, static_cast<size_t>(length - first));
    mReadPos = (mReadPos + length) % mBufferSize;
    mAvailSize -= length;
    return length;
}

int32_t CRingBuffer::Read(CBaseBuffer* pBuffer) {
    if (!pBuffer || mAvailSize <= 0) return 0;
    pBuffer->SetBufferSize(static_cast<uint32_t>(mAvailSize));
    pBuffer->SetAvailSize(static_cast<uint32_t>(mAvailSize));
    // The buffer's own storage receives the bytes; it was reserved just above.
    return Read(const_cast<uint8_t*>(pBuffer->GetBuffer()), mAvailSize);
}

int32_t CRingBuffer::GetAvailSize() const { return mAvailSize; }

int32_t CRingBuffer::GetBufferSize() const { return mBufferSize; }
