#include "archive/block_deflate.h"

#include <zlib.h>
#if defined(NORB_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <limits>

namespace norb::detail {

namespace {

// minizip's own settings, so that an entry compresses as well as one written in a piece.
constexpr int kMemLevel = 8;
// libdeflate's level of about zlib's default ratio.
constexpr int kWholeStreamLevel = 6;

}  // namespace

BlockDeflater::BlockDeflater() : mStream(new z_stream_s{}) {
    mReady = deflateInit2(mStream.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, kMemLevel,
                          Z_DEFAULT_STRATEGY) == Z_OK;
}

BlockDeflater::~BlockDeflater() {
    if (mReady) deflateEnd(mStream.get());
    if (mInflaterReady) inflateEnd(mInflater.get());
#if defined(NORB_HAVE_LIBDEFLATE)
    libdeflate_free_compressor(mWhole);
#endif
}

bool BlockDeflater::Compress(DeflateBlock& block) {
    block.compressed = false;
    const size_t dataSize = block.DataSize();
    if (dataSize > std::numeric_limits<uInt>::max()) return false;
    const unsigned char* data = block.input.data() + block.dictionarySize;
    block.crc = static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(dataSize)));
    block.compressed =
        (block.dictionarySize == 0 && CompressWithLibdeflate(block) && (block.last || EndWithoutFinalBlock(block))) ||
        CompressStreamPiece(block);
    return block.compressed;
}

bool BlockDeflater::CompressWithLibdeflate(DeflateBlock& block) {
#if defined(NORB_HAVE_LIBDEFLATE)
    if (!mWhole) mWhole = libdeflate_alloc_compressor(kWholeStreamLevel);
    if (mWhole) {
        block.output.resize(libdeflate_deflate_compress_bound(mWhole, block.input.size()));
        size_t size = libdeflate_deflate_compress(mWhole, block.input.data(), block.input.size(), block.output.data(),
                                                  block.output.size());
        block.output.resize(size);
        return size > 0;
    }
#endif
    (void)block;
    return false;
}

// Inflating the piece stops at every block border (Z_BLOCK); the bit after a border is
// the next block's final-block bit. Past the final block, that block's bit is cleared
// and an empty stored block (what zlib's sync flush writes) takes the stream to a byte
// border.
bool BlockDeflater::EndWithoutFinalBlock(DeflateBlock& block) {
    if (!mInflater) mInflater.reset(new z_stream_s{});
    if (!mInflaterReady) {
        mInflaterReady = inflateInit2(mInflater.get(), -MAX_WBITS) == Z_OK;
    } else if (inflateReset(mInflater.get()) != Z_OK) {
        return false;
    }
    if (!mInflaterReady) return false;
    const size_t dataSize = block.DataSize();
    mScratch.resize(dataSize + 1);
    std::vector<unsigned char>& stream = block.output;
    z_stream_s* inflater = mInflater.get();
    inflater->next_in = stream.data();
    inflater->avail_in = static_cast<uInt>(stream.size());
    inflater->next_out = mScratch.data();
    inflater->avail_out = static_cast<uInt>(mScratch.size());
    // Bits are counted from the first byte's lowest, as deflate packs them.
    auto bitsUsed = [&] { return (stream.size() - inflater->avail_in) * 8 - (inflater->data_type & 7); };
    size_t lastHeader = 0;
    size_t end = 0;
    for (;;) {
        const int result = inflate(inflater, Z_BLOCK);
        if (result != Z_OK) return false;
        if (inflater->data_type & 128) {
            // At the border after the final block, its end-of-block code's last bit.
            if (inflater->data_type & 64) {
                end = bitsUsed();
                break;
            }
            lastHeader = bitsUsed();
        }
    }
    if (inflater->total_out != dataSize || (end + 7) / 8 != stream.size()) return false;
    stream[lastHeader / 8] &= static_cast<unsigned char>(~(1u << (lastHeader % 8)));
    // Three zero bits (not final, stored), zero bits to the byte border, then the empty
    // block's length and its complement.
    stream.resize((end + 3 + 7) / 8, 0);
    stream[end / 8] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
    const unsigned char emptyStored[] = {0x00, 0x00, 0xFF, 0xFF};
    stream.insert(stream.end(), emptyStored, emptyStored + sizeof emptyStored);
    return true;
}

bool BlockDeflater::CompressStreamPiece(DeflateBlock& block) {
    if (!mReady || deflateReset(mStream.get()) != Z_OK) return false;
    z_stream_s* stream = mStream.get();
    const size_t dataSize = block.DataSize();
    const unsigned char* data = block.input.data() + block.dictionarySize;
    if (block.dictionarySize > 0 &&
        deflateSetDictionary(stream, block.input.data(), static_cast<uInt>(block.dictionarySize)) != Z_OK) {
        return false;
    }
    // The bound of a whole stream, with room for the flush marker that ends a piece.
    block.output.resize(deflateBound(stream, static_cast<uLong>(dataSize)) + 16);
    stream->next_in = const_cast<unsigned char*>(data);
    stream->avail_in = static_cast<uInt>(dataSize);
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t produced = 0;
    for (;;) {
        if (produced == block.output.size()) block.output.resize(block.output.size() * 2);
        stream->next_out = block.output.data() + produced;
        stream->avail_out = static_cast<uInt>(block.output.size() - produced);
        int result = deflate(stream, flush);
        produced = block.output.size() - stream->avail_out;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) return false;
        // A sync flush is complete once deflate leaves output room unused.
        if (flush == Z_SYNC_FLUSH && stream->avail_in == 0 && stream->avail_out > 0) break;
    }
    block.output.resize(produced);
    return true;
}

}  // namespace norb::detail
