#include "archive/entry_runner.h"

#include <algorithm>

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

}  // namespace

EntryRunner::EntryRunner(int32_t threads, std::string folder, FileHandle archive, bool keepGoing, UZ_EntryDone done,
                         void* context)
    : mFolder(std::move(folder)), mArchive(archive), mKeepGoing(keepGoing), mDone(done), mContext(context) {
    if (threads <= 1) {
        mInlineScratch = std::make_unique<EntryScratch>();
        return;
    }
    mSlots.resize(kSlots);
    for (int32_t i = 0; i < threads; ++i) mWorkers.emplace_back([this] { Work(); });
}

EntryRunner::~EntryRunner() { Finish(); }

bool EntryRunner::Add(EntryPlan plan) {
    using Action = EntryPlan::Action;
    // Without keepGoing nothing after a refused entry starts.
    const bool ends = !mKeepGoing && (plan.action == Action::kRefused || plan.action == Action::kRefusedData);
    if (mInlineScratch) {
        if (mStopped) return false;
        bool extracted = ExtractEntry(plan, mFolder.c_str(), mArchive, *mInlineScratch);
        if (mDone) mDone(mContext, plan.info, extracted);
        mAllExtracted = mAllExtracted && extracted;
        mStopped = !extracted && !mKeepGoing;
        return !mStopped;
    }
    const int64_t index = mAdded;  // only this thread changes it
    const int64_t after = LastMeeting(plan, index);
    std::unique_lock<std::mutex> lock(mMutex);
    mProgress.wait(lock, [&] { return mStopped || index < mCompleted + kSlots; });
    if (mStopped) return false;
    Slot& slot = mSlots[static_cast<size_t>(index % kSlots)];
    slot.plan = std::move(plan);
    slot.index = index;
    slot.after = after;
    slot.complete = false;
    slot.extracted = false;
    ++mAdded;
    if (mLastFile.size() + mLastFolder.size() > kRememberedPaths) {
        for (auto* paths : {&mLastFile, &mLastFolder}) {
            for (auto it = paths->begin(); it != paths->end();) {
                it = it->second < mCompleted ? paths->erase(it) : std::next(it);
            }
        }
    }
    lock.unlock();
    mWork.notify_one();
    return !ends;
}

bool EntryRunner::Finish() {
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
        mWork.wait(lock, [&] { return mStopped || mClosing || mTaken < mAdded; });
        if (mStopped || mTaken == mAdded) return;
        const int64_t index = mTaken++;
        // Entries are taken in order, so the one waited for is being extracted already.
        const Slot& slot = mSlots[static_cast<size_t>(index % kSlots)];
        mProgress.wait(lock, [&] { return mStopped || slot.after < 0 || IsComplete(slot.after); });
        if (mStopped) return;
        lock.unlock();
        // The slot stays this entry's until it is complete.
        bool extracted = ExtractEntry(slot.plan, mFolder.c_str(), mArchive, scratch);
        lock.lock();
        Complete(index, extracted);
    }
}

bool EntryRunner::IsComplete(int64_t index) const {
    if (index < mCompleted) return true;
    const Slot& slot = mSlots[static_cast<size_t>(index % kSlots)];
    return slot.index == index && slot.complete;
}

void EntryRunner::Complete(int64_t index, bool extracted) {
    Slot& slot = mSlots[static_cast<size_t>(index % kSlots)];
    slot.complete = true;
    slot.extracted = extracted;
    if (!extracted) {
        mAllExtracted = false;
        if (!mKeepGoing) {
            mStopped = true;
            mWork.notify_all();
        }
    }
    for (; mCompleted < mAdded; ++mCompleted) {
        const Slot& next = mSlots[static_cast<size_t>(mCompleted % kSlots)];
        if (next.index != mCompleted || !next.complete) break;
        if (mDone) mDone(mContext, next.plan.info, next.extracted);
    }
    mProgress.notify_all();
}

int64_t EntryRunner::LastMeeting(const EntryPlan& plan, int64_t index) {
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
        AppendKey(&key, plan.parts[i]);
        meet(mLastFile, key);
        mLastFolder[key] = index;
    }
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
