// One piece of an entry's data compressed on its own into raw deflate. The pieces of an
// entry, compressed on different threads, join into one deflate stream: each piece but
// the last ends on a byte boundary without a final block. Where libdeflate is built in it
// compresses every piece (about twice as fast as zlib and smaller, even though it cannot
// be primed with the bytes before the piece); a piece that is not the last then has its
// final-block bit cleared and an empty stored block appended, found by inflating it once.
// zlib, which is primed with the 32 KiB before the piece so that back references reach
// as far as one stream's would, does the rest.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

struct z_stream_s;
struct libdeflate_compressor;

namespace norb::detail {

// The window a deflate back reference can reach.
constexpr size_t kDeflateWindow = 32768;

// Whether a piece is compressed after the bytes before it (its dictionary).
#if defined(NORB_HAVE_LIBDEFLATE)
constexpr bool kPiecesTakeDictionary = false;
#else
constexpr bool kPiecesTakeDictionary = true;
#endif

struct DeflateBlock {
    // The dictionary (the bytes before the piece, at most kDeflateWindow) then the data.
    std::vector<unsigned char> input;
    size_t dictionarySize = 0;
    // The last piece ends the stream.
    bool last = false;

    // Filled by the compression.
    std::vector<unsigned char> output;
    uint32_t crc = 0;  // CRC-32 of the data, the dictionary left out
    bool compressed = false;
    // Set by DeflatePool under its lock once the compression has run.
    bool finished = false;

    size_t DataSize() const { return input.size() - dictionarySize; }
    // Empties the block for another piece; its storage stays, so no memory is mapped
    // and faulted in again for every piece.
    void Reuse() {
        input.clear();
        dictionarySize = 0;
        last = false;
        output.clear();
        crc = 0;
        compressed = false;
        finished = false;
    }
};

// A deflate state reused from piece to piece; one per thread.
class BlockDeflater {
public:
    BlockDeflater();
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Fills the block's output and CRC; false when zlib fails (no memory).
    bool Compress(DeflateBlock& block);

private:
    bool CompressStreamPiece(DeflateBlock& block);
    bool CompressWithLibdeflate(DeflateBlock& block);
    bool EndWithoutFinalBlock(DeflateBlock& block);

    std::unique_ptr<z_stream_s> mStream;
    bool mReady = false;
    libdeflate_compressor* mWhole = nullptr;
    // Inflates a libdeflate piece to find where its blocks start.
    std::unique_ptr<z_stream_s> mInflater;
    bool mInflaterReady = false;
    std::vector<unsigned char> mScratch;
};

}  // namespace norb::detail
