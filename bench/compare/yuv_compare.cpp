// Frames per second of norb's RGB888 <-> YUV420 converters and of libyuv's
// RGB24ToI420 / I420ToRGB24 on the same 1920x1080 frames, and of CGifDecoder
// playing an animated GIF. Each round measures every converter once, every other
// round in the opposite order; prints one line "group/job<TAB>fps" per measurement.
//   yuv_compare [rounds [gif file]]
#include <norb/imaging.h>

#include <libyuv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;

// Frames per second of fn over at least a quarter of a second.
double Fps(const std::function<void()>& fn) {
    using Clock = std::chrono::steady_clock;
    fn();  // warm up
    int frames = 0;
    const auto start = Clock::now();
    double seconds = 0;
    do {
        fn();
        ++frames;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < 0.25);
    return frames / seconds;
}

void Print(const char* key, double fps) { std::printf("%s\t%.1f\n", key, fps); }

struct Job {
    const char* key;
    std::function<void()> run;
};

// The machine is shared: the jobs take turns, round after round.
void Compare(const std::vector<Job>& jobs, int rounds) {
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < jobs.size(); ++k) {
            const Job& job = jobs[round % 2 ? jobs.size() - 1 - k : k];
            Print(job.key, Fps(job.run));
        }
}

}  // namespace

int main(int argc, char** argv) {
    // A picture with gradients and fine detail, bytes blue, green, red (libyuv's RGB24).
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3), back(rgb.size());
    uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            seed = seed * 1664525 + 1013904223;
            uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
            p[0] = uint8_t(x * 255 / kW + (seed >> 29));
            p[1] = uint8_t(y * 255 / kH + (seed >> 27 & 7));
            p[2] = uint8_t((x ^ y) + (seed >> 24));
        }
    std::vector<uint8_t> yuv(size_t(kW) * kH * 3 / 2), yuv2(yuv.size());
    uint8_t* y = yuv2.data();
    uint8_t* u = y + kW * kH;
    uint8_t* v = u + kW * kH / 4;

    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    Compare({{"to yuv/norb RGB888ToYUV420", [&] { RGB888ToYUV420(kW, kH, rgb.data(), yuv.data(), 0, kW * 3, 1); }},
             {"to yuv/libyuv RGB24ToI420",
              [&] { libyuv::RGB24ToI420(rgb.data(), kW * 3, y, kW, u, kW / 2, v, kW / 2, kW, kH); }},
             {"to rgb/norb YUV420ToRGB888", [&] { YUV420ToRGB888(kW, kH, yuv.data(), 0, back.data(), kW * 3, 1); }},
             {"to rgb/libyuv I420ToRGB24",
              [&] { libyuv::I420ToRGB24(y, kW, u, kW / 2, v, kW / 2, back.data(), kW * 3, kW, kH); }}},
            rounds);

    if (argc > 2) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::vector<uint8_t> gif((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CGifDecoder decoder;
        if (!decoder.LoadFromGifData(gif.data(), int32_t(gif.size()))) {
            std::fprintf(stderr, "cannot load %s\n", argv[2]);
            return 1;
        }
        const int frames = decoder.GetFrameCount();
        for (int round = 0; round < rounds; ++round)
            Print("gif/norb CGifDecoder frames", frames * Fps([&] {
                                                     for (int i = 0; i < frames; ++i) decoder.DecNextFrame(false);
                                                 }));
    }
    return 0;
}
