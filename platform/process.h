// Processes of the operating system: ids, image paths, parents, termination,
// named single-instance markers, shell commands and the host executable.
#pragma once

#include <norb/types.h>

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/text_convert.h"

namespace norb::detail {

// Whether a named marker is held by some other party right now.
enum class MarkerState { Free, Held, Denied };
// Looks at the marker without keeping anything open.
MarkerState MarkerProbe(const wstring16& name);
// Takes the marker for the rest of the process's life; false when another party holds it
// (or it cannot be had).
bool MarkerHold(const wstring16& name);

// Image path of a process in the platform's narrow / wide text; false when it cannot be read.
bool ProcessImagePathA(uint32_t pid, std::string* path);
bool ProcessImagePathW(uint32_t pid, wstring16* path);
// Parent process id, -1 when the process cannot be queried.
int32_t ProcessParentId(int32_t pid);
// Ids of the processes that exist now (0 is never listed).
std::vector<uint32_t> ProcessIds();
// Ends the process at once; false when it cannot be ended.
bool ProcessTerminate(uint32_t pid);

// Receives one piece of a command's output: at most 4095 bytes, zero-terminated.
using ShellOutputSink = void (*)(void* context, const char* data, size_t length);
// Runs the command line through the system shell with standard output and error
// into one pipe, feeds the pipe to sink (null: read and dropped) until the child
// closes it, then waits for the child. False when the child could not be started.
bool RunShellCommandA(const char* command, ShellOutputSink sink, void* context, int32_t* exitCode);
bool RunShellCommandW(const wchar16* command, ShellOutputSink sink, void* context, int32_t* exitCode);

// Last-write time of the host executable in local time; false when it cannot be read.
bool ExecutableLastWriteTime(SYSTEMTIME* local);

// The version resource's "FileVersion" text of a file, found through the first
// translation. Returns false when the file has no version information with a
// translation; *hasValue tells whether the string exists.
bool FileVersionText(const wstring16& path, wstring16* value, bool* hasValue);

}  // namespace norb::detail
