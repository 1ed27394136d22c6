// Processes found, and ended, by executable name or image path.
#include <norb/core.h>
#include <norb/foundation.h>
#include <norb/process.h>

#include <string>

#include "base/ascii_case.h"
#include "base/text_length.h"
#include "platform/process.h"

namespace {

// Compares the file name or full image path of each listed process with a given name, then
// collects the ids or ends the processes. The two overloads let the templates below serve both
// character types. KillByName fills its own list through PidListByName and only then starts ending
// processes, so the search is over before the first one goes.
int32_t ProgramName(int32_t pid, int32_t fullPath, char* out) { return GetProgramNameA(pid, fullPath, out); }
int32_t ProgramName(int32_t pid, int32_t fullPath, wchar16* out) { return GetProgramNameW(pid, fullPath, out); }

template <class Ch>
void PidListByName(const Ch* name, int32_t fullPath, CPtrCtrl* list) {
    if (!name || !name[0] || !list) return;
    const size_t length = norb::detail::TextLength(name);
    for (uint32_t id : norb::detail::ProcessIds()) {
        // Ids travel as int32_t from here on, and a larger one would turn negative.
        if (id == 0 || id > static_cast<uint32_t>(INT32_MAX)) continue;
        // Room for the 259 characters that the name query stores at most, and the terminator.
        Ch program[260];
        if (!ProgramName(static_cast<int32_t>(id), fullPath, program)) continue;  // cannot be opened
        // Equal lengths are required first, so "app" does not match "app.exe".
        if (norb::detail::TextLength(program) == length && norb::detail::SameText(program, name, length, true)) {
            // The id itself is stored as the pointer value; it points to nothing and must not be
            // dereferenced. KillByName casts it back.
            list->AddData(reinterpret_cast<const void*>(static_cast<uintptr_t>(id)), -1);
        }
    }
}

void LogKill(const char* name, int32_t pid) { DbgOutputA(2, "KillPidByName %s, pid=%d...\r\n", name, pid); }
void LogKill(const wchar16* name, int32_t pid) { DbgOutputW(2, W16("KillPidByName %ls, pid=%d...\r\n"), name, pid); }

template <class Ch>
void KillByName(const Ch* name, int32_t fullPath) {
    if (!name || !name[0]) return;
    CPtrArrayCtrl ids;
    PidListByName(name, fullPath, &ids);
    for (int32_t i = 0; i < ids.GetCount(); ++i) {
        const auto pid = static_cast<int32_t>(reinterpret_cast<uintptr_t>(ids.GetAt(i)));
        if (pid == 0) continue;
        LogKill(name, pid);
        norb::detail::ProcessTerminate(static_cast<uint32_t>(pid));
    }
}

}  // namespace

extern "C" {

void GetPidListByNameA(const char* name, int32_t fullPath, CPtrCtrl* list) { PidListByName(name, fullPath, list); }

void GetPidListByNameW(const wchar16* name, int32_t fullPath, CPtrCtrl* list) { PidListByName(name, fullPath, list); }

void KillPidByNameA(const char* name, int32_t fullPath) { KillByName(name, fullPath); }

void KillPidByNameW(const wchar16* name, int32_t fullPath) { KillByName(name, fullPath); }

}  // extern "C"
