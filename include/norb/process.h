// Process utilities: single-instance markers, version texts, process queries,
// termination by name, shell commands, the host executable's time.
#pragma once

#include <norb/types.h>

class CPtrCtrl;

// Receives one piece of a command's output, on the thread of do_syscmd_A/W while the
// command runs: the user value, the bytes (zero-terminated, at most 4095 of them) and
// their number. The result is ignored.
typedef int32_t (*SysCmdOutputCallback)(uint64_t userValue, const char* data, uint64_t length);

extern "C" {
// 1 when no other party holds the named marker at this moment, 0 otherwise. Keeps nothing open.
NORB_API int32_t CheckSingleInstanceA(const char* name);
// As CheckSingleInstanceA, with a UTF-16 name.
NORB_API int32_t CheckSingleInstanceW(const wchar16* name);
// Takes the named marker for the rest of the process's life, so that CheckSingleInstance
// elsewhere reports it held: 1 when taken, 0 when another party holds it.
NORB_API int32_t HoldSingleInstanceA(const char* name);
// As HoldSingleInstanceA, with a UTF-16 name.
NORB_API int32_t HoldSingleInstanceW(const wchar16* name);

// The "FileVersion" text of the file's version resource (first translation) into out
// (size characters, may be null): 1 when the file has version information with a
// translation, else 0.
NORB_API int32_t GetFileVersionA(const char* path, char* out, int32_t size);
// As GetFileVersionA, with a UTF-16 path and text (size in UTF-16 units).
NORB_API int32_t GetFileVersionW(const wchar16* path, wchar16* out, int32_t size);

// Parent of a process, -1 on failure.
NORB_API int32_t GetParentProcessID(int32_t pid);
// Image path (fullPath non-zero) or executable file name of a process into out
// (260 characters, may be null); non-zero on success.
NORB_API int32_t GetProgramNameA(int32_t pid, int32_t fullPath, char* out);
// As GetProgramNameA, into 260 UTF-16 units.
NORB_API int32_t GetProgramNameW(int32_t pid, int32_t fullPath, wchar16* out);
// Folder of a process's image into out (260 characters, may be null); non-zero on success.
NORB_API int32_t GetProgramPathA(int32_t pid, char* out);
// As GetProgramPathA, into 260 UTF-16 units.
NORB_API int32_t GetProgramPathW(int32_t pid, wchar16* out);

// Appends to list the ids of processes whose executable name (fullPath 0) or image path
// matches name without regard to ASCII case.
NORB_API void GetPidListByNameA(const char* name, int32_t fullPath, CPtrCtrl* list);
// As GetPidListByNameA, with a UTF-16 name.
NORB_API void GetPidListByNameW(const wchar16* name, int32_t fullPath, CPtrCtrl* list);
// Ends every process that GetPidListByName finds, the calling one included.
NORB_API void KillPidByNameA(const char* name, int32_t fullPath);
// As KillPidByNameA, with a UTF-16 name.
NORB_API void KillPidByNameW(const wchar16* name, int32_t fullPath);

// Runs a printf-formatted command line through the system shell, hands its standard
// output and error to callback (may be null) and stores its exit code in *exitCode (may
// be null; off Windows 128 + the signal number when a signal ended it): 1 when it ran,
// 0 otherwise.
NORB_API int32_t do_syscmd_A(SysCmdOutputCallback callback, uint64_t userValue, int32_t* exitCode, const char* format,
                             ...);
// As do_syscmd_A with a UTF-16 format; the output arrives as the bytes the command writes.
NORB_API int32_t do_syscmd_W(SysCmdOutputCallback callback, uint64_t userValue, int32_t* exitCode,
                             const wchar16* format, ...);

// Last-write time of the host executable as "yyyy/mm/dd_hh:mm:ss" in local time, in one
// buffer that every call overwrites.
NORB_API char* GetModuleLastWriteTimeA(void);
}
