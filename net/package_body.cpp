#include "net/package_body.h"

#include <string.h>

#include <mutex>
#include <new>
#include <vector>

namespace norb::detail {

namespace {

// Kept: bodies from 64 KiB to 4 MiB, at most eight of them and 16 MiB together.
constexpr uint32_t kSmallestKept = 64u << 10;
constexpr uint32_t kLargestKept = 4u << 20;
constexpr size_t kMostKept = 8;
constexpr uint64_t kMostKeptBytes = 16u << 20;

// The capacity sits in front of the bytes handed out, kept to 16 bytes for alignment.
constexpr size_t kFront = 16;

uint32_t CapacityOf(const uint8_t* body) {
    uint32_t capacity;
    memcpy(&capacity, body - kFront, sizeof capacity);
    return capacity;
}

struct KeptBodies {
    std::mutex lock;
    std::vector<uint8_t*> bodies;
    uint64_t bytes = 0;
    bool closed = false;  // the library is unloading: nothing is kept any more
};

KeptBodies& Kept() {
    static KeptBodies* kept = new KeptBodies;  // never destroyed: receive threads may outlive statics
    return *kept;
}

// Frees the kept bodies when the library unloads or the process exits, so that a leak checker
// run by the application sees none of them; a body given back later is freed at once.
struct FreeKeptAtUnload {
    ~FreeKeptAtUnload() {
        KeptBodies& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.lock);
        for (uint8_t* body : kept.bodies) delete[](body - kFront);
        kept.bodies.clear();
        kept.bodies.shrink_to_fit();
        kept.bytes = 0;
        kept.closed = true;
    }
} gFreeKeptAtUnload;

}  // namespace

uint8_t* TakeBody(uint32_t length) {
    if (length >= kSmallestKept && length <= kLargestKept) {
        KeptBodies& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.lock);
        // The smallest that fits, and no more than twice the length, so that a small
        // package never holds a large body.
        size_t best = kept.bodies.size();
        for (size_t i = 0; i < kept.bodies.size(); ++i) {
            const uint32_t capacity = CapacityOf(kept.bodies[i]);
            if (capacity >= length && capacity / 2 <= length &&
                (best == kept.bodies.size() || capacity < CapacityOf(kept.bodies[best]))) {
                best = i;
            }
        }
        if (best != kept.bodies.size()) {
            uint8_t* body = kept.bodies[best];
            kept.bodies.erase(kept.bodies.begin() + static_cast<std::ptrdiff_t>(best));
            kept.bytes -= CapacityOf(body);
            return body;
        }
    }
    auto* block = new (std::nothrow) uint8_t[kFront + length];
    if (!block) return nullptr;
    memcpy(block, &length, sizeof length);
    return block + kFront;
}

void GiveBackBody(uint8_t* body) {
    if (!body) return;
    const uint32_t capacity = CapacityOf(body);
    if (capacity >= kSmallestKept && capacity <= kLargestKept) {
        KeptBodies& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.lock);
        if (!kept.closed && kept.bodies.size() < kMostKept && kept.bytes + capacity <= kMostKeptBytes) {
            kept.bodies.push_back(body);
            kept.bytes += capacity;
            return;
        }
    }
    delete[](body - kFront);
}

uint64_t KeptBodyBytes() {
    KeptBodies& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    return kept.bytes;
}

}  // namespace norb::detail
