// The file an archive is written into before it takes the archive's name. It is made
// beside the archive under a fresh hidden name, so that one rename on the same volume
// replaces the old archive: a run that is killed, or that fails on a full disk, leaves
// the old archive as it was.
#pragma once

#include <string>

namespace norb::detail {

class ArchiveDraft {
public:
    ArchiveDraft() = default;
    ~ArchiveDraft() { Discard(); }
    ArchiveDraft(const ArchiveDraft&) = delete;
    ArchiveDraft& operator=(const ArchiveDraft&) = delete;

    // Makes the draft beside target: empty, or (withTarget) a copy of target's bytes.
    // False, with the system's reason in *error, when it cannot be made.
    bool Begin(const std::string& target, bool withTarget, std::string* error);
    // Empty when there is no draft.
    const std::string& Path() const { return mPath; }
    // Renames the draft onto the target. False, with the reason in *error, when that
    // fails; the draft is removed then.
    bool Commit(std::string* error);
    // Removes the draft, if there is one.
    void Discard();

private:
    std::string mPath;
    std::string mTarget;
};

}  // namespace norb::detail
