// norb fetch: one file over HTTP in parallel blocks, resumable.
#include "fetch.h"

#include "console.h"
#include "progress.h"
#include "tool_common.h"

#include <norb/http.h>
#include <norb/system.h>
#include <norb/text.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace norbtool {

namespace {

constexpr const char* kStateMagic = "norb-fetch 2";
// A block whose attempts fail this many times in a row, with nothing gained in between,
// ends the run (the downloader itself would retry every 5 seconds for ever).
constexpr int kFailuresBeforeGivingUp = 2;
// Blocks go to a file of this name beside the output (OUTPUT.<12 hex digits>.norb-part),
// which replaces the output in one step once it is complete and checked.
constexpr const char* kPartSuffix = ".norb-part";

std::atomic<bool> gInterrupted{false};
void OnInterrupt() { gInterrupted = true; }

// The record of an unfinished download: the URL, the size, the version of the file (its
// validator), the part file, and per block its range and the bytes known to be in the
// part file. No connection option is stored: tokens stay out.
struct FetchState {
    std::string url;
    uint64_t size = 0;
    std::string validator;
    std::string part;
    struct Range {
        int64_t start, end;
        uint64_t copied;
    };
    std::vector<Range> blocks;
};

// Only a name that this tool makes for the output: a state file cannot point elsewhere.
bool IsPartOf(const std::string& part, const std::string& output) {
    const size_t stem = output.size() + 1, suffix = std::strlen(kPartSuffix);
    return part.size() > stem + suffix && part.compare(0, stem, output + ".") == 0 &&
           part.compare(part.size() - suffix, suffix, kPartSuffix) == 0 &&
           part.find_first_of("/\\", stem) == std::string::npos;
}

// Text after "name " on a line of its own; false when the line is another.
bool ReadField(std::istream& file, const char* name, std::string* value) {
    std::string line;
    if (!std::getline(file, line)) return false;
    const std::string prefix = std::string(name) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    *value = line.substr(prefix.size());
    return true;
}

bool ReadState(const std::string& path, const std::string& output, FetchState* state) {
    std::ifstream file(path);
    std::string magic, size;
    if (!std::getline(file, magic) || magic != kStateMagic) return false;
    if (!ReadField(file, "url", &state->url) || !ReadField(file, "size", &size) ||
        !ReadField(file, "validator", &state->validator) || !ReadField(file, "part", &state->part)) {
        return false;
    }
    char* end = nullptr;
    state->size = std::strtoull(size.c_str(), &end, 10);
    if (size.empty() || *end || !IsPartOf(state->part, output)) return false;
    std::string word;
    FetchState::Range range{};
    while (file >> word) {
        if (word != "block" || !(file >> range.start >> range.end >> range.copied)) return false;
        // A record that does not fit the file is not one this tool wrote.
        if (range.start < 0 || range.end < range.start || static_cast<uint64_t>(range.end) > state->size ||
            range.copied > static_cast<uint64_t>(range.end - range.start)) {
            return false;
        }
        state->blocks.push_back(range);
    }
    return !state->blocks.empty();
}

// Written beside and renamed over, so that a crash leaves the old record or the new one.
void WriteState(const std::string& path, const FetchState& state) {
    std::string temp = path + ".new";
    {
        std::ofstream file(temp, std::ios::trunc);
        file << kStateMagic << "\n"
             << "url " << state.url << "\n"
             << "size " << state.size << "\n"
             << "validator " << state.validator << "\n"
             << "part " << state.part << "\n";
        for (const FetchState::Range& range : state.blocks) {
            file << "block " << range.start << " " << range.end << " " << range.copied << "\n";
        }
        if (!file) return;
    }
    std::error_code error;
    fs::rename(temp, path, error);
}

// An empty file of a new name beside output, so that no one else's file is taken.
std::string CreatePartFile(const std::string& output) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char middle[16];
        std::snprintf(middle, sizeof middle, ".%012llx", static_cast<unsigned long long>(random() & 0xffffffffffffULL));
        const std::string part = output + middle + kPartSuffix;
        if (CreateNewFile(part)) return part;
        if (errno != EEXIST) throw ToolError("cannot create " + part + ": " + LastSystemError());
    }
    throw ToolError("cannot create a part file beside " + output);
}

void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The part file takes the output's name in one step: the old output stays whole until then.
void PlacePart(const std::string& part, const std::string& output) {
    std::error_code error;
    fs::rename(part, output, error);
    if (error) {
        RemoveQuietly(part);
        throw ToolError("cannot write " + output + ": " + error.message());
    }
}

std::string DefaultOutput(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    size_t scheme = path.find("://");
    if (scheme != std::string::npos) path = path.substr(scheme + 3);
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? "" : path.substr(slash + 1);
    return name.empty() ? "index.html" : name;
}

// The connection options of every HTTP entry point, as the block records carry them.
struct Connection {
    CBaseBuffer caBundle;
    std::string bearer;
    std::string header;
};

void FillBlock(tagMTDOWNLOAD_BLOCK* block, const Connection& connection, const std::string& url,
               const std::string& output, const FetchState::Range& range) {
    block->caBundle.SetBuffer(connection.caBundle.GetBuffer(), connection.caBundle.GetAvailSize());
    block->bearerToken.Set(connection.bearer.c_str());
    block->extraHeader.Set(connection.header.c_str());
    block->url.Set(url.c_str());
    block->localPath.Set(output.c_str());
    block->startPos = range.start;
    block->endPos = range.end;
    block->copiedSize = range.copied;
}

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Progress and results of every block, from the block threads.
class BlockWatcher : public INetFileCopyProgressListener, public IMultiThreadDownloadFailedListener {
public:
    BlockWatcher(FetchState state, std::string statePath, Progress* progress, uint64_t limit)
        : mState(std::move(state)),
          mStatePath(std::move(statePath)),
          mProgress(progress),
          // Each block takes its share of the limit; a share never rounds down to "none".
          mBlockLimit(limit == 0 ? 0 : std::max<uint64_t>(1, limit / mState.blocks.size())) {
        mFailures.assign(mState.blocks.size(), 0);
        for (const FetchState::Range& range : mState.blocks) {
            mLatest.push_back(range.copied);
            // The downloader reports nothing for a block that is already whole.
            mDone.push_back(range.copied == static_cast<uint64_t>(range.end - range.start));
        }
        mLastSave = std::chrono::steady_clock::now();
    }

    int32_t OnNetFileCopyProgress(uint64_t index, uint64_t copied, uint64_t, double, uint64_t* pSpeedLimit) override {
        std::lock_guard<std::mutex> guard(mMutex);
        // The record keeps the copied size of the piece before: that piece has surely left
        // the downloader's file buffer, so a killed run never claims bytes not in the file.
        mState.blocks[index].copied = mLatest[index];
        mLatest[index] = copied;
        mFailures[index] = 0;
        uint64_t done = 0;
        for (uint64_t value : mLatest) done += value;
        mProgress->Update(done);
        auto now = std::chrono::steady_clock::now();
        if (now - mLastSave >= std::chrono::milliseconds(500)) {
            WriteState(mStatePath, mState);
            mLastSave = now;
        }
        if (pSpeedLimit) *pSpeedLimit = mBlockLimit;
        return 1;
    }

    void OnBlockDownloadResult(uint64_t index, int32_t success) override {
        std::lock_guard<std::mutex> guard(mMutex);
        if (success) {
            mDone[index] = true;
        } else {
            ++mFailures[index];
        }
        mChanged.notify_all();
    }

    enum class Outcome { kComplete, kInterrupted, kStalled, kAttemptFailed };
    // Waits until every block is done, Ctrl-C, a block keeps failing, or an attempt failed
    // since the last call (the caller looks at why).
    Outcome Wait() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            bool all = true;
            int failures = 0;
            for (size_t i = 0; i < mDone.size(); ++i) {
                if (mFailures[i] >= kFailuresBeforeGivingUp) return Outcome::kStalled;
                all = all && mDone[i];
                failures += mFailures[i];
            }
            if (all) return Outcome::kComplete;
            if (gInterrupted) return Outcome::kInterrupted;
            if (failures > mFailuresSeen) {
                mFailuresSeen = failures;
                return Outcome::kAttemptFailed;
            }
            mFailuresSeen = failures;
            mChanged.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    // After the downloads stopped: every copied size the downloader reached is in the file.
    void SaveFinal(const std::vector<std::unique_ptr<tagMTDOWNLOAD_BLOCK>>& blocks) {
        std::lock_guard<std::mutex> guard(mMutex);
        for (size_t i = 0; i < blocks.size(); ++i) mState.blocks[i].copied = blocks[i]->copiedSize;
        WriteState(mStatePath, mState);
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    FetchState mState;
    std::string mStatePath;
    Progress* mProgress;
    uint64_t mBlockLimit;
    std::vector<uint64_t> mLatest;
    std::vector<int> mFailures;
    int mFailuresSeen = 0;
    std::vector<bool> mDone;
    std::chrono::steady_clock::time_point mLastSave;
};

#ifdef _WIN32
constexpr const char* kCurlLibrary = "libcurl.dll beside norb.exe";
#else
constexpr const char* kCurlLibrary = "libcurl.so.4";
#endif

// libcurl from the start of a fetch to its end.
struct CurlSession {
    CurlSession() {
        if (!InitSysLibCURL()) throw ToolError(std::string("cannot load libcurl (") + kCurlLibrary + ")");
    }
    ~CurlSession() { DeInitSysLibCURL(); }
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;
};

struct RemoteFile {
    uint64_t size = 0;      // 0 when the server announces none
    bool ranges = false;    // it answers a byte range with just those bytes
    std::string validator;  // its ETag or Last-Modified date; empty when it gives neither
};

RemoteFile ProbeFile(const std::string& url, const Connection& connection) {
    CHttpFileClient probe;
    if (!probe.OpenFile(url.c_str(), &connection.caBundle, OrNull(connection.bearer), OrNull(connection.header), 0,
                        nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr)) {
        // The reason is the one curl would give: a response code or libcurl's error.
        char reason[256];
        GetHttpLastError(nullptr, nullptr, reason, sizeof reason);
        throw ToolError("cannot open " + url + ": " + reason);
    }
    RemoteFile file;
    file.size = probe.GetFileSize();
    std::vector<char> validator(probe.GetFileValidator(nullptr, 0) + 1);
    probe.GetFileValidator(validator.data(), static_cast<uint32_t>(validator.size()));
    file.validator = validator.data();
    if (file.size > 0) {
        // The last byte alone: a server that ignores ranges sends the whole file instead.
        uint8_t last = 0;
        file.ranges = probe.SeekFile(static_cast<int64_t>(file.size - 1), SEEK_SET) >= 0 &&
                      probe.ReadFile_Part(&last, 1, 10000) == 1;
    }
    probe.CloseFile();
    return file;
}

FetchState FreshState(const std::string& url, const RemoteFile& remote, int32_t blocks, const std::string& output) {
    FetchState state;
    state.url = url;
    state.size = remote.size;
    state.validator = remote.validator;
    state.part = CreatePartFile(output);
    const uint64_t size = remote.size;
    uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(blocks), size);
    for (uint64_t i = 0; i < count; ++i) {
        state.blocks.push_back(
            {static_cast<int64_t>(size * i / count), static_cast<int64_t>(size * (i + 1) / count), 0});
    }
    return state;
}

// A body of unknown length goes in one stream; it cannot be resumed.
class StreamListener : public INetFileCopyProgressListener {
public:
    StreamListener(Progress* progress, uint64_t limit) : mProgress(progress), mLimit(limit) {}
    int32_t OnNetFileCopyProgress(uint64_t, uint64_t copied, uint64_t, double, uint64_t* pSpeedLimit) override {
        mProgress->Update(copied);
        if (pSpeedLimit) *pSpeedLimit = mLimit;
        return gInterrupted ? 0 : 1;
    }

private:
    Progress* mProgress;
    uint64_t mLimit;
};

}  // namespace

// An http:// or https:// URL with a host; anything else is a usage error.
void CheckUrl(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0) {
        throw UsageError("'" + url + "' is not a URL (http://HOST/PATH or https://HOST/PATH)");
    }
    std::string name = url.substr(0, scheme);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "http" && name != "https") {
        throw UsageError("unsupported scheme '" + url.substr(0, scheme) + "' in '" + url + "' (http or https)");
    }
    const size_t host = scheme + 3;
    if (host == url.size() || url[host] == '/' || url[host] == '?' || url[host] == '#') {
        throw UsageError("no host in '" + url + "' (http://HOST/PATH or https://HOST/PATH)");
    }
}

std::string FetchStatePath(const std::string& output) { return output + ".norb-fetch"; }

namespace {

// Checks a complete download before it replaces anything: a part file whose MD5 is not the
// one asked for is removed, so that the next run starts afresh.
void CheckMd5(const std::string& part, const std::string& output, const std::string& expected) {
    std::string actual;
    if (!Md5OfFile(part, &actual)) throw ToolError("cannot read " + part + ": " + LastSystemError());
    std::string wanted = expected;
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (actual == wanted) return;
    RemoveQuietly(part);
    throw ToolError("MD5 of the download is " + actual + ", not " + wanted + " (" + output + " not written)");
}

// A body of unknown length, or from a server without ranges, in one stream into a part file.
uint64_t FetchStream(const FetchOptions& options, const Connection& connection, const std::string& output,
                     Progress* progress) {
    const std::string part = CreatePartFile(output);
    CHttpFileClient client;
    client.LimitLowSpeed(options.lowSpeedLimit, options.lowSpeedTime);
    StreamListener listener(progress, options.limit);
    if (!HttpFileCopyFromServer(&client, options.url.c_str(), &connection.caBundle, OrNull(options.bearer),
                                OrNull(options.header), 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                part.c_str(), 0, &listener, 0)) {
        // Only this run's own file goes: the output, whoever wrote it, stays.
        progress->Abandon();
        RemoveQuietly(part);
        throw ToolError(gInterrupted ? "interrupted" : "download of " + options.url + " failed");
    }
    progress->Finish();
    if (!options.md5.empty()) CheckMd5(part, output, options.md5);
    PlacePart(part, output);
    return progress->Done();
}

// Whether the file on the server is still the one the state was made for.
bool SameVersion(const FetchState& state, const RemoteFile& remote) {
    return remote.size == state.size && remote.validator == state.validator;
}

std::string VersionText(const std::string& validator) { return validator.empty() ? "none" : validator; }

// The state of an earlier run of the same download to resume, or a fresh one (with its
// part file) after removing what an earlier run of another download left.
FetchState ResumableState(const FetchOptions& options, const RemoteFile& remote, const std::string& output,
                          const std::string& statePath, FetchResult* result) {
    FetchState state;
    std::error_code error;
    if (ReadState(statePath, output, &state)) {
        const bool partWhole = fs::is_regular_file(state.part, error) && fs::file_size(state.part, error) == state.size;
        if (state.url == options.url && partWhole && SameVersion(state, remote)) {
            for (const FetchState::Range& range : state.blocks) result->resumedBytes += range.copied;
            if (!options.quiet) {
                std::printf("resuming %s: %s of %s already here\n", output.c_str(),
                            FormatBytes(static_cast<double>(result->resumedBytes)).c_str(),
                            FormatBytes(static_cast<double>(state.size)).c_str());
                std::fflush(stdout);
            }
            return state;
        }
        if (state.url == options.url && partWhole && !options.quiet) {
            std::printf("%s changed on the server since the interrupted run (version %s, was %s): starting over\n",
                        options.url.c_str(), VersionText(remote.validator).c_str(),
                        VersionText(state.validator).c_str());
        }
        RemoveQuietly(state.part);
    }
    state = FreshState(options.url, remote, options.blocks, output);
    // The blocks write into their places in a file of the final size.
    fs::resize_file(state.part, remote.size, error);
    if (error) {
        RemoveQuietly(state.part);
        throw ToolError("cannot create " + state.part + ": " + error.message());
    }
    WriteState(statePath, state);
    return state;
}

}  // namespace

FetchResult Fetch(const FetchOptions& options) {
    CheckUrl(options.url);
    if (!options.md5.empty() && (options.md5.size() != 32 || !IsHexStringA(options.md5.c_str(), 32))) {
        throw UsageError("--md5 wants 32 hex digits, not '" + options.md5 + "'");
    }
    FetchResult result;
    result.output = options.output.empty() ? DefaultOutput(options.url) : options.output;
    // Also when resuming: the output is never the download in progress, only its goal.
    RefuseExisting(result.output, options.overwrite);
    Connection connection;
    connection.bearer = options.bearer;
    connection.header = options.header;
    if (!options.cacert.empty()) {
        uint8_t* data = nullptr;
        int64_t length = ReadFileDataA(options.cacert.c_str(), &data);
        std::unique_ptr<uint8_t, void (*)(void*)> owned(data, ReleaseFileData);
        if (length <= 0 || !data) throw ToolError("cannot read " + options.cacert);
        connection.caBundle.SetBuffer(data, static_cast<uint32_t>(length));
    }
    CurlSession curl;

    const std::string statePath = FetchStatePath(result.output);
    const RemoteFile remote = ProbeFile(options.url, connection);
    const uint64_t size = remote.size;

    gInterrupted = false;
    InterruptHook interrupts(OnInterrupt);

    Progress progress("fetch " + result.output, size, options.quiet);
    if (size == 0 || !remote.ranges) {
        // One stream from the start: blocks and resuming both need byte ranges.
        if (size > 0 && !options.quiet)
            std::printf("%s sends no byte ranges: one stream, no resume\n", options.url.c_str());
        result.bytes = FetchStream(options, connection, result.output, &progress);
        result.seconds = progress.Seconds();
        return result;
    }
    const FetchState state = ResumableState(options, remote, result.output, statePath, &result);
    progress.Update(result.resumedBytes);

    BlockWatcher watcher(state, statePath, &progress, options.limit);
    std::vector<std::unique_ptr<tagMTDOWNLOAD_BLOCK>> blocks;
    std::vector<std::unique_ptr<CMultiThreadDownload>> downloads;
    for (size_t i = 0; i < state.blocks.size(); ++i) {
        blocks.push_back(std::make_unique<tagMTDOWNLOAD_BLOCK>());
        FillBlock(blocks.back().get(), connection, options.url, state.part, state.blocks[i]);
        downloads.push_back(std::make_unique<CMultiThreadDownload>());
        // Every range is of the version the state was made for: never a mix of two.
        downloads.back()->RequireFileValidator(state.validator.c_str());
        downloads.back()->LimitLowSpeed(options.lowSpeedLimit, options.lowSpeedTime);
        downloads.back()->DownloadFile(0, blocks.back().get(), 0, &watcher, &watcher, i);
    }
    BlockWatcher::Outcome outcome;
    RemoteFile now = remote;
    // A failed attempt may be the server's file changing under the download: then what is
    // in the part file is of no use with what the server has now.
    while ((outcome = watcher.Wait()) == BlockWatcher::Outcome::kAttemptFailed) {
        try {
            now = ProbeFile(options.url, connection);
        } catch (const ToolError&) {
            continue;  // the server is away: the blocks retry
        }
        if (!SameVersion(state, now)) break;
    }
    for (auto& download : downloads) download->CancelDownload();
    uint64_t copied = 0;
    for (const auto& block : blocks) copied += block->copiedSize;
    result.bytes = copied - result.resumedBytes;
    if (outcome == BlockWatcher::Outcome::kAttemptFailed) {
        progress.Abandon();
        RemoveQuietly(state.part);
        RemoveQuietly(statePath);
        throw ToolError(options.url + " changed on the server during the download (version " +
                        VersionText(now.validator) + ", was " + VersionText(state.validator) + "; size " +
                        std::to_string(now.size) + ", was " + std::to_string(state.size) + "); " + result.output +
                        " not written, run the same command again to start over");
    }
    if (outcome != BlockWatcher::Outcome::kComplete) {
        progress.Abandon();
        watcher.SaveFinal(blocks);
        throw ToolError(std::string(outcome == BlockWatcher::Outcome::kInterrupted
                                        ? "interrupted"
                                        : "download of " + options.url + " stalled") +
                        " at " + FormatBytes(static_cast<double>(copied)) + " of " +
                        FormatBytes(static_cast<double>(size)) + "; run the same command again to resume");
    }
    progress.Finish();
    result.seconds = progress.Seconds();
    if (!options.md5.empty()) {
        try {
            CheckMd5(state.part, result.output, options.md5);
        } catch (const ToolError&) {
            RemoveQuietly(statePath);
            throw;
        }
    }
    PlacePart(state.part, result.output);
    RemoveQuietly(statePath);
    return result;
}

void AddFetchCommand(CLI::App& app) {
    auto options = std::make_shared<FetchOptions>();
    auto limit = std::make_shared<std::string>();
    CLI::App* fetch = app.add_subcommand("fetch", "Download a file over HTTP in parallel blocks (resumable)");
    fetch->add_option("URL", options->url, "http:// or https:// URL")->required();
    fetch->add_option("-o,--output", options->output, "File written (default: the URL's last path element)");
    fetch->add_option("--blocks", options->blocks, "Blocks downloaded at once")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    fetch->add_option("--md5", options->md5, "Expected MD5 (32 hex digits), checked at the end");
    fetch->add_option("--header", options->header, "One extra request header line, e.g. 'X-Client: norb'");
    fetch->add_option("--bearer", options->bearer,
                      "Bearer token (sent as Authorization: Bearer); default: $NORB_BEARER, which stays out of "
                      "the process list");
    fetch->add_option("--cacert", options->cacert, "PEM file of the CA certificates to trust for https");
    fetch->add_option("--limit", *limit, "Rate limit in bytes per second over all blocks (K, M, G suffixes)");
    auto speedLimit = std::make_shared<std::string>();
    fetch->add_option("--speed-limit", *speedLimit,
                      "End a transfer slower than this many bytes per second for --speed-time (K, M, G "
                      "suffixes; default: no such limit)");
    fetch
        ->add_option("--speed-time", options->lowSpeedTime,
                     "Seconds a transfer may stay below --speed-limit (default 30 once a limit is given)")
        ->check(CLI::Range(1, 86400));
    AddOverwriteFlag(fetch, &options->overwrite);
    fetch->callback([options, limit, speedLimit] {
        if (!limit->empty()) options->limit = ParseSize(*limit, "rate");
        // As curl's --speed-limit and --speed-time: either alone sets the other's default.
        if (!speedLimit->empty()) {
            const uint64_t bytes = ParseSize(*speedLimit, "speed limit");
            if (bytes == 0 || bytes > UINT32_MAX) throw UsageError("--speed-limit wants 1 to 4G bytes per second");
            options->lowSpeedLimit = static_cast<uint32_t>(bytes);
        }
        if (options->lowSpeedLimit && !options->lowSpeedTime) options->lowSpeedTime = 30;
        if (options->lowSpeedTime && !options->lowSpeedLimit) options->lowSpeedLimit = 1;
        if (options->bearer.empty() && std::getenv("NORB_BEARER")) options->bearer = std::getenv("NORB_BEARER");
        FetchResult result = Fetch(*options);
        std::printf("fetched %s: %s in %s (%s/s)%s\n", result.output.c_str(),
                    FormatBytes(static_cast<double>(result.bytes + result.resumedBytes)).c_str(),
                    FormatDuration(result.seconds).c_str(),
                    FormatBytes(result.seconds > 0 ? result.bytes / result.seconds : 0).c_str(),
                    options->md5.empty() ? "" : ", MD5 ok");
    });
}

}  // namespace norbtool
