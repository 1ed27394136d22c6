// StackWalker: one line per frame of a thread's stack, named by the platform's
// symbol engine.
#include <norb/foundation.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/debug_channel.h"
#include "platform/stack_trace.h"
#include "platform/stdio_file.h"
#include "platform/thread.h"

namespace {

using norb::detail::SymbolEngine;

// Turns a thread's stack into text, one line per frame. The constructor opens a symbol engine
// through LoadModules, with a search path built from the caller's path, local folders, the
// environment and a symbol server. ShowCallstack then captures the frame addresses, looks each one
// up, fills a CallstackEntry and passes it to OnCallstackEntry, which formats a line for OnOutput.
// The On... methods are the points where a derived class can step in. Engine work in all walkers
// is serialized by the one WalkMutex.
constexpr size_t kMaxSearchPath = 4096;
constexpr const char* kSymbolServer = "https://msdl.microsoft.com/download/symbols";

const char* const kSymTypeNames[] = {"-nosymbols-", "COFF", "CV",  "PDB",    "-exported-",
                                     "-deferred-",  "SYM",  "DIA", "Virtual"};

// The type number is the index into the table: 3 gives "PDB", while 9 lies past the end and falls
// back to "-nosymbols-".
const char* SymTypeName(uint32_t type) {
    return type < sizeof kSymTypeNames / sizeof kSymTypeNames[0] ? kSymTypeNames[type] : kSymTypeNames[0];
}

// The engines are not safe for concurrent use, and another thread's frames are taken
// through one shared slot: one walk at a time in the process. Recursive, because an
// OnOutput override may log or walk again.
std::recursive_mutex& WalkMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The target must hold STACKWALK_MAX_NAMELEN characters; longer text is cut so that the final zero
// still fits.
void CopyText(char* out, const std::string& text) {
    const size_t n =
        text.size() < StackWalker::STACKWALK_MAX_NAMELEN - 1 ? text.size() : StackWalker::STACKWALK_MAX_NAMELEN - 1;
    memcpy(out, text.data(), n);
    out[n] = 0;
}

// An unset variable adds nothing, not even a separator. With SYSTEMROOT set to C:\Windows and the
// suffix \system32, the piece added is "C:\Windows\system32;".
void AppendVariable(std::string* path, const char* name, const char* suffix) {
    if (const char* value = getenv(name)) {
        *path += value;
        *path += suffix;
        *path += ";";
    }
}

// Entries are separated by ';' and run from the caller's own path, through the local folders and
// the environment, to the symbol server at the end.
std::string BuildSearchPath(const char* callerPath) {
    std::string path;
    if (callerPath) {
        path += callerPath;
        path += ";";
    }
    path += ".;";
    path += norb::detail::CurrentDirectory() + ";";
    std::string exe = norb::detail::ExecutablePath();
    // Drops the file name, so C:\app\tool.exe leaves C:\app; both kinds of slash and a drive colon
    // count as separators.
    const size_t cut = exe.find_last_of("\\/:");
    if (cut != std::string::npos) exe.resize(cut);
    path += exe + ";";
    AppendVariable(&path, "_NT_SYMBOL_PATH", "");
    AppendVariable(&path, "_NT_ALTERNATE_SYMBOL_PATH", "");
    AppendVariable(&path, "SYSTEMROOT", "");
    AppendVariable(&path, "SYSTEMROOT", "\\system32");
    // The form is SRV*cache folder*server: downloaded symbols are kept in the websymbols folder of
    // the system drive.
    if (const char* drive = getenv("SYSTEMDRIVE")) {
        path += std::string("SRV*") + drive + "\\websymbols*" + kSymbolServer + ";";
    } else {
        path += std::string("SRV*c:\\websymbols*") + kSymbolServer + ";";
    }
    // The cut takes from the end, so the caller's path outlasts the server entry.
    if (path.size() > kMaxSearchPath) path.resize(kMaxSearchPath);
    return path;
}

// Plain function handed to the engine calls; the context must be the StackWalker that
// ShowCallstack passes as this.
void ReportError(void* context, const char* function, uint32_t error, uint64_t address) {
    static_cast<StackWalker*>(context)->OnDbgHelpErr(function, error, address);
}

}  // namespace

StackWalker::StackWalker() : StackWalker(OptionsAll, nullptr, nullptr, norb::detail::CurrentProcessId(), nullptr) {}

StackWalker::StackWalker(const wchar16* outputFile, uint32_t dwProcessId, void* hProcess)
    : StackWalker(OptionsAll, nullptr, outputFile, dwProcessId, hProcess) {}

StackWalker::StackWalker(int32_t options, const char* szSymPath, const wchar16* outputFile, uint32_t dwProcessId,
                         void* hProcess)
    : mpEngine(nullptr),
      mhProcess(hProcess),
      mdwProcessId(dwProcessId),
      mModulesLoaded(0),
      mszSymPath(nullptr),
      mpOutputFile(nullptr),
      mOptions(options) {
    // The walker keeps its own copy, freed in the destructor. Giving a path also switches on
    // SymBuildPath, because LoadModules ignores the path without that option.
    if (szSymPath) {
        mszSymPath = strdup(szSymPath);
        mOptions |= SymBuildPath;
    }
    if (outputFile) mpOutputFile = norb::detail::OpenStdioFile(outputFile, "wb");
    // Inside the constructor, the On... calls made by LoadModules reach this class's own versions,
    // since a derived class is not built yet.
    LoadModules();
}

StackWalker::~StackWalker() {
    if (mpOutputFile) fclose(mpOutputFile);
    free(mszSymPath);
    // Waits for a walk in progress in any walker before the engine is closed.
    std::lock_guard<std::recursive_mutex> lock(WalkMutex());
    norb::detail::SymbolEngineClose(static_cast<SymbolEngine*>(mpEngine));
}

void StackWalker::OnSymInit(const char*, uint32_t, const char*) {}

void StackWalker::OnLoadModule(const char*, const char*, uint64_t, uint32_t, uint32_t, const char*, const char*,
                               uint64_t) {}

void StackWalker::OnDbgHelpErr(const char*, uint32_t, uint64_t) {}

void StackWalker::OnOutput(const char* szText) {
    const size_t length = strlen(szText);
    norb::detail::DebuggerWrite(szText, length, false);
    if (mpOutputFile) {
        fwrite(szText, 1, length, mpOutputFile);
        fflush(mpOutputFile);
    }
}

// Prints nothing for the closing entry or a zero address. The name is the first one that is not
// empty, from the fullest undecorated form down to the raw symbol. With a source line the text
// reads like "main.cpp (42): Run"; without one it shows the address and module instead.
void StackWalker::OnCallstackEntry(CallstackEntryType eType, CallstackEntry& entry) {
    if (eType == lastEntry || entry.offset == 0) return;
    const char* name = entry.undFullName[0] ? entry.undFullName
                       : entry.undName[0]   ? entry.undName
                       : entry.name[0]      ? entry.name
                                            : "(function-name not available)";
    // Room for every field in full; the line is then cut to 1023 characters.
    char line[4 * STACKWALK_MAX_NAMELEN];
    if (entry.lineFileName[0]) {
        snprintf(line, sizeof line, "%s (%d): %s\r\n", entry.lineFileName, static_cast<int>(entry.lineNumber), name);
    } else {
        snprintf(
            line, sizeof line, "%p (%s): %s: %s\r\n", reinterpret_cast<void*>(static_cast<uintptr_t>(entry.offset)),
            entry.moduleName[0] ? entry.moduleName : "(module-name not available)", "(filename not available)", name);
    }
    line[STACKWALK_MAX_NAMELEN - 1] = 0;
    OnOutput(line);
}

// The flag is set only on success, so after a failed attempt in the constructor ShowCallstack
// tries again.
int32_t StackWalker::LoadModules() {
    if (mModulesLoaded) return 1;
    std::lock_guard<std::recursive_mutex> lock(WalkMutex());
    const std::string searchPath = (mOptions & SymBuildPath) ? BuildSearchPath(mszSymPath) : std::string();
    auto* engine = norb::detail::SymbolEngineOpen(mdwProcessId, mhProcess, searchPath);
    if (!engine) {
        OnDbgHelpErr("Error while initializing dbghelp.dll", 0, 0);
        return 0;
    }
    mpEngine = engine;
    OnSymInit(norb::detail::SymbolEngineSearchPath(engine).c_str(), norb::detail::SymbolEngineOptions(engine),
              norb::detail::SymbolEngineUserName().c_str());
    for (const norb::detail::StackModule& m : norb::detail::SymbolEngineLoadModules(engine)) {
        OnLoadModule(m.imageName.c_str(), m.moduleName.c_str(), m.base, static_cast<uint32_t>(m.size), 0,
                     SymTypeName(m.symType), m.symbolFile.c_str(), 0);
    }
    mModulesLoaded = 1;
    return 1;
}

// A thread id of 0 means the calling thread. The result is 0 if the modules cannot be loaded or
// the stack cannot be captured; in the second case the heading has already been written, but no
// closing entry or end line follows.
int32_t StackWalker::ShowCallstack(uint32_t threadId, const NORB_THREAD_CONTEXT* context,
                                   PReadProcessMemoryRoutine readMemoryFunction, void* pUserData) {
    if (!mModulesLoaded && !LoadModules()) return 0;
    std::lock_guard<std::recursive_mutex> lock(WalkMutex());
    const uint32_t shownId = threadId ? threadId : norb::detail::CurrentThreadId();
    char line[128];
    snprintf(line, sizeof line, "ShowCallstack: thread id=%d\r\n", static_cast<int>(shownId));
    OnOutput(line);

    auto* engine = static_cast<SymbolEngine*>(mpEngine);
    std::vector<norb::detail::StackFrame> frames;
    // The calling thread's own id is turned into 0, so naming oneself takes the same path as
    // passing no id.
    if (!norb::detail::CaptureThreadStack(engine, threadId == norb::detail::CurrentThreadId() ? 0 : threadId, context,
                                          readMemoryFunction, pUserData, &frames, &ReportError, this)) {
        return 0;
    }
    // About 7 KiB: kept off the stack of whatever thread asks for a dump.
    auto entry = std::make_unique<CallstackEntry>();
    norb::detail::StackSymbol symbol;
    for (size_t i = 0; i < frames.size(); ++i) {
        // The entry is reused, and the copies below fill only what the lookup found; without
        // clearing, a frame could show the names of the one before it.
        memset(entry.get(), 0, sizeof *entry);
        entry->offset = frames[i].address;
        entry->symTypeString = SymTypeName(0);
        if (frames[i].address != 0) {
            norb::detail::SymbolEngineLookup(engine, frames[i], &symbol, &ReportError, this);
            if (symbol.haveSymbol) {
                CopyText(entry->name, symbol.name);
                CopyText(entry->undName, symbol.undName);
                CopyText(entry->undFullName, symbol.undFullName);
                entry->offsetFromSymbol = symbol.symbolDisplacement;
            }
            if (symbol.haveLine) {
                CopyText(entry->lineFileName, symbol.file);
                entry->lineNumber = symbol.line;
                entry->offsetFromLine = symbol.lineDisplacement;
            }
            if (symbol.haveModule) {
                entry->symType = symbol.module.symType;
                entry->symTypeString = SymTypeName(symbol.module.symType);
                CopyText(entry->moduleName, symbol.module.moduleName);
                CopyText(entry->loadedImageName, symbol.module.imageName);
                entry->baseOfImage = symbol.module.base;
            }
        }
        // Three frames arrive as firstEntry, nextEntry, nextEntry, followed by the lastEntry call
        // below. An empty stack gives lastEntry alone.
        OnCallstackEntry(i == 0 ? firstEntry : nextEntry, *entry);
    }
    memset(entry.get(), 0, sizeof *entry);
    entry->symTypeString = SymTypeName(0);
    OnCallstackEntry(lastEntry, *entry);

    snprintf(line, sizeof line, "ShowCallstack End: thread id=%d\r\n\r\n", static_cast<int>(shownId));
    OnOutput(line);
    return 1;
}
