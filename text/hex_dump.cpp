// PrintHexBuffer: a hex dump of a byte range into the debug log.
#include <norb/foundation.h>
#include <norb/text.h>

#include <stdio.h>

#include <string>

extern "C" void PrintHexBuffer(const uint8_t* data, uint32_t length, uint32_t bytesPerLine) {
    if (!data || static_cast<int32_t>(length) < 1 || static_cast<int32_t>(bytesPerLine) < 1) return;
    static const char kDigits[] = "0123456789abcdef";
    DbgOutputA(2, "PrintHexBuffer: addr=%p\r\n", static_cast<const void*>(data));
    std::string line;
    for (uint32_t start = 0; start < length; start += bytesPerLine) {
        uint32_t count = length - start < bytesPerLine ? length - start : bytesPerLine;
        // A short last line still shows the end offset a full line would have.
        char header[32];
        snprintf(header, sizeof header, "%08x-%08x:", start, start + bytesPerLine - 1);
        line.assign(header);
        for (uint32_t i = 0; i < count; ++i) {
            line += kDigits[data[start + i] >> 4];
            line += kDigits[data[start + i] & 15];
            line += ' ';
        }
        DbgOutputA(2, "%s\r\n", line.c_str());
        if (count < bytesPerLine) break;
    }
}
