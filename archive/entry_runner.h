// Whole-archive extraction on several threads. The caller plans the entries in directory
// order and hands each over; workers extract them side by side, each preferring an entry
// in a folder that no other worker is writing to, since the system locks a folder while a
// file is made or renamed in it. Two entries whose paths meet (one file replacing
// another, a file where another entry needs a folder) run one after the other in
// directory order, so the tree ends as the one-thread run leaves it. Memory stays
// bounded: at most a fixed number of planned entries wait, and each worker has one
// output file open at a time.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archive/unzip_entry.h"

namespace norb::detail {

class EntryRunner {
public:
    // threads 1 extracts on the calling thread, in Add; at most kMaxThreads work.
    // Without keepGoing a failed entry ends the run: every entry before it is still
    // extracted, none after it starts from then on. done (may be null) hears of every
    // entry in directory order, one call at a time, from any of the threads.
    EntryRunner(int32_t threads, const char* folder, FileHandle archive, bool keepGoing, UZ_EntryResult done,
                void* context);
    // Waits for the entries handed over.
    ~EntryRunner();
    EntryRunner(const EntryRunner&) = delete;
    EntryRunner& operator=(const EntryRunner&) = delete;

    // Hands over the next entry; false once the run has ended at a failure.
    bool Add(EntryPlan plan);
    // Waits for every entry handed over; true when each was extracted.
    bool Finish();

private:
    // The planned entries waiting or being extracted, by index modulo their count.
    struct Slot {
        EntryPlan plan;
        int64_t index = -1;
        int64_t after = -1;  // an earlier entry that must be complete first, or -1
        size_t folder = 0;   // the folder it writes in, as a hash; 0 for none
        bool taken = false;
        bool complete = false;
        bool extracted = false;
        std::string failure;  // why it was not extracted
    };
    // A slot is free again only once every entry before it is complete, so one entry that
    // takes long (a large file) holds the planning back this many entries later: wide,
    // with slots made as entries come (about 0.7 KiB each).
    static constexpr int64_t kSlots = 16384;
    // The planning thread hands entries over in batches of this many: one lock and one
    // wake-up for them all, as a wake-up per entry had the planning wait on the lock.
    static constexpr size_t kBatch = 32;
    // Past this many remembered paths, those of complete entries are dropped.
    static constexpr size_t kRememberedPaths = 4 * kSlots;
    static constexpr int64_t kNone = INT64_MAX;
    // However many threads are asked for.
    static constexpr int32_t kMaxThreads = 64;

    // Hands the planned entries over; false once the run has ended at a failure.
    bool Publish();
    void Work();
    // Called with the lock held. The entry a worker takes next, or -1.
    int64_t Pick();
    bool IsComplete(int64_t index) const;
    // No entry is left to take and none will come.
    bool Drained() const;
    void Complete(int64_t index, bool extracted, std::string failure);
    Slot& SlotOf(int64_t index) { return mSlots[static_cast<size_t>(index % kSlots)]; }
    const Slot& SlotOf(int64_t index) const { return mSlots[static_cast<size_t>(index % kSlots)]; }

    // The planning thread's own: the latest earlier entry whose path meets this one's, and
    // the folder this one writes in; records this one's paths.
    int64_t LastMeeting(const EntryPlan& plan, int64_t index, size_t* folder);

    const ContainedBase mFolder;
    const FileHandle mArchive;
    const bool mKeepGoing;
    const UZ_EntryResult mDone;
    void* const mContext;

    std::mutex mMutex;
    std::condition_variable mWork;     // an entry may be there to take, or the run ends
    std::condition_variable mRoom;     // an entry is complete
    std::deque<Slot> mSlots;           // grows to kSlots; a slot stays where it is while it is used
    std::vector<size_t> mBusyFolders;  // of the entries being extracted
    int64_t mAdded = 0;                // entries handed over
    int64_t mUntaken = 0;              // every entry below this one is taken
    int64_t mCompleted = 0;            // every entry below this one is complete
    int64_t mFailedAt = kNone;         // without keepGoing, the first entry that failed
    bool mHeldBack = false;            // an entry waits for an earlier one to be complete
    bool mAllExtracted = true;
    bool mClosing = false;  // no more entries come
    std::vector<std::thread> mWorkers;
    // Only the one-thread run uses this; workers have their own.
    std::unique_ptr<EntryScratch> mInlineScratch;

    // The planning thread's own: the entries planned and not yet handed over.
    std::vector<Slot> mBatch;
    int64_t mPlanned = 0;
    // Which entry last used a path as a file, and as a folder; the keys are the
    // components joined by "/".
    std::unordered_map<std::string, int64_t> mLastFile;
    std::unordered_map<std::string, int64_t> mLastFolder;
};

}  // namespace norb::detail
