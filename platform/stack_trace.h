// Stack walking: the frames of a thread of this process, the symbol engine that
// names them, the list of the process's threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace norb::detail {

// Where a walk or look-up went wrong: the engine function's name, the error, the address.
using StackErrorSink = void (*)(void* context, const char* function, uint32_t error, uint64_t address);
// Replaces the engine's memory reads during a walk (see PReadProcessMemoryRoutine).
using StackReadMemory = int32_t (*)(void* process, uint64_t address, void* buffer, uint32_t size, uint32_t* read,
                                    void* user);

struct StackModule {
    std::string imageName;   // full path
    std::string moduleName;  // file name
    std::string symbolFile;
    uint64_t base = 0;
    uint64_t size = 0;
    uint32_t symType = 0;  // index into the symbol type names
};

struct StackSymbol {
    bool haveSymbol = false;
    std::string name;
    std::string undName;
    std::string undFullName;
    uint64_t symbolDisplacement = 0;
    bool haveLine = false;
    std::string file;
    uint32_t line = 0;
    uint32_t lineDisplacement = 0;
    bool haveModule = false;
    StackModule module;
};

struct StackFrame {
    uint64_t address;
    bool returnAddress;  // points after a call: look-ups use the byte before it
};

class SymbolEngine;

// Opens the engine for a process (null handle: the current one) with a symbol search
// path (empty: the platform's own); null on failure.
SymbolEngine* SymbolEngineOpen(uint32_t processId, void* process, const std::string& searchPath);
void SymbolEngineClose(SymbolEngine* engine);
// The search path and symbol options in effect, and the user name, for OnSymInit.
std::string SymbolEngineSearchPath(SymbolEngine* engine);
uint32_t SymbolEngineOptions(SymbolEngine* engine);
std::string SymbolEngineUserName();
// Loads every module's symbols and lists the modules.
std::vector<StackModule> SymbolEngineLoadModules(SymbolEngine* engine);
// Names an address; the failed look-ups go to errors under their engine function names.
void SymbolEngineLookup(SymbolEngine* engine, const StackFrame& frame, StackSymbol* symbol, StackErrorSink errors,
                        void* errorContext);

// The frames of a thread of the engine's process, innermost first. threadId 0 is the
// calling thread (its first frame is the caller of this function); context, when
// given, is where the walk starts. False when the thread's registers cannot be had.
bool CaptureThreadStack(SymbolEngine* engine, uint32_t threadId, const void* context, StackReadMemory readMemory,
                        void* readUser, std::vector<StackFrame>* frames, StackErrorSink errors, void* errorContext);

struct ThreadListing {
    uint32_t threadId;
    int32_t basePriority;
    int32_t deltaPriority;
};
// The threads of the current process; empty when they cannot be listed.
std::vector<ThreadListing> ProcessThreads();

// Folders for the symbol search path: the current directory, the executable's path.
std::string CurrentDirectory();
std::string ExecutablePath();

}  // namespace norb::detail
