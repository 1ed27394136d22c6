// One engine that moves bytes from a source to a sink in blocks: progress, the caller's
// speed limit, cancel, and time-outs for each read and for the whole copy. The HTTP copies
// and block downloads are made of it; what differs between them is only the source, the
// sink and what a listener does with each block.
#pragma once

#include <norb/foundation.h>

#include <atomic>
#include <stdio.h>

namespace norb::detail {

class BlockSource {
public:
    virtual ~BlockSource() = default;
    // Up to length bytes, waiting at most timeoutMs (0: no limit): 0 at the end of the
    // data or when nothing came.
    virtual uint32_t ReadBlock(uint8_t* data, uint32_t length, uint64_t timeoutMs) = 0;
    // After ReadBlock gave 0: true when that was the normal end of data of unknown length.
    virtual bool AtEnd() = 0;
};

class BlockSink {
public:
    virtual ~BlockSink() = default;
    // Writes the whole block: false when it cannot.
    virtual bool WriteBlock(const uint8_t* data, uint32_t length) = 0;
};

// A stdio stream at its position; unbuffered, so that a failed write shows at once and
// the bytes counted as done are in the file.
class StdioBlockSink : public BlockSink {
public:
    explicit StdioBlockSink(FILE* file);
    bool WriteBlock(const uint8_t* data, uint32_t length) override;

private:
    FILE* mFile;
};

struct BlockProgress {
    uint64_t done;           // bytes in the sink, those there before the copy included
    uint64_t total;          // 0: unknown
    uint32_t blockBytes;     // of the block just written
    double blockBytesPerMs;  // that block's own speed (KB/s); 0 under a millisecond
    double bytesPerSecond;   // over the last seconds of the copy
};

// Told after every block written, on the copying thread.
class BlockCopyListener {
public:
    virtual ~BlockCopyListener() = default;
    // *speedLimit holds the bytes per second in force (0: none) and may be changed; the
    // copy itself never changes it. False stops the copy.
    virtual bool OnBlockCopied(const BlockProgress& progress, uint64_t* speedLimit) = 0;
};

struct BlockCopySettings {
    uint64_t total = 0;  // 0: unknown; the source's end ends the copy
    uint64_t done = 0;   // bytes already in the sink (a resumed copy)
    uint32_t blockSize = 0x80000;
    uint64_t readTimeoutMs = 0;   // each read; 0: none
    uint64_t wholeTimeoutMs = 0;  // the whole copy; 0: none
    uint64_t speedLimit = 0;      // bytes per second; 0: none
    // Raised by another thread: the copy ends before its next read or after its next
    // write. wake, when given, is set with it and cuts a rate-limit pause short.
    const std::atomic<uint32_t>* cancel = nullptr;
    CBaseEvent* wake = nullptr;
};

enum class BlockCopyEnd {
    kComplete,     // total reached, or the source's normal end
    kCancelled,    // the cancel flag
    kStopped,      // the listener said stop
    kReadFailed,   // the source gave nothing before the end ("Read Net File return == 0!!")
    kWriteFailed,  // the sink refused a block
    kTimedOut,     // the whole time-out passed
};

// Copies until one of the ends above; *done (may be null) gets the bytes in the sink.
BlockCopyEnd CopyBlocks(BlockSource& source, BlockSink& sink, const BlockCopySettings& settings,
                        BlockCopyListener* listener, uint64_t* done);

}  // namespace norb::detail
