// CBaseBuffer: exact growth, bound memory written in place and never freed.
#include <norb/core.h>

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

// Checks how a byte buffer manages its storage size, its used size and the free rest while data is
// bound, set, appended and filled. The storage is either the buffer's own or memory bound from a
// caller, and appends write in place as long as the free rest is large enough. Comparing storage
// pointers before and after a call shows whether the data moved, and the used bytes are copied out
// here for comparing contents.
std::vector<uint8_t> Bytes(const CBaseBuffer& b) {
    return std::vector<uint8_t>(b.GetBuffer(), b.GetBuffer() + b.GetAvailSize());
}

TEST(CBaseBuffer, BoundMemoryMovesOutOnGrowth) {
    uint8_t caller[10];
    memset(caller, 7, sizeof caller);
    CBaseBuffer b;
    b.BindBuffer(caller, 10);
    EXPECT_EQ(b.GetBufSize(), 10u);
    EXPECT_EQ(b.GetAvailSize(), 10u);
    EXPECT_EQ(b.GetLeftSize(), 0u);
    EXPECT_EQ(b.IsBindBuffer(), 1);
    // Binding counts all 10 bytes as used, so one more byte needs 11. The buffer moves to storage
    // of its own, and the caller's array keeps its old contents.
    b.AppendByte(9);
    EXPECT_EQ(b.IsBindBuffer(), 0);
    EXPECT_EQ(b.GetBufSize(), 11u);
    EXPECT_NE(b.GetBuffer(), caller);
    EXPECT_EQ(b.GetBuffer()[10], 9);
    EXPECT_EQ(caller[9], 7);

    b.BindBuffer(caller, 10);
    // Setting the used size to 0 turns the bound 10 bytes into free room, so the 4 bytes below go
    // straight into the caller's array.
    b.SetAvailSize(0);
    const uint8_t four[4] = {1, 2, 3, 4};
    b.AppendBuffer(four, 4);
    EXPECT_EQ(b.GetBuffer(), caller);
    EXPECT_EQ(b.GetAvailSize(), 4u);
    EXPECT_EQ(caller[3], 4);
    b.Delete();  // forgets the caller's memory without freeing it (ASan would object)
    EXPECT_EQ(b.GetBuffer(), nullptr);
    EXPECT_EQ(b.IsBindBuffer(), 0);
}

TEST(CBaseBuffer, ReserveAndSizes) {
    CBaseBuffer b;
    b.SetBufferSize(100);
    EXPECT_EQ(b.GetBufSize(), 100u);
    EXPECT_EQ(b.GetAvailSize(), 0u);
    EXPECT_EQ(b.GetLeftSize(), 100u);
    const uint8_t* storage = b.GetBuffer();
    // A request below the present size neither shrinks nor moves the storage.
    b.SetBufferSize(50);
    EXPECT_EQ(b.GetBuffer(), storage);
    EXPECT_EQ(b.GetBufSize(), 100u);
    // The used size is limited to the storage, and the value really set is returned: 500 becomes
    // 100.
    EXPECT_EQ(b.SetAvailSize(500), 100u);
    b.MemSetBuffer(0);
    // 90 + 50 would end at 140; filling stops at the used size, so indices 90 to 99 change.
    b.MemSetBuffer(255, 90, 50);
    EXPECT_EQ(b.GetBuffer()[89], 0);
    EXPECT_EQ(b.GetBuffer()[90], 255);
    EXPECT_EQ(b.GetBuffer()[99], 255);
    // A start at the very end writes nothing.
    b.MemSetBuffer(1, 100, 5);
    EXPECT_EQ(b.GetBuffer()[99], 255);
}

TEST(CBaseBuffer, LittleEndianAppends) {
    CBaseBuffer b;
    b.AppendUint32(0x01020304);
    b.AppendUint16(0x0506);
    b.AppendByte(7);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{4, 3, 2, 1, 6, 5, 7}));
    EXPECT_EQ(b.GetBufSize(), 7u);  // growth is exact
}

TEST(CBaseBuffer, SetBufferRules) {
    CBaseBuffer b;
    b.SetBuffer("abcdef", 6);
    const uint8_t* storage = b.GetBuffer();
    // A null source leaves the contents alone, while a length of 0 with a valid pointer empties
    // the buffer but keeps its storage.
    b.SetBuffer(nullptr, 3);
    EXPECT_EQ(b.GetAvailSize(), 6u);
    b.SetBuffer("x", 0);
    EXPECT_EQ(b.GetAvailSize(), 0u);
    EXPECT_EQ(b.GetBuffer(), storage);
    b.SetBuffer("xy", 2);
    EXPECT_EQ(b.GetBuffer(), storage);
    b.AppendBuffer(b.GetBuffer(), 2);  // from its own storage, in place
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'x', 'y', 'x', 'y'}));
    // 4 used bytes plus 4 more exceed the 6 held, so the source has to be read before the old
    // storage goes.
    b.AppendBuffer(b.GetBuffer(), 4);  // from its own storage, into new storage
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetBuffer()), b.GetAvailSize()), "xyxyxyxy");
    b.AppendBuffer(nullptr, 5);
    b.AppendBuffer("z", 0);
    EXPECT_EQ(b.GetAvailSize(), 8u);
}

TEST(CBaseBuffer, CopyAndBindFromAnother) {
    CBaseBuffer src;
    src.SetBufferSize(16);
    src.SetBuffer("hello", 5);
    CBaseBuffer copy(&src, 0);
    // A bound buffer shares the source's storage, so the source must outlive it. Both forms take
    // the 5 used bytes, not the 16 reserved.
    CBaseBuffer bound(&src, 1);
    EXPECT_NE(copy.GetBuffer(), src.GetBuffer());
    EXPECT_EQ(copy.GetBufSize(), 5u);
    EXPECT_EQ(bound.GetBuffer(), src.GetBuffer());
    EXPECT_EQ(bound.GetBufSize(), 5u);
    EXPECT_EQ(bound.IsBindBuffer(), 1);
    CBaseBuffer appended;
    appended.AppendBuffer(&src);
    appended.AppendBuffer(&copy);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(appended.GetBuffer()), 10), "hellohello");
    static_assert(!std::is_copy_constructible<CBaseBuffer>::value, "copies would free storage twice");
}

TEST(CBaseBuffer, ListLength) {
    CBaseBuffer a, b;
    a.SetBuffer("abc", 3);
    b.SetBuffer("de", 2);
    CPtrListCtrl list;
    EXPECT_EQ(GetBufferListLength(&list), 0u);
    list.AddData(&a, -1);
    // Null entries add nothing to the total: 3 + 2 = 5.
    list.AddData(nullptr, -1);
    list.AddData(&b, -1);
    EXPECT_EQ(GetBufferListLength(&list), 5u);
    EXPECT_EQ(GetBufferListLength(nullptr), 0u);
}

}  // namespace
