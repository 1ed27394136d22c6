// Kept package bodies: a large body comes back for the next package of its size, small
// packages never hold large bodies, and what is kept stays bounded.
#include "net/package_body.h"

#include <gtest/gtest.h>
#include <string.h>

#include <thread>
#include <vector>

using namespace norb::detail;

TEST(PackageBody, ALargeBodyServesTheNextPackageOfItsSize) {
    uint8_t* body = TakeBody(3000001);
    ASSERT_NE(body, nullptr);
    memset(body, 0x5A, 3000001);  // every byte is the caller's
    GiveBackBody(body);
    uint8_t* again = TakeBody(2000000);
    EXPECT_EQ(again, body);
    GiveBackBody(again);
    // Less than half of it: a body of its own.
    uint8_t* small = TakeBody(1000000);
    EXPECT_NE(small, body);
    GiveBackBody(small);
    GiveBackBody(nullptr);
}

TEST(PackageBody, WhatIsKeptStaysBounded) {
    std::vector<uint8_t*> given;
    for (int i = 0; i < 12; ++i) given.push_back(TakeBody(1500000));
    for (uint8_t* body : given) GiveBackBody(body);
    // 16 MiB at most; these twelve alone would be 18 MB.
    EXPECT_GE(KeptBodyBytes(), 1500000u);
    EXPECT_LE(KeptBodyBytes(), uint64_t{16} << 20);
    // Beyond 4 MiB nothing is kept.
    const uint64_t before = KeptBodyBytes();
    GiveBackBody(TakeBody(5u << 20));
    EXPECT_EQ(KeptBodyBytes(), before);
}

// Four bodies of 4 MiB fill the 16 MiB before the count of eight is reached: a fifth
// is freed.
TEST(PackageBody, TheByteBoundHoldsBeforeTheCount) {
    // Take what earlier tests left kept: every capacity kept is in one of these ranges.
    std::vector<uint8_t*> left;
    for (uint32_t length = 4u << 20; length >= (64u << 10); length /= 2) {
        for (uint64_t before = ~0ull; KeptBodyBytes() != 0 && KeptBodyBytes() != before;) {
            before = KeptBodyBytes();
            left.push_back(TakeBody(length));
        }
    }
    ASSERT_EQ(KeptBodyBytes(), 0u);
    std::vector<uint8_t*> large;
    for (int i = 0; i < 5; ++i) large.push_back(TakeBody(4u << 20));
    for (uint8_t* body : large) GiveBackBody(body);
    EXPECT_EQ(KeptBodyBytes(), uint64_t{16} << 20);
    for (uint8_t* body : left) GiveBackBody(body);
}

TEST(PackageBody, ThreadsTakeAndGiveBackAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (uint32_t i = 0; i < 200; ++i) {
                const uint32_t length = 65536 + (i * 7919 + static_cast<uint32_t>(t)) % (1u << 20);
                uint8_t* body = TakeBody(length);
                ASSERT_NE(body, nullptr);
                body[0] = static_cast<uint8_t>(t);
                body[length - 1] = static_cast<uint8_t>(i);
                GiveBackBody(body);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}
