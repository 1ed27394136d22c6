// BlockDeflater: pieces compressed one by one, with or without the bytes before them as a
// dictionary, join into one raw deflate stream that zlib inflates into the whole data.
#include "archive/block_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using norb::detail::BlockDeflater;
using norb::detail::DeflateBlock;
using norb::detail::kDeflateWindow;

namespace {

// Text that repeats at distances beyond one piece, then bytes that do not compress.
std::vector<unsigned char> SampleData() {
    std::vector<unsigned char> data;
    // The text repeats every 700 lines, 15990 bytes, which is within deflate's 32 KiB window. The
    // 6000 lines make 137010 bytes.
    for (int line = 0; line < 6000; ++line) {
        std::string text = "line " + std::to_string(line % 700) + " of the sample\n";
        data.insert(data.end(), text.begin(), text.end());
    }
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    for (int i = 0; i < 50000; ++i) data.push_back(static_cast<unsigned char>(random()));
    return data;
}

std::vector<unsigned char> InflateRaw(const std::vector<unsigned char>& stream, size_t expected) {
    // The spare byte lets a stream that inflates to more than expected show up as a wrong size
    // instead of being cut to fit.
    std::vector<unsigned char> out(expected + 1);
    z_stream z{};
    // Negative window bits select raw deflate, with no header or checksum, so callers must compare
    // the bytes themselves.
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = const_cast<unsigned char*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    // Input left over would mean that a piece before the last one had ended the stream.
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

}  // namespace

TEST(BlockDeflateTest, PiecesJoinIntoOneStream) {
    const std::vector<unsigned char> data = SampleData();
    const size_t pieceSize = 100000;
    for (bool withDictionary : {false, true}) {
        SCOPED_TRACE(withDictionary ? "with dictionary" : "without dictionary");
        // One deflater serves all the pieces of a pass, so anything it carried over from one to
        // the next would show in the joined stream.
        BlockDeflater deflater;
        std::vector<unsigned char> stream;
        uint32_t crc = 0;
        for (size_t at = 0; at < data.size(); at += pieceSize) {
            const size_t end = std::min(data.size(), at + pieceSize);
            DeflateBlock block;
            // The piece at 0 has nothing before it, so its dictionary is empty in both passes.
            block.dictionarySize = withDictionary ? std::min(at, kDeflateWindow) : 0;
            // The input is the dictionary followed by the piece. The CRC checked below covers the
            // piece alone.
            block.input.assign(data.begin() + static_cast<ptrdiff_t>(at - block.dictionarySize),
                               data.begin() + static_cast<ptrdiff_t>(end));
            // The 187010 bytes make two pieces, 0 to 100000 and 100000 to 187010, and just the
            // second is marked last.
            block.last = end == data.size();
            ASSERT_TRUE(deflater.Compress(block));
            EXPECT_TRUE(block.compressed);
            EXPECT_EQ(block.crc, crc32(0, data.data() + at, static_cast<uInt>(end - at)));
            // Combining needs the length of the piece being appended; the starting 0 is the CRC of
            // no bytes.
            crc = static_cast<uint32_t>(crc32_combine(crc, block.crc, static_cast<z_off_t>(end - at)));
            stream.insert(stream.end(), block.output.begin(), block.output.end());
        }
        EXPECT_EQ(crc, crc32(0, data.data(), static_cast<uInt>(data.size())));
        EXPECT_EQ(InflateRaw(stream, data.size()), data);
    }
}

// An empty last piece still ends the stream.
TEST(BlockDeflateTest, EmptyLastPieceEndsTheStream) {
    const std::vector<unsigned char> data(5000, 'a');
    BlockDeflater deflater;
    DeflateBlock first;
    first.input = data;
    ASSERT_TRUE(deflater.Compress(first));
    DeflateBlock last;
    // The dictionary takes up the whole input, leaving zero new bytes to compress.
    last.input.assign(data.end() - 4096, data.end());
    last.dictionarySize = 4096;
    last.last = true;
    ASSERT_TRUE(deflater.Compress(last));
    EXPECT_EQ(last.crc, 0u);
    std::vector<unsigned char> stream = first.output;
    stream.insert(stream.end(), last.output.begin(), last.output.end());
    EXPECT_EQ(InflateRaw(stream, data.size()), data);
}
