// CopyFileWithCallback: a file copy with progress reports.
#include <norb/system.h>

#include "platform/last_error.h"
#include "system/file_copy.h"

extern "C" int32_t CopyFileWithCallback(const char* source, const char* destination,
                                        IFileCopyProgressListener* listener, uint64_t userValue) {
    norb::detail::ClearLastError();
    return norb::detail::CopyFileContent(source, destination, listener, userValue) ? 1 : 0;
}
