// Extraction of one planned entry: the data read by position from the archive, copied or
// inflated, its size and CRC checked, then the file put in place.
#include "archive/unzip_entry.h"

#if defined(NORB_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/file_times.h"
#include "platform/file_view.h"

namespace norb::detail {

namespace {

// The file an entry is written into, and why writing it failed where the data was not
// to blame: the system's reason then tells a full disk or a failed read from damaged data.
struct EntryOutput {
    FileHandle file;
    std::string failure;

    // A read of the archive that gave nothing: its end, which damaged data reaches, or
    // the system's failure.
    bool ReadFailed(int64_t got) {
        if (got < 0) failure = FsLastErrorText();
        return false;
    }

    bool WriteAll(const unsigned char* data, uint64_t length) {
        while (length > 0) {
            int64_t put = FsWrite(file, data, static_cast<int64_t>(length));
            if (put <= 0) {
                failure = FsLastErrorText();
                return false;
            }
            data += put;
            length -= static_cast<uint64_t>(put);
        }
        return true;
    }
};

// The CRC-32 of data continued from sum: libdeflate's, where it is built in, runs several
// times as fast as zlib's.
uint32_t Crc32(uint32_t sum, const unsigned char* data, uInt length) {
#if defined(NORB_HAVE_LIBDEFLATE)
    return libdeflate_crc32(sum, data, length);
#else
    return static_cast<uint32_t>(crc32(sum, data, length));
#endif
}

// Reads the entry's compressed bytes in chunks, handing each to use(data, length); false
// when the archive ends early, cannot be read, or use refuses.
template <typename Use>
bool ReadData(const EntryPlan& plan, FileHandle archive, EntryOutput& out, EntryScratch& scratch, Use use) {
    uint64_t at = plan.dataStart, left = plan.compressed;
    while (left > 0) {
        int64_t got = FsReadAt(archive, static_cast<int64_t>(at), scratch.in.get(),
                               static_cast<int64_t>(std::min<uint64_t>(left, EntryScratch::kChunk)));
        if (got <= 0) return out.ReadFailed(got);
        if (!use(scratch.in.get(), static_cast<uInt>(got))) return false;
        at += static_cast<uint64_t>(got);
        left -= static_cast<uint64_t>(got);
    }
    return true;
}

// A stored entry: its bytes are the file.
bool CopyStored(const EntryPlan& plan, FileHandle archive, EntryOutput& out, EntryScratch& scratch) {
    if (plan.compressed != plan.size) return false;
    uint32_t sum = 0;
    bool read = ReadData(plan, archive, out, scratch, [&](const unsigned char* data, uInt length) {
        sum = Crc32(sum, data, length);
        return out.WriteAll(data, length);
    });
    return read && sum == plan.info.dwCRC;
}

// A deflated entry streamed through zlib: the stream must end exactly at the recorded
// size, which bounds what a lying header can make us write.
bool InflateStream(const EntryPlan& plan, FileHandle archive, EntryOutput& out, EntryScratch& scratch) {
    z_stream* stream = scratch.Inflater();
    if (!stream) {
        // zlib has no memory for its state.
        out.failure = "cannot inflate";
        return false;
    }
    uint64_t total = 0;
    uint32_t sum = 0;
    bool ended = false;
    bool read = ReadData(plan, archive, out, scratch, [&](const unsigned char* data, uInt length) {
        stream->next_in = const_cast<Bytef*>(data);
        stream->avail_in = length;
        // Until the input is used up and the output no longer fills the buffer (then
        // nothing is held back inside zlib).
        while (!ended) {
            stream->next_out = scratch.out.get();
            stream->avail_out = EntryScratch::kChunk;
            int result = inflate(stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) return false;
            ended = result == Z_STREAM_END;
            uInt produced = static_cast<uInt>(EntryScratch::kChunk - stream->avail_out);
            total += produced;
            if (total > plan.size) return false;
            sum = Crc32(sum, scratch.out.get(), produced);
            if (!out.WriteAll(scratch.out.get(), produced)) return false;
            if (result == Z_BUF_ERROR || (stream->avail_in == 0 && stream->avail_out > 0)) break;
        }
        // Bytes after the end of the stream are the entry's own, and unused.
        return true;
    });
    return read && ended && total == plan.size && sum == plan.info.dwCRC;
}

#if defined(NORB_HAVE_LIBDEFLATE)
// An entry inflated in one piece holds its compressed bytes in memory; a large one writes
// the inflated ones straight into the file, through a view of it that takes their room
// on disk before a byte is checked. Past the chunks of the scratch, all extractions of the
// process together hold at most kWholeBudget of both that way, so lying sizes take no
// more; an entry that finds no room, or whose file has no view, streams through zlib
// instead. Inflated bytes of the process's own, as many as the file's, made whole runs
// uneven: that much fresh memory at times cost more than the faster inflate saved.
constexpr uint64_t kWholeBudget = uint64_t{1} << 30;
// Up to this many bytes of both, an entry inflates into a buffer of its own and writes it
// as a file is written: a view costs a fault of the file system per page written, which
// only the fresh memory a large buffer costs outweighs.
constexpr uint64_t kBufferedEntry = uint64_t{16} << 20;
// Deflate makes at most 258 bytes of 2 bits: a larger claimed size is a lie.
constexpr uint64_t kMostInflated = 1032;
std::atomic<uint64_t> gWholeBytes{0};

// The two sides of an entry inflated in one piece: the scratch's chunks when both fit in
// them, else compressed bytes of its own and a buffer of its own or a view of the output
// file, counted against the budget while they live.
class WholeBuffers {
public:
    WholeBuffers() = default;
    ~WholeBuffers() {
        FsUnmapView(mView, mViewSize);
        gWholeBytes -= mClaimed;
    }
    WholeBuffers(const WholeBuffers&) = delete;
    WholeBuffers& operator=(const WholeBuffers&) = delete;

    // False when the entry is too large, or the budget, the system or the file has no
    // room for it.
    bool Take(const EntryPlan& plan, EntryScratch& scratch, FileHandle file) {
        if (plan.compressed <= EntryScratch::kChunk && plan.size <= EntryScratch::kChunk) {
            in = scratch.in.get();
            out = scratch.out.get();
            return true;
        }
        if (plan.compressed > kWholeBudget || plan.size > kWholeBudget - plan.compressed ||
            plan.size > plan.compressed * kMostInflated) {
            return false;
        }
        const uint64_t bytes = plan.compressed + plan.size;
        uint64_t used = gWholeBytes.load();
        do {
            if (used + bytes > kWholeBudget) return false;
        } while (!gWholeBytes.compare_exchange_weak(used, used + bytes));
        mClaimed = bytes;
        mOwnIn.reset(new (std::nothrow) unsigned char[plan.compressed]);
        if (bytes <= kBufferedEntry) {
            mOwnOut.reset(new (std::nothrow) unsigned char[plan.size]);
            out = mOwnOut.get();
        } else {
            mView = FsMapForWrite(file, static_cast<int64_t>(plan.size));
            mViewSize = static_cast<int64_t>(plan.size);
            out = static_cast<unsigned char*>(mView);
        }
        in = mOwnIn.get();
        return in && out;
    }
    // The inflated bytes are in the file already.
    bool InFile() const { return mView != nullptr; }

    unsigned char* in = nullptr;
    unsigned char* out = nullptr;

private:
    std::unique_ptr<unsigned char[]> mOwnIn, mOwnOut;
    void* mView = nullptr;
    int64_t mViewSize = 0;
    uint64_t mClaimed = 0;
};

// A deflated entry in one piece, about twice as fast as zlib's stream: the output has room
// for the recorded size alone, which bounds what a lying header can make us write, and the
// stream must fill it exactly.
bool InflateWhole(const EntryPlan& plan, FileHandle archive, EntryOutput& out, libdeflate_decompressor* inflater,
                  const WholeBuffers& buffers) {
    for (uint64_t done = 0; done < plan.compressed;) {
        int64_t got = FsReadAt(archive, static_cast<int64_t>(plan.dataStart + done), buffers.in + done,
                               static_cast<int64_t>(plan.compressed - done));
        if (got <= 0) return out.ReadFailed(got);
        done += static_cast<uint64_t>(got);
    }
    size_t produced = 0;
    if (libdeflate_deflate_decompress(inflater, buffers.in, plan.compressed, buffers.out, plan.size, &produced) !=
            LIBDEFLATE_SUCCESS ||
        produced != plan.size) {
        return false;
    }
    return libdeflate_crc32(0, buffers.out, produced) == plan.info.dwCRC &&
           (buffers.InFile() || out.WriteAll(buffers.out, produced));
}
#endif

// A deflated entry, in one piece where it can be, else streamed.
bool InflateEntry(const EntryPlan& plan, FileHandle archive, EntryOutput& out, EntryScratch& scratch) {
#if defined(NORB_HAVE_LIBDEFLATE)
    WholeBuffers buffers;
    if (scratch.WholeInflater() && buffers.Take(plan, scratch, out.file)) {
        return InflateWhole(plan, archive, out, scratch.WholeInflater(), buffers);
    }
#endif
    return InflateStream(plan, archive, out, scratch);
}

}  // namespace

EntryScratch::EntryScratch() {
    mReady = inflateInit2(&mStream, -MAX_WBITS) == Z_OK;
#if defined(NORB_HAVE_LIBDEFLATE)
    mWhole = libdeflate_alloc_decompressor();
#endif
}

EntryScratch::~EntryScratch() {
    if (mReady) inflateEnd(&mStream);
#if defined(NORB_HAVE_LIBDEFLATE)
    libdeflate_free_decompressor(mWhole);
#endif
}

z_stream* EntryScratch::Inflater() {
    if (!mReady || inflateReset(&mStream) != Z_OK) return nullptr;
    return &mStream;
}

bool ExtractEntry(const EntryPlan& plan, const ContainedBase& folder, FileHandle archive, EntryScratch& scratch,
                  std::string* failure) {
    using Action = EntryPlan::Action;
    auto fail = [failure](std::string reason) {
        *failure = std::move(reason);
        return false;
    };
    switch (plan.action) {
    case Action::kNothing: return true;
    case Action::kRefused: return fail(plan.refusal);
    case Action::kFolder: return FsCreateFoldersBelow(folder, plan.parts) || fail(FsLastErrorText());
    case Action::kRefusedData:
    case Action::kFile: break;
    }
    FileBelow file;
    if (!file.Create(folder, plan.parts)) return fail(FsLastErrorText());
    if (plan.action == Action::kRefusedData) return fail(plan.refusal);
    EntryOutput out{file.File(), std::string()};
    bool ok = plan.info.dwCompressionMethod == Z_DEFLATED ? InflateEntry(plan, archive, out, scratch)
                                                          : CopyStored(plan, archive, out, scratch);
    if (!ok) return fail(out.failure.empty() ? "damaged data" : out.failure);
    if (plan.timed) FsSetWriteTime(file.File(), plan.time);
    // Only a complete entry takes its name; a failed one leaves what was there.
    return file.Place(plan.replace) || fail(FsLastErrorText());
}

}  // namespace norb::detail
