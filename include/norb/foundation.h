// Runtime foundation: debug log, locks and events, worker threads, clock.
#pragma once

#include <norb/thread_safety.h>
#include <norb/types.h>

#include <stdio.h>

#include <atomic>

// ---------------------------------------------------------------- debug log

// Receives every finished log line: user data, level, line, length in bytes. Called on
// the thread that wrote the line, with the log's process-wide lock held (it is recursive:
// the callback may log and add or remove callbacks). Once DbgOutputSetAsync started the
// writer thread, called on that thread instead, one line at a time, without the log's
// lock.
typedef void (*DbgOutputCallback)(void* pUserData, int32_t level, const char* line, int32_t length);

extern "C" {
// Writes one line at level 0..4 (" DIWE"); the message carries its own line end.
NORB_API void DbgOutputA(int32_t level, const char* format, ...);
// As DbgOutputA with a UTF-16 format; the line is delivered as narrow text.
NORB_API void DbgOutputW(int32_t level, const wchar16* format, ...);
// Turns the tag on or off and sets its text (first 127 characters; null empties it).
NORB_API void DbgOutputSetTag(int32_t enable, const char* tag);
// 0: "hh:mm:ss.mmm ", 1: "yyyy/mm/dd hh:mm:ss.mmm ", other: no time.
NORB_API void DbgOutputSetTimeType(int32_t type);
// Non-zero adds "(pid:%5d, lwp:%5d) " to every line.
NORB_API void DbgOutputSetIncludePIDTID(int32_t enable);
// 0: debugger channel, 1: standard output, other: no direct output.
NORB_API void DbgOutputSetDisplayType(int32_t type);
// Registers a callback, or updates the user data of one already registered.
NORB_API void DbgOutputAddCallback(DbgOutputCallback callback, void* pUserData);
// Removes a registered callback; unknown callbacks are ignored.
NORB_API void DbgOutputDelCallback(DbgOutputCallback callback);
// Removes every callback.
NORB_API void DbgOutputDelAllCallback(void);
// With the writer thread running, DbgOutputDelCallback and DbgOutputDelAllCallback first
// deliver the lines logged before them and return once the callbacks removed no longer
// run (at once when called from a callback).

// Lines below level are neither formatted nor delivered. The default lets every level
// through; NORB_LOG_LEVEL=0..4 in the environment sets it as the library loads.
NORB_API void DbgOutputSetMinLevel(int32_t level);
// Appends every line to the file path as well (created when missing), from the
// delivering thread. Once a line would take the file past maxBytes (0: no limit), path
// becomes path.1, path.1 becomes path.2 and so on: fileCount files are kept, path
// included (1: the file starts afresh). A line is written whole or not at all. A null
// path closes the file. 1 when the file is open, 0 (logged at level 3, and no file)
// when it cannot be opened. NORB_LOG_FILE=path opens one of 10 MiB, five files, as the
// library loads.
NORB_API int32_t DbgOutputSetFileA(const char* path, uint64_t maxBytes, int32_t fileCount);
// As DbgOutputSetFileA with a UTF-16 path.
NORB_API int32_t DbgOutputSetFileW(const wchar16* path, uint64_t maxBytes, int32_t fileCount);
// Lines the file did not take (a full disk, say) and rotations that failed.
NORB_API uint64_t DbgOutputGetFileFailureCount(void);
// queueBytes non-zero: a writer thread of the log delivers every line (direct output,
// file, callbacks), and logging threads only queue them, up to queueBytes of lines
// waiting (a line costs its length and a record of about 48 bytes). A line that finds no
// room is dropped and counted; the next one that fits is preceded by a level-3 line
// "debug log dropped %llu lines, the queue was full\r\n". Called again, it changes the
// room. 0: the writer delivers what waits and ends, lines are delivered on the logging
// thread again (the default). 1 on success; 0 when the thread cannot be made or when
// called from a callback. Lines accepted are delivered before the process ends (atexit),
// and when the library is unloaded. On Windows a library unloaded with FreeLibrary must
// stop the writer first, and at exit the lines left reach the file alone, as Windows
// ends the writer first.
NORB_API int32_t DbgOutputSetAsync(uint32_t queueBytes);
// Lines dropped for want of room, since the process started.
NORB_API uint64_t DbgOutputGetDroppedCount(void);
// Returns once every line logged before the call has been delivered (at once from a
// callback, or with no writer thread).
NORB_API void DbgOutputFlush(void);
}

// ---------------------------------------------------------------- locks and events

// Recursive mutual-exclusion lock.
class NORB_CAPABILITY("mutex") NORB_API CBaseLock {
public:
    CBaseLock();
    virtual ~CBaseLock();
    CBaseLock(const CBaseLock&) = delete;
    CBaseLock& operator=(const CBaseLock&) = delete;

    // Blocks until the lock is held by this thread.
    void Lock() NORB_ACQUIRE();
    // Non-zero when the lock was taken (also when this thread already holds it), 0 at once otherwise.
    int32_t TryLock() NORB_TRY_ACQUIRE(1);
    // Releases one level of the lock.
    void Unlock() NORB_RELEASE();
    // The platform lock record.
    NORB_CRITICAL_SECTION* GetCS();

private:
    NORB_CRITICAL_SECTION mCS;
};

// Holds a CBaseLock (or nothing, for null) for its lifetime.
class NORB_SCOPED_CAPABILITY NORB_API CAutoBaseLock {
public:
    // Takes pLock (when not null) until the destructor releases it.
    explicit CAutoBaseLock(CBaseLock* pLock) NORB_ACQUIRE(pLock);
    virtual ~CAutoBaseLock() NORB_RELEASE();
    CAutoBaseLock(const CAutoBaseLock&) = delete;
    CAutoBaseLock& operator=(const CAutoBaseLock&) = delete;

private:
    CBaseLock* mpLock;
};

class CBaseEvent;
namespace norb::detail {
struct EventAccess;
}
extern "C" {
// Waits for one (bWaitAll 0) or all of up to 64 events: index / 0, 258 on time-out, 0xFFFFFFFF on failure.
NORB_API uint32_t WaitMultiEvent(uint32_t count, CBaseEvent** ppEvents, int32_t bWaitAll, uint32_t timeoutMs);
}

// Auto-reset (default) or manual-reset event with timed waits.
class NORB_API CBaseEvent {
public:
    // A non-signalled event, manual-reset when bManualReset is non-zero; pLock guards it (null: an own lock).
    explicit CBaseEvent(CBaseLock* pLock = nullptr, int32_t bManualReset = 0);
    virtual ~CBaseEvent();
    CBaseEvent(const CBaseEvent&) = delete;
    CBaseEvent& operator=(const CBaseEvent&) = delete;

    // Signals the event.
    void Set();
    // Makes the event non-signalled.
    void Reset();
    // Waits without limit; returns 1.
    int32_t Wait();
    // Waits up to ms milliseconds (all ones: no limit); 1 when signalled, 0 on time-out.
    int32_t Wait(uint64_t ms);
    // Waits up to us/1000 milliseconds (all ones: no limit); 1 when signalled, 0 on time-out.
    int32_t WaitUS(uint64_t us);
    // 1 while a thread waits on this event.
    int32_t IsWaiting();

private:
    // WaitMultiEvent's way in (a friend function would drop its dllimport on Windows).
    friend struct norb::detail::EventAccess;
    void SetWaiting(int32_t waiting);

    std::atomic<int32_t> mWaiting;
    void* mhEvent;
    CBaseLock* mpLock;
    int32_t mLockSupplied;
};

// ---------------------------------------------------------------- worker threads

// Work done by a CBaseThread: ThreadLoop is called until it returns 0 or the thread is stopped.
// Called on the CBaseThread's own thread, with no lock of norb's held.
class NORB_API IThreadFuncInterface {
public:
    virtual ~IThreadFuncInterface() {}
    // One round of work with the thread's parameter; non-zero asks for another call, 0 ends the thread.
    virtual int32_t ThreadLoop(uint64_t param) = 0;
};

// One named worker thread calling IThreadFuncInterface::ThreadLoop, with a pause gate between calls.
class NORB_API CBaseThread {
public:
    CBaseThread();
    // Stops the thread and waits for it, as StopThread does.
    virtual ~CBaseThread();
    CBaseThread(const CBaseThread&) = delete;
    CBaseThread& operator=(const CBaseThread&) = delete;

    // Starts the thread (or keeps the running one); 1 when a thread runs afterwards, 0 on failure.
    int32_t StartThread(const char* name, IThreadFuncInterface* pInterface, uint64_t param, int32_t priority = 0,
                        int32_t stackSize = 0, int32_t bAutoDetach = 0);
    // Asks the loop to end at the next call boundary and waits until the thread has ended.
    void StopThread();
    // Ends the thread without waiting for ThreadLoop to return.
    void StopThreadImmediate();
    // Holds the loop at the next call boundary.
    void PauseThread();
    // Lets a paused loop go on.
    void ResumeThread();
    // 1 when no loop is running.
    int32_t IsThreadExit();
    // 1 once a stop was asked for.
    int32_t IsThreadNeedExit();
    // The platform thread handle, null when there is none.
    void* GetThreadHandle();
    // The stored name (at most 127 characters).
    const char* GetThreadName();

    // Body of the worker thread.
    void WrapThreadFunc();

private:
    void JoinAndReleaseHandle();

    CBaseLock mStartStopLock;
    std::atomic<int32_t> mNeedExit;
    IThreadFuncInterface* mpInterface;
    uint64_t mParam;
    CBaseEvent mRunEvent;
    std::atomic<int32_t> mExit;
    int32_t mAutoDetach;
    std::atomic<void*> mhThread;
    std::atomic<uint32_t> mThreadId;
    char mName[128];
};

// ---------------------------------------------------------------- clock and delays

extern "C" {
// Milliseconds since system start, wrapping after 2^32 ms.
NORB_API uint32_t MS_GetTime(void);
// Blocks for ms milliseconds; 0xFFFFFFFF blocks without limit.
NORB_API void HQ_Sleep(uint32_t ms);
// Spins until at least us microseconds have passed; returns the microseconds elapsed.
NORB_API int64_t MS_BusyDelay(uint32_t us);
}

// ---------------------------------------------------------------- stack dumps

// Reads memory of the walked process: process handle, address, buffer, size, bytes read,
// user data; non-zero on success.
typedef int32_t (*PReadProcessMemoryRoutine)(void* hProcess, uint64_t qwBaseAddress, void* lpBuffer, uint32_t nSize,
                                             uint32_t* lpNumberOfBytesRead, void* pUserData);

// Walks the stack of one thread of a process and writes one line per frame.
class NORB_API StackWalker {
public:
    // Option bits: 63 is everything; 0x10 builds a symbol search path.
    enum { OptionsAll = 0x3F, SymBuildPath = 0x10 };
    // Where the frame handed to OnCallstackEntry stands: firstEntry for the innermost
    // frame, nextEntry for each one after it, lastEntry for one more call after the last
    // frame, with an empty entry.
    enum CallstackEntryType { firstEntry = 0, nextEntry = 1, lastEntry = 2 };
    // Room of each text field of CallstackEntry, its terminating zero included.
    enum { STACKWALK_MAX_NAMELEN = 1024 };

    // What is known about one frame.
    struct CallstackEntry {
        uint64_t offset;                              // instruction address
        char name[STACKWALK_MAX_NAMELEN];             // the symbol's raw name, empty when unknown
        char undName[STACKWALK_MAX_NAMELEN];          // name only
        char undFullName[STACKWALK_MAX_NAMELEN];      // with its parameters
        uint64_t offsetFromSymbol;                    // bytes from the symbol's start to offset
        uint32_t offsetFromLine;                      // bytes from the source line's first instruction
        uint32_t lineNumber;                          // source line, 0 when unknown
        char lineFileName[STACKWALK_MAX_NAMELEN];     // source file, empty when unknown
        uint32_t symType;                             // the module's kind of symbols, as a number
        const char* symTypeString;                    // its name: "-nosymbols-", "COFF", "CV", "PDB", ...
        char moduleName[STACKWALK_MAX_NAMELEN];       // the module's name, empty when unknown
        uint64_t baseOfImage;                         // the module's load address
        char loadedImageName[STACKWALK_MAX_NAMELEN];  // the module's file path
    };

    // The current process, no symbol path, no output file.
    StackWalker();
    // outputFile (may be null) is created or truncated; a null process handle is the current process.
    StackWalker(const wchar16* outputFile, uint32_t dwProcessId, void* hProcess);
    // As above with options; a non-null symbol path is copied and turns SymBuildPath on.
    StackWalker(int32_t options, const char* szSymPath, const wchar16* outputFile, uint32_t dwProcessId,
                void* hProcess);
    virtual ~StackWalker();
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    // The symbol engine is loaded: its search path, its option bits and the user name.
    // Does nothing unless overridden. The constructors load the engine before an override
    // is in place: overrides of OnSymInit and OnLoadModule see only a load that a later
    // LoadModules makes after a failed one.
    virtual void OnSymInit(const char* szSearchPath, uint32_t symOptions, const char* szUserName);
    // One module whose symbols were loaded, after OnSymInit: image path, module name,
    // base address, size in bytes, result (0), symbol type name ("PDB", ...), symbol
    // file, file version (0). Does nothing unless overridden.
    virtual void OnLoadModule(const char* img, const char* mod, uint64_t baseAddr, uint32_t size, uint32_t result,
                              const char* symType, const char* pdbName, uint64_t fileVersion);
    // One frame of ShowCallstack's walk, innermost first, then lastEntry. The default
    // passes one line to OnOutput: "file (line): name" when the source is known, else
    // "address (module): (filename not available): name"; nothing for lastEntry or an
    // address of 0.
    virtual void OnCallstackEntry(CallstackEntryType eType, CallstackEntry& entry);
    // A step of the symbol engine failed: the step's name, the system error code and the
    // address concerned (0 when none). Does nothing unless overridden.
    virtual void OnDbgHelpErr(const char* szFuncName, uint32_t gle, uint64_t addr);
    // Every line of a walk, with its line end. The default writes it to the debugger
    // channel and, when an output file is open, appends it there at once.
    virtual void OnOutput(const char* szText);

    // Loads the symbol engine and every module's symbols: 1 on success (at once once loaded), 0 on failure.
    int32_t LoadModules();
    // Writes the stack of a thread of the process (0: the calling thread): 1 when walked,
    // 0 when the symbols are not loaded or the thread's registers cannot be had.
    int32_t ShowCallstack(uint32_t threadId = 0, const NORB_THREAD_CONTEXT* context = nullptr,
                          PReadProcessMemoryRoutine readMemoryFunction = nullptr, void* pUserData = nullptr);

private:
    void* mpEngine;  // the platform's symbol engine
    void* mhProcess;
    uint32_t mdwProcessId;
    int32_t mModulesLoaded;
    char* mszSymPath;
    FILE* mpOutputFile;
    int32_t mOptions;
};

extern "C" {
// Writes the calling thread's stack to the debugger channel.
NORB_API void DumpThreadStack(void);
// Writes every thread's stack to the debugger channel and, when path is not null, to that file.
NORB_API void DumpAllThreadsStack(const wchar16* path);
// Processor times of a thread in milliseconds: 1 on success, 0 (both 0) on failure.
// The handle is a CBaseThread's GetThreadHandle(), or (void*)-2 for the calling thread.
NORB_API int32_t GetThreadRunTimeInfoIn_Win32(void* hThread, uint64_t* kernelTime, uint64_t* userTime);

// Installs a handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that writes the
// crashing thread's stack, in the frame-line format of StackWalker, to a file descriptor
// (the caller keeps it open) or to a file created at the crash, and then lets the
// signal's default action end the process. 1 on success, 0 for a negative fd or when
// the handler cannot be installed. A later call replaces where the stack goes.
NORB_API int32_t InstallCrashHandlerFD(int32_t fd);
// As InstallCrashHandlerFD, into the file path, created (or emptied) when a crash
// happens; 0 for a null or empty path, or one of 4096 bytes or more.
NORB_API int32_t InstallCrashHandlerA(const char* path);
// As InstallCrashHandlerA with a UTF-16 path.
NORB_API int32_t InstallCrashHandlerW(const wchar16* path);
}
