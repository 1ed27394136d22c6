// A Windows host that binds norb.dll at run time, as applications that load it by
// name do: LoadLibraryA, then GetProcAddress of plain C exports.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>

namespace {
using GetTimeFn = uint32_t (*)(void);
using SetDisplayFn = void (*)(int32_t);
using OutputFn = void (*)(int32_t, const char*, ...);

template <class Fn>
Fn Bind(HMODULE module, const char* name) {
    FARPROC p = GetProcAddress(module, name);
    if (!p) fprintf(stderr, "norb.dll has no export %s\n", name);
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}
}  // namespace

int main() {
    HMODULE norb = LoadLibraryA("norb.dll");
    if (!norb) {
        fprintf(stderr, "cannot load norb.dll (error %lu)\n", GetLastError());
        return 1;
    }
    auto getTime = Bind<GetTimeFn>(norb, "MS_GetTime");
    auto setDisplay = Bind<SetDisplayFn>(norb, "DbgOutputSetDisplayType");
    auto output = Bind<OutputFn>(norb, "DbgOutputA");
    if (!getTime || !setDisplay || !output) return 1;

    uint32_t tick = getTime();
    setDisplay(1);  // log lines to standard output
    output(2, "loaded norb.dll at run time, tick=%u ms\r\n", tick);
    fflush(stdout);
    FreeLibrary(norb);
    return 0;
}
