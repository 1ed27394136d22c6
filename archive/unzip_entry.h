// One entry of an archive on its way to disk: what its central and local headers said,
// checked before anything is written, and the extraction that writes it. The extraction
// reads the archive by position alone, so any number of threads may extract entries of
// one archive at once, each with its own scratch.
#pragma once

#include <norb/archive.h>

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/contained_path.h"
#include "platform/file_system.h"

struct libdeflate_decompressor;

namespace norb::detail {

struct EntryPlan {
    enum class Action {
        kNothing,      // a folder entry extracted without paths: succeeds, makes nothing
        kFolder,       // makes the folders of parts
        kFile,         // writes the data into the file at parts
        kRefusedData,  // makes the file's folders, then fails: its local header or its
                       // data were refused
        kRefused,      // fails before anything is made
    };
    Action action = Action::kRefused;
    UZ_FileInfo info{};
    // The path below the output folder, one component each.
    std::vector<std::string> parts;
    uint64_t dataStart = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    // The entry's time, found on the planning thread: the system's local time rules are
    // one state that threads would share.
    bool timed = false;
    FILETIME time{};
    // The file replaces one of its name; otherwise it is placed only where the name is
    // free, checked and placed in one step.
    bool replace = true;
    // Why a refused entry is refused.
    const char* refusal = "unsafe name";
};

// The buffers and the inflate states one extracting thread reuses from entry to entry.
class EntryScratch {
public:
    EntryScratch();
    ~EntryScratch();
    EntryScratch(const EntryScratch&) = delete;
    EntryScratch& operator=(const EntryScratch&) = delete;

    static constexpr size_t kChunk = 1 << 18;
    std::unique_ptr<unsigned char[]> in{new unsigned char[kChunk]};
    std::unique_ptr<unsigned char[]> out{new unsigned char[kChunk]};
    // Null when zlib could not set up an inflate state.
    z_stream* Inflater();
    // libdeflate's, which inflates an entry in one piece; null where it is not built in.
    libdeflate_decompressor* WholeInflater() const { return mWhole; }

private:
    z_stream mStream{};
    bool mReady = false;
    libdeflate_decompressor* mWhole = nullptr;
};

// Does what the plan says below folder. A file takes its name only once its size and CRC
// have checked out, with the entry's time; until then what had its name stays. False with
// the reason in *failure (the system's text where the system failed).
bool ExtractEntry(const EntryPlan& plan, const ContainedBase& folder, FileHandle archive, EntryScratch& scratch,
                  std::string* failure);

}  // namespace norb::detail
