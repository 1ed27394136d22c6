// CRingBuffer and CRingPtr: refusal, wrap-around, overwrite of the oldest value.
#include <norb/core.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Add takes all of the data or none: 1 means more than the whole buffer holds (9 > 8), 2 means too
// little free space right now, 0 means done. With 6 of 8 bytes used, 3 more are refused and the
// count stays 6.
TEST(CRingBuffer, RefusesWhatDoesNotFit) {
    CRingBuffer r;
    r.Init(8);
    const char data[] = "0123456789";
    EXPECT_EQ(r.Add(data, 9), 1);
    EXPECT_EQ(r.Add(data, 6), 0);
    EXPECT_EQ(r.Add(data, 3), 2);
    EXPECT_EQ(r.GetAvailSize(), 6);
    EXPECT_EQ(r.Add(data, 2), 0);
    EXPECT_EQ(r.GetAvailSize(), 8);
    // A zero length or a null source returns 0 like a success, but stores nothing.
    EXPECT_EQ(r.Add(data, 0), 0);
    EXPECT_EQ(r.Add(nullptr, 3), 0);
    EXPECT_EQ(r.GetAvailSize(), 8);
}

TEST(CRingBuffer, WrapsAround) {
    CRingBuffer r;
    r.Init(8);
    EXPECT_EQ(r.Add("abcdef", 6), 0);
    char out[16] = {};
    EXPECT_EQ(r.Read(out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "abcd");
    // Bytes 4 and 5 are still unread, so these five go to 6, 7, 0, 1 and 2.
    EXPECT_EQ(r.Add("VWXYZ", 5), 0);
    EXPECT_EQ(r.Read(out, 7), 7);
    EXPECT_EQ(std::string(out, 7), "efVWXYZ");
    // The read position is now 3: the next bytes land there and come back in order.
    EXPECT_EQ(r.Add("12345678", 8), 0);
    EXPECT_EQ(r.Read(out, 100), 8);
    EXPECT_EQ(std::string(out, 8), "12345678");
    EXPECT_EQ(r.Read(out, 1), 0);
}

TEST(CRingBuffer, ReadIntoBaseBuffer) {
    CRingBuffer r;
    r.Init(32);
    r.Add("0123456789", 10);
    CBaseBuffer b;
    std::string hundred(100, 'x');
    b.SetBuffer(hundred.data(), 100);
    // Read cuts the target's size from 100 to the 10 bytes delivered; an empty ring returns 0 and
    // leaves the target as it was.
    EXPECT_EQ(r.Read(&b), 10);
    EXPECT_EQ(b.GetAvailSize(), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetBuffer()), 10), "0123456789");
    EXPECT_EQ(r.Read(&b), 0);
    EXPECT_EQ(b.GetAvailSize(), 10u);
    r.Reset();
    EXPECT_EQ(r.GetBufferSize(), 32);
    r.Free();
    EXPECT_EQ(r.GetBufferSize(), 0);
}

TEST(CRingPtr, OverwritesOldest) {
    CRingPtr r;
    EXPECT_EQ(r.Add(1), 0);
    r.Init(3);
    EXPECT_EQ(r.GetCapabilityize(), 3);
    EXPECT_EQ(r.Add(1), 1);
    EXPECT_EQ(r.Add(2), 1);
    EXPECT_EQ(r.Add(3), 1);
    // The ring is full: 4 replaces 1, reported as 2 instead of 1, and the count stays 3.
    EXPECT_EQ(r.Add(4), 2);
    EXPECT_EQ(r.GetAvailSize(), 3);
    EXPECT_EQ(r.Read(), 2u);
    EXPECT_EQ(r.Read(), 3u);
    EXPECT_EQ(r.Read(), 4u);
    EXPECT_EQ(r.Read(), 0u);
    EXPECT_EQ(r.GetAvailSize(), 0);
    r.Add(5);
    r.Reset();
    EXPECT_EQ(r.GetAvailSize(), 0);
    EXPECT_EQ(r.Add(6), 1);
    EXPECT_EQ(r.Read(), 6u);
}

}  // namespace
