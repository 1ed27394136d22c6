// Extraction of one planned entry: the data read by position from the archive, copied or
// inflated, its size and CRC checked, then the file put in place.
#include "archive/unzip_entry.h"

#include <algorithm>

#include "platform/contained_path.h"
#include "platform/file_times.h"

namespace norb::detail {

namespace {

bool WriteAll(FileHandle file, const unsigned char* data, uint64_t length) {
    while (length > 0) {
        int64_t put = FsWrite(file, data, static_cast<int64_t>(length));
        if (put <= 0) return false;
        data += put;
        length -= static_cast<uint64_t>(put);
    }
    return true;
}

// Reads the entry's compressed bytes in chunks, handing each to use(data, length); false
// when the archive ends early or use refuses.
template <typename Use>
bool ReadData(const EntryPlan& plan, FileHandle archive, EntryScratch& scratch, Use use) {
    uint64_t at = plan.dataStart, left = plan.compressed;
    while (left > 0) {
        int64_t got = FsReadAt(archive, static_cast<int64_t>(at), scratch.in.get(),
                               static_cast<int64_t>(std::min<uint64_t>(left, EntryScratch::kChunk)));
        if (got <= 0) return false;
        if (!use(scratch.in.get(), static_cast<uInt>(got))) return false;
        at += static_cast<uint64_t>(got);
        left -= static_cast<uint64_t>(got);
    }
    return true;
}

// A stored entry: its bytes are the file.
bool CopyStored(const EntryPlan& plan, FileHandle archive, FileHandle out, EntryScratch& scratch) {
    if (plan.compressed != plan.size) return false;
    uLong sum = crc32(0, nullptr, 0);
    bool read = ReadData(plan, archive, scratch, [&](const unsigned char* data, uInt length) {
        sum = crc32(sum, data, length);
        return WriteAll(out, data, length);
    });
    return read && static_cast<uint32_t>(sum) == plan.info.dwCRC;
}

// A deflated entry: the stream must end exactly at the recorded size, which bounds what
// a lying header can make us write.
bool Inflate(const EntryPlan& plan, FileHandle archive, FileHandle out, EntryScratch& scratch) {
    z_stream* stream = scratch.Inflater();
    if (!stream) return false;
    uint64_t total = 0;
    uLong sum = crc32(0, nullptr, 0);
    bool ended = false;
    bool read = ReadData(plan, archive, scratch, [&](const unsigned char* data, uInt length) {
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
            sum = crc32(sum, scratch.out.get(), produced);
            if (!WriteAll(out, scratch.out.get(), produced)) return false;
            if (result == Z_BUF_ERROR || (stream->avail_in == 0 && stream->avail_out > 0)) break;
        }
        // Bytes after the end of the stream are the entry's own, and unused.
        return true;
    });
    return read && ended && total == plan.size && static_cast<uint32_t>(sum) == plan.info.dwCRC;
}

}  // namespace

EntryScratch::EntryScratch() { mReady = inflateInit2(&mStream, -MAX_WBITS) == Z_OK; }

EntryScratch::~EntryScratch() {
    if (mReady) inflateEnd(&mStream);
}

z_stream* EntryScratch::Inflater() {
    if (!mReady || inflateReset(&mStream) != Z_OK) return nullptr;
    return &mStream;
}

bool ExtractEntry(const EntryPlan& plan, const char* folder, FileHandle archive, EntryScratch& scratch) {
    using Action = EntryPlan::Action;
    switch (plan.action) {
    case Action::kNothing: return true;
    case Action::kRefused: return false;
    case Action::kFolder: return FsCreateFoldersBelow(folder, plan.parts);
    case Action::kRefusedData:
    case Action::kFile: break;
    }
    FileBelow out;
    if (!out.Create(folder, plan.parts) || plan.action == Action::kRefusedData) return false;
    bool ok = plan.info.dwCompressionMethod == Z_DEFLATED ? Inflate(plan, archive, out.File(), scratch)
                                                          : CopyStored(plan, archive, out.File(), scratch);
    if (ok && plan.timed) FsSetWriteTime(out.File(), plan.time);
    // Only a complete entry takes its name; a failed one leaves what was there.
    return ok && out.Place();
}

}  // namespace norb::detail
