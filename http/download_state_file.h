// The record of an unfinished download beside its target (TARGET.norb-fetch): the URL,
// the size and version of the file, the part file, and per block its range and the bytes
// already in the part file. No connection option is kept in it: tokens stay out.
#pragma once

#include <norb/types.h>

#include <string>
#include <vector>

namespace norb::detail {

struct DownloadState {
    std::string url;
    uint64_t size = 0;
    std::string validator;  // ETag or Last-Modified date; empty when the server gives neither
    std::string part;       // the part file, always TARGET.<hex>.norb-part
    struct Block {
        int64_t start, end;
        uint64_t copied;
    };
    std::vector<Block> blocks;
};

std::string DownloadStatePath(const std::string& target);
// False for a missing file and for one this format did not write for target, among them
// a part file that is not beside target under a name of its kind.
bool ReadDownloadState(const std::string& path, const std::string& target, DownloadState* state);
// The same for the text of such a file.
bool ParseDownloadState(const std::string& text, const std::string& target, DownloadState* state);
// Written beside and renamed over, so that a crash leaves the old record or the new one.
bool WriteDownloadState(const std::string& path, const DownloadState& state);

}  // namespace norb::detail
