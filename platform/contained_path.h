// Creating folders and files below a base folder without ever leaving it: every folder
// between the base and the new entry must be a real folder, never a link, and the new
// file itself is never reached through a link. Extraction of archives made by others
// depends on this, since a link planted under the target folder must not redirect a
// write to somewhere else.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/secure_random.h"

namespace norb::detail {

// The longest path the system opens by name.
#if defined(_WIN32)
constexpr size_t kLongestOpenPath = 259;
#else
constexpr size_t kLongestOpenPath = 4095;
#endif

// The base folder, opened once for the many entries made below it; on POSIX every walk
// then starts at the folder that was there when it was opened, whatever its path leads to
// later. The path itself may hold links: the rules hold below it.
class ContainedBase {
public:
    explicit ContainedBase(const char* path);
    ~ContainedBase();
    ContainedBase(const ContainedBase&) = delete;
    ContainedBase& operator=(const ContainedBase&) = delete;

    // A path of name inside the folder that stays short however long the folder's own
    // path grows: on POSIX through the folder's descriptor (/proc/self/fd), so a walk can
    // go on below kLongestOpenPath; on Windows the two joined.
    std::string Reach(const std::string& name) const;

#if defined(_WIN32)
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
#else
    // -1 when the folder could not be opened.
    int Descriptor() const { return mFolder; }

private:
    int mFolder = -1;
#endif
};

// A hidden name for a file on its way to another name, which no other writer picks: 48
// random bits; empty when the system gives no random bytes.
inline std::string TemporaryName() {
    unsigned char bytes[6];
    if (!SecureRandomBytes(bytes, sizeof bytes)) return std::string();
    std::string name = ".norb-";
    for (unsigned char b : bytes) {
        name.push_back("0123456789abcdef"[b >> 4]);
        name.push_back("0123456789abcdef"[b & 15]);
    }
    return name + ".part";
}

// Creates base/parts[0]/parts[1]/... folder by folder where missing. False when a part
// exists as something other than a real folder, or when a folder cannot be made.
bool FsCreateFoldersBelow(const ContainedBase& base, const std::vector<std::string>& parts);

// A new file at base/parts[0]/.../parts[n-1]. It is written under a temporary name of its
// own in its folder (on Linux under none, where the file system makes unnamed files) and
// takes its name only when Place is called, replacing whatever has that name then, or
// (without replace) only when nothing has it, in the same step. An existing file, hard
// link or symbolic link of that name is replaced, never written through, and until then
// it stays as it was.
class FileBelow {
public:
    FileBelow() = default;
    // Removes the temporary file unless it was placed.
    ~FileBelow();
    FileBelow(const FileBelow&) = delete;
    FileBelow& operator=(const FileBelow&) = delete;

    // Creates the folders parts[0 .. n-2] as FsCreateFoldersBelow does and the temporary
    // file in the last of them, open for writing (on POSIX for reading too, as a view
    // of FsMapForWrite needs). False on failure.
    bool Create(const ContainedBase& base, const std::vector<std::string>& parts);
    FileHandle File() const { return mFile; }
    // Closes the file and renames it to its name; without replace the name must be free.
    // False when the close (a write that failed late) or the rename failed, the system's
    // reason then for FsLastErrorText; the temporary file is then removed.
    bool Place(bool replace = true);

private:
    void Discard();

    FileHandle mFile = kInvalidFile;
#if defined(_WIN32)
    std::string mFolder;  // the folder's path
#else
    // Runs make(name) with fresh temporary names until one is not taken (make fails with
    // EEXIST); the name is kept as the temporary one.
    template <typename Make>
    bool MakeUnderTemporaryName(Make make);
    bool PlaceUnnamed(bool replace);

    int mFolder = -1;       // a descriptor of the folder, reached without links
    bool mUnnamed = false;  // made with O_TMPFILE: no name until Place
#endif
    std::string mTemporary;  // the temporary file's name in the folder
    std::string mName;
};

}  // namespace norb::detail
