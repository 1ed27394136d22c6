/*
 * Saves and loads the record that lets an interrupted block download resume, as lines of text: a
 * fixed first line, four named fields, then one line per block. The fields are read in the exact
 * order in which WriteDownloadState puts them, so reader and writer must change together. A record
 * that breaks the format or does not belong to the target is refused as a whole.
 */
#include "http/download_state_file.h"

#include "core/file_placement.h"
#include "platform/file_system.h"
#include "platform/stdio_file.h"

#include <cstring>
#include <sstream>

namespace norb::detail {

namespace {

constexpr const char* kMagic = "norb-fetch 2";
constexpr const char* kPartSuffix = ".norb-part";

// For the target a.zip, the name a.zip.1f.norb-part passes, while a.zip.norb-part fails because
// nothing stands between stem and suffix. A slash after the stem is refused, since the job deletes
// and writes the file named here.
bool IsPartOf(const std::string& part, const std::string& target) {
    const size_t stem = target.size() + 1, suffix = std::strlen(kPartSuffix);
    return part.size() > stem + suffix && part.compare(0, stem, target + ".") == 0 &&
           part.compare(part.size() - suffix, suffix, kPartSuffix) == 0 &&
           part.find_first_of("/\\", stem) == std::string::npos;
}

// Text after "name " on a line of its own; false when the line is another.
bool ReadField(std::istream& in, const char* name, std::string* value) {
    std::string line;
    if (!std::getline(in, line)) return false;
    // The space belongs to the prefix, so a line "validator " with nothing after it reads back as
    // an empty value.
    const std::string prefix = std::string(name) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    *value = line.substr(prefix.size());
    return true;
}

// A record is a few hundred bytes: anything much larger is not one.
bool ReadSmallFile(const std::string& path, std::string* text) {
    FILE* file = OpenStdioFile(path.c_str(), "rb");
    if (!file) return false;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0 && text->size() < (1u << 20)) text->append(buffer, n);
    fclose(file);
    return text->size() < (1u << 20);
}

}  // namespace

std::string DownloadStatePath(const std::string& target) { return target + ".norb-fetch"; }

bool ReadDownloadState(const std::string& path, const std::string& target, DownloadState* state) {
    std::string text;
    return ReadSmallFile(path, &text) && ParseDownloadState(text, target, state);
}

// On false the state may already be partly filled, so a caller must reset it before using it
// again.
bool ParseDownloadState(const std::string& text, const std::string& target, DownloadState* state) {
    std::istringstream in(text);
    std::string magic, size;
    if (!std::getline(in, magic) || magic != kMagic) return false;
    if (!ReadField(in, "url", &state->url) || !ReadField(in, "size", &size) ||
        !ReadField(in, "validator", &state->validator) || !ReadField(in, "part", &state->part)) {
        return false;
    }
    char* end = nullptr;
    state->size = std::strtoull(size.c_str(), &end, 10);
    // end stops at the first character that is not part of the number, so "12x" is refused. An
    // empty size is tested by itself because it would leave end at the closing zero.
    if (size.empty() || *end || !IsPartOf(state->part, target)) return false;
    std::string word;
    DownloadState::Block block{};
    while (in >> word) {
        if (word != "block" || !(in >> block.start >> block.end >> block.copied)) return false;
        // A record that does not fit the file is not one this format wrote.
        if (block.start < 0 || block.end < block.start || static_cast<uint64_t>(block.end) > state->size ||
            block.copied > static_cast<uint64_t>(block.end - block.start) || state->blocks.size() >= 64) {
            return false;
        }
        state->blocks.push_back(block);
    }
    // Without a block there would be nothing to download or to count as done, so such a record is
    // refused.
    return !state->blocks.empty();
}

bool WriteDownloadState(const std::string& path, const DownloadState& state) {
    std::ostringstream out;
    out << kMagic << "\n"
        << "url " << state.url << "\n"
        << "size " << state.size << "\n"
        << "validator " << state.validator << "\n"
        << "part " << state.part << "\n";
    for (const DownloadState::Block& block : state.blocks) {
        out << "block " << block.start << " " << block.end << " " << block.copied << "\n";
    }
    const std::string text = out.str();
    const wstring16 target = NarrowToWide(path.c_str());
    wstring16 temp;
    FILE* file = CreateFileBeside(target, ".new", &temp);
    if (!file) return false;
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // The file is closed also after a short write, and the new record replaces the old one only
    // when both steps succeeded.
    if (fclose(file) == 0 && written && PlaceFile(temp, target, true)) return true;
    FsDeleteFile(temp.c_str());
    return false;
}

}  // namespace norb::detail
