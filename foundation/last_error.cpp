// The exported reading of the per-thread last-error record.
#include <norb/last_error.h>

#include "platform/last_error.h"

using namespace norb::detail;

extern "C" {

int32_t GetNorbLastError(int32_t* pCode, int32_t* pSystemError, char* pText, uint32_t textSize) {
    const LastError& last = ThreadLastError();
    if (pCode) *pCode = last.code;
    if (pSystemError) *pSystemError = last.systemError;
    CopyCutText(last.text, pText, textSize);
    return last.code != NORB_ERROR_NONE ? 1 : 0;
}

void ClearNorbLastError(void) { ClearLastError(); }

}  // extern "C"
