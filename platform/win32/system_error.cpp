// GetLastError and its text, for the last-error record.
#include "platform/last_error.h"

#include "platform/win32/error_text.h"

namespace norb::detail {

int32_t LastSystemErrorNumber() { return static_cast<int32_t>(GetLastError()); }

// Windows error numbers are DWORDs: a value shown negative here is the same number.
std::string SystemErrorMessage(int32_t number) { return SystemErrorText(static_cast<uint32_t>(number)); }

void ClearSystemError() { SetLastError(0); }

}  // namespace norb::detail
