#include "archive/entry_runner.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "base/path_rules.h"

namespace norb::detail {

namespace {

// The path key of components: where names differ only in letter case, systems that
// fold case see one path.
void AppendKey(std::string* key, const std::string& part) {
    if (!key->empty()) key->push_back('/');
    for (char c : part) {
        key->push_back(kDrivePaths && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
}

// How far past the first untaken entry a worker looks for one it may take.
constexpr int64_t kLookAhead = 256;

}  // namespace

EntryRunner::EntryRunner(int32_t threads, const char* folder, FileHandle archive, bool keepGoing, UZ_EntryResult done,
                         void* context)
    : mFolder(folder), mArchive(archive), mKeepGoing(keepGoing), mDone(done), mContext(context) {
    if (threads > 1) {
        // A system that gives fewer threads than asked gets the run on those it gives.
        try {
            for (int32_t i = 0; i < std::min(threads, kMaxThreads); ++i) mWorkers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
        }
    }
    if (mWorkers.empty()) mInlineScratch = std::make_unique<EntryScratch>();
}

EntryRunner::~EntryRunner() { Finish(); }

bool EntryRunner::Add(EntryPlan plan) {
    using Action = EntryPlan::Action;
    // Without keepGoing nothing after a refused entry starts.
    const bool ends = !mKeepGoing && (plan.action == Action::kRefused || plan.action == Action::kRefusedData);
    if (mInlineScratch) {
        if (mFailedAt != kNone) return false;
        std::string failure;
        bool extracted = ExtractEntry(plan, mFolder, mArchive, *mInlineScratch, &failure);
        if (mDone) mDone(mContext, plan.info, extracted, failure.c_str());
        mAllExtracted = mAllExtracted && extracted;
        if (!extracted && !mKeepGoing) mFailedAt = mAdded;
        ++mAdded;
        return mFailedAt == kNone;
    }
    Slot planned;
    planned.index = mPlanned++;
    planned.after = LastMeeting(plan, planned.index, &planned.folder);
    planned.plan = std::move(plan);
    mBatch.push_back(std::move(planned));
    if (mBatch.size() >= kBatch && !Publish()) return false;
    return !ends;
}

bool EntryRunner::Publish() {
    if (mBatch.empty()) return true;
    const int64_t last = mBatch.back().index;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mRoom.wait(lock, [&] { return mFailedAt != kNone || last < mCompleted + kSlots; });
        if (mFailedAt != kNone) {
            mBatch.clear();
            return false;
        }
        for (Slot& planned : mBatch) {
            if (planned.index < kSlots) mSlots.emplace_back();
            SlotOf(planned.index) = std::move(planned);
        }
        mAdded = last + 1;
        if (mLastFile.size() + mLastFolder.size() > kRememberedPaths) {
            for (auto* paths : {&mLastFile, &mLastFolder}) {
                for (auto it = paths->begin(); it != paths->end();) {
                    it = it->second < mCompleted ? paths->erase(it) : std::next(it);
                }
            }
        }
    }
    mBatch.clear();
    mWork.notify_all();
    return true;
}

bool EntryRunner::Finish() {
    Publish();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosing = true;
    }
    mWork.notify_all();
    for (std::thread& worker : mWorkers) worker.join();
    mWorkers.clear();
    std::lock_guard<std::mutex> lock(mMutex);
    return mAllExtracted;
}

void EntryRunner::Work() {
    EntryScratch scratch;
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        int64_t index = -1;
        mWork.wait(lock, [&] { return (index = Pick()) >= 0 || Drained(); });
        if (index < 0) return;
        Slot& slot = SlotOf(index);
        slot.taken = true;
        while (mUntaken < mAdded && SlotOf(mUntaken).taken) ++mUntaken;
        mBusyFolders.push_back(slot.folder);
        lock.unlock();
        // The slot stays this entry's until it is complete.
        std::string failure;
        bool extracted = ExtractEntry(slot.plan, mFolder, mArchive, scratch, &failure);
        lock.lock();
        mBusyFolders.erase(std::find(mBusyFolders.begin(), mBusyFolders.end(), slot.folder));
        Complete(index, extracted, std::move(failure));
    }
}

int64_t EntryRunner::Pick() {
    const int64_t end = std::min({mAdded, mFailedAt, mUntaken + kLookAhead});
    int64_t first = -1;
    for (int64_t index = mUntaken; index < end; ++index) {
        const Slot& slot = SlotOf(index);
        if (slot.taken) continue;
        if (slot.after >= 0 && !IsComplete(slot.after)) {
            mHeldBack = true;
            continue;
        }
        if (slot.folder == 0 ||
            std::find(mBusyFolders.begin(), mBusyFolders.end(), slot.folder) == mBusyFolders.end()) {
            return index;
        }
        if (first < 0) first = index;
    }
    return first;
}

bool EntryRunner::IsComplete(int64_t index) const {
    if (index < mCompleted) return true;
    const Slot& slot = SlotOf(index);
    return slot.index == index && slot.complete;
}

bool EntryRunner::Drained() const { return mClosing && mUntaken >= std::min(mAdded, mFailedAt); }

void EntryRunner::Complete(int64_t index, bool extracted, std::string failure) {
    Slot& slot = SlotOf(index);
    slot.complete = true;
    slot.extracted = extracted;
    slot.failure = std::move(failure);
    if (!extracted) {
        mAllExtracted = false;
        if (!mKeepGoing) mFailedAt = std::min(mFailedAt, index);
    }
    const int64_t before = mCompleted;
    for (; mCompleted < mAdded; ++mCompleted) {
        const Slot& next = SlotOf(mCompleted);
        if (next.index != mCompleted || !next.complete) break;
        if (mDone) mDone(mContext, next.plan.info, next.extracted, next.failure.c_str());
    }
    if (mCompleted != before || !extracted) mRoom.notify_one();
    // The run may be over: every worker is to hear it. Otherwise the worker that completed
    // this entry looks for the next itself, and one more wakes where an entry was held
    // back for an earlier one, in case two are free now.
    if (mFailedAt != kNone || Drained()) {
        mWork.notify_all();
    } else if (mHeldBack) {
        mHeldBack = false;
        mWork.notify_one();
    }
}

int64_t EntryRunner::LastMeeting(const EntryPlan& plan, int64_t index, size_t* folder) {
    using Action = EntryPlan::Action;
    if (plan.action == Action::kNothing || plan.action == Action::kRefused || plan.parts.empty()) return -1;
    // A file entry needs the folders above its name; a folder entry is folders throughout.
    const bool file = plan.action != Action::kFolder;
    const size_t folders = plan.parts.size() - (file ? 1 : 0);
    int64_t after = -1;
    auto meet = [&](const std::unordered_map<std::string, int64_t>& paths, const std::string& key) {
        auto it = paths.find(key);
        if (it != paths.end()) after = std::max(after, it->second);
    };
    std::string key;
    for (size_t i = 0; i < folders; ++i) {
        if (i + 1 == plan.parts.size()) *folder = std::hash<std::string>()(key) | 1;
        AppendKey(&key, plan.parts[i]);
        meet(mLastFile, key);
        mLastFolder[key] = index;
    }
    if (file) *folder = std::hash<std::string>()(key) | 1;
    // A refused file makes its folders and then only a temporary name.
    if (plan.action == Action::kFile) {
        AppendKey(&key, plan.parts.back());
        meet(mLastFile, key);
        meet(mLastFolder, key);
        mLastFile[key] = index;
    }
    return after;
}

}  // namespace norb::detail
