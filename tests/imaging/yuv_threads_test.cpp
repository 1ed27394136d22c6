// The first use of the YUV tables and frame converters may come from many threads at once.
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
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

// The first frames may also come from many threads at once: the engine choice
// and the vector engines' own tables are made once, and every thread gets the
// bytes one thread alone gets afterwards.
TEST(YuvTables, FirstFramesFromManyThreads) {
    constexpr int w = 130, h = 4;  // two whole vector steps per row pair and a part
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 151 + 7);
    std::vector<std::vector<uint8_t>> seen(8, std::vector<uint8_t>(size_t(w) * h * 3 / 2));
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (auto& out : seen)
        threads.emplace_back([&, o = out.data()] {
            ++arrived;
            while (arrived.load() < int(seen.size())) std::this_thread::yield();
            RGB888ToYUV420(w, h, rgb.data(), o, 0, w * 3, 0);
        });
    for (auto& t : threads) t.join();
    std::vector<uint8_t> alone(seen[0].size());
    RGB888ToYUV420(w, h, rgb.data(), alone.data(), 0, w * 3, 0);
    for (const auto& out : seen) EXPECT_EQ(out, alone);
}
