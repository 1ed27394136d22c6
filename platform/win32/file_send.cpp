#include "platform/file_send.h"

#include "platform/stdio_file.h"

#include <memory>

namespace norb::detail {

namespace {
constexpr size_t kPiece = 65536;
}

long SocketSendFileRange(SocketHandle s, FILE* file, uint64_t offset, size_t count) {
    // Through a buffer of one piece: TransmitFile would need the mswsock extension, and
    // a read and a send move the same bytes.
    if (offset > static_cast<uint64_t>(INT64_MAX) || !StdioSeek(file, static_cast<int64_t>(offset), SEEK_SET)) return 0;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kPiece]);
    const size_t got = fread(buffer.get(), 1, count < kPiece ? count : kPiece, file);
    if (got == 0) return 0;
    return SocketSend(s, buffer.get(), got);
}

}  // namespace norb::detail
