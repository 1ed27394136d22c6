// Files and folders reached below a folder that is held open, so that no symbolic link,
// ".." or rename made at any time leads out of it: on Linux through the folder's
// descriptor (openat2 with RESOLVE_BENEATH where the kernel has it, else folder by
// folder without following links); on Windows relative to the folder's handle, each
// opened object's final path checked against the folder's, and deletes and renames made
// through the handle that was checked. A folder made without a path holds nothing: paths are then taken as
// they are, from the current folder, links followed, as the calls by path take them.
#pragma once

#include <stdio.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/types.h>
#endif

#include "platform/file_system.h"
#include "platform/text_convert.h"

namespace norb::detail {

class ConfinedFolder {
public:
    // Holds nothing: every path as it is.
    ConfinedFolder() = default;
    // Holds folder open; Holds() is false when it cannot be opened, and every call then fails.
    explicit ConfinedFolder(const wchar16* folder);
    ~ConfinedFolder();
    ConfinedFolder(ConfinedFolder&& other) noexcept;
    ConfinedFolder& operator=(ConfinedFolder&& other) noexcept;
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    bool Holds() const;
    // A folder was asked for and could not be opened: every call fails.
    bool Failed() const;

    // Each call takes a path below the held folder (names joined by the platform's
    // separator; empty for the folder itself, where that makes sense), or any path when
    // none is held.

    // The folder at relative, held open in its turn: what it reaches stays below it.
    ConfinedFolder Folder(const wstring16& relative) const;
    // As FsDeleteFile, FsCreateFolder and FsRemoveFolder: a link is removed, never what
    // it leads to.
    bool Delete(const wstring16& relative) const;
    bool CreateFolder(const wstring16& relative) const;
    bool RemoveFolder(const wstring16& relative) const;
    // As FsMoveNoReplace, or with replaceFile as FsMoveReplacingFile; both ends below
    // the held folder.
    bool Move(const wstring16& from, const wstring16& to, bool replaceFile) const;
    // True when both hold the same folder, whatever the names it was reached by.
    bool HoldsSameAs(const ConfinedFolder& other) const;
    // The entries of the held folder as FsFolderOpen gives them (FsFolderNext and
    // FsFolderClose take the handle); null when they cannot be read.
    FolderHandle List() const;

#if !defined(_WIN32)
    // openat at relative with flags: a descriptor, or -1 with errno set.
    int Open(const wstring16& relative, int flags, mode_t mode = 0) const;
    // Tests: reach every path folder by folder, as on kernels without openat2.
    static void WalkOnly(bool on);

private:
    int mFolder = AT_FDCWD;  // -1 when the folder did not open
#else
    // NtCreateFile of relative below the held folder's handle with these access, sharing,
    // disposition (FILE_OPEN, FILE_CREATE, FILE_OPEN_IF) and options, the object's final
    // path checked to lie below the held folder's: its handle, or null with the last
    // error set. Null when nothing is held.
    void* Open(const wstring16& relative, unsigned long access, unsigned long share, unsigned long disposition,
               unsigned long options) const;

private:
    bool IsBelow(void* handle) const;

    void* mHandle = nullptr;  // the held folder's handle, null when nothing is held
    bool mFailed = false;     // a folder was asked for and could not be opened
#endif
};

}  // namespace norb::detail
