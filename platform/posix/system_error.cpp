// errno and its text, for the last-error record.
#include "platform/last_error.h"

#include <errno.h>
#include <string.h>

namespace norb::detail {

int32_t LastSystemErrorNumber() { return errno; }

std::string SystemErrorMessage(int32_t number) {
    char text[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    return strerror_r(number, text, sizeof text);
}

void ClearSystemError() { errno = 0; }

}  // namespace norb::detail
