// The first use of the YUV tables may come from many threads at once.
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

TEST(YuvTables, FirstUseFromManyThreads) {
    std::array<std::array<uint8_t, 6>, 8> seen{};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            auto& s = seen[i];
            RGBToYUV(255, 0, 0, &s[0], &s[1], &s[2]);
            YUVToRGB(0, 0, 0, &s[3], &s[4], &s[5]);
        });
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, (std::array<uint8_t, 6>{82, 90, 240, 0, 135, 0}));
}
