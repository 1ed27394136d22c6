/*
 * Moves bytes block by block through one heap buffer on the calling thread. Each round checks for
 * the end, cancel and the overall time-out, then reads, writes, counts the block, tells the
 * listener and sleeps off the speed limit. However the loop ends, the byte count goes back to a
 * caller who asked for it, without a block whose write failed.
 */
#include "core/block_copy.h"

#include "core/transfer_speed.h"
#include "platform/clock.h"

#include <memory>

namespace norb::detail {

StdioBlockSink::StdioBlockSink(FILE* file) : mFile(file) { setvbuf(mFile, nullptr, _IONBF, 0); }

bool StdioBlockSink::WriteBlock(const uint8_t* data, uint32_t length) {
    return fwrite(data, 1, length, mFile) == length;
}

namespace {

bool Cancelled(const BlockCopySettings& settings) { return settings.cancel && settings.cancel->load() != 0; }

void Pause(const BlockCopySettings& settings, uint64_t ms) {
    if (ms == 0) return;
    if (settings.wake) {
        // A pause is less than 2^32 * 1000 ms, since a block's length has 32 bits, so the product
        // cannot overflow.
        settings.wake->WaitUS(ms * 1000);
    } else {
        SleepMs(static_cast<uint32_t>(ms < 0xFFFFFFFEu ? ms : 0xFFFFFFFEu));
    }
}

}  // namespace

BlockCopyEnd CopyBlocks(BlockSource& source, BlockSink& sink, const BlockCopySettings& settings,
                        BlockCopyListener* listener, uint64_t* done) {
    const uint32_t blockSize = settings.blockSize ? settings.blockSize : 0x80000;
    std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize]);
    const uint64_t startTick = TickCount();
    uint64_t copied = settings.done;
    uint64_t limit = settings.speedLimit;
    TransferSpeed speed;
    speed.Note(copied);
    BlockCopyEnd end = BlockCopyEnd::kComplete;
    for (;;) {
        if (settings.total ? copied >= settings.total : source.AtEnd()) break;
        if (Cancelled(settings)) {
            end = BlockCopyEnd::kCancelled;
            break;
        }
        // Tested only between blocks: a read under way is bounded by readTimeoutMs alone.
        if (settings.wholeTimeoutMs && ElapsedMs(startTick) > settings.wholeTimeoutMs) {
            end = BlockCopyEnd::kTimedOut;
            break;
        }
        // With total 1,200,000 and 524,288-byte blocks, the third read asks for the remaining
        // 151,424, so nothing past total is requested.
        const uint64_t left = settings.total ? settings.total - copied : blockSize;
        const uint32_t ask = left < blockSize ? static_cast<uint32_t>(left) : blockSize;
        const uint64_t readTick = TickCount();
        const uint32_t n = source.ReadBlock(block.get(), ask, settings.readTimeoutMs);
        if (n == 0) {
            if (!settings.total && source.AtEnd()) break;
            DbgOutputA(2, "Read Net File return == 0!!\r\n");
            end = BlockCopyEnd::kReadFailed;
            break;
        }
        if (!sink.WriteBlock(block.get(), n)) {
            end = BlockCopyEnd::kWriteFailed;
            break;
        }
        // Spans the read and the write, but not the listener.
        const uint64_t blockMs = ElapsedMs(readTick);
        copied += n;
        speed.Note(copied);
        // The block is already counted here, so *done includes it when the copy ends as cancelled.
        if (Cancelled(settings)) {
            end = BlockCopyEnd::kCancelled;
            break;
        }
        if (listener) {
            const BlockProgress progress{copied, settings.total, n,
                                         blockMs ? static_cast<double>(n) / static_cast<double>(blockMs) : 0.0,
                                         speed.BytesPerSecond()};
            if (!listener->OnBlockCopied(progress, &limit)) {
                end = BlockCopyEnd::kStopped;
                break;
            }
        }
        // A limit the listener has just changed already applies to this block.
        Pause(settings, RateLimitPauseMs(limit, n, readTick));
    }
    if (done) *done = copied;
    return end;
}

}  // namespace norb::detail
