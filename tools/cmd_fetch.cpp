// norb fetch: one file over HTTP in parallel blocks, resumable.
#include "fetch.h"

#include "console.h"
#include "progress.h"
#include "tool_common.h"

#include <norb/http.h>
#include <norb/system.h>
#include <norb/text.h>

#include <CLI/CLI.hpp>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <memory>

namespace norbtool {

namespace {

// Raised by OnInterrupt and polled by the waiting loop in Fetch. It outlives a single fetch, so
// Fetch clears it before each run.
std::atomic<bool> gInterrupted{false};
void OnInterrupt() { gInterrupted = true; }

std::string DefaultOutput(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    size_t scheme = path.find("://");
    if (scheme != std::string::npos) path = path.substr(scheme + 3);
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? "" : path.substr(slash + 1);
    return name.empty() ? "index.html" : name;
}

#ifdef _WIN32
constexpr const char* kCurlLibrary = "libcurl.dll beside norb.exe";
#else
constexpr const char* kCurlLibrary = "libcurl.so.4";
#endif

// libcurl from the start of a fetch to its end.
struct CurlSession {
    // When loading fails the constructor throws, and C++ then runs no destructor, so
    // DeInitSysLibCURL is called only after a successful InitSysLibCURL.
    CurlSession() {
        if (!InitSysLibCURL()) throw ToolError(std::string("cannot load libcurl (") + kCurlLibrary + ")");
    }
    ~CurlSession() { DeInitSysLibCURL(); }
    // A copy would call DeInitSysLibCURL a second time for one initialisation.
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;
};

// Reads the first character, so the pointer must not be null; an empty text becomes "none".
std::string VersionText(const char* validator) { return validator[0] ? validator : "none"; }

// The progress bar, drawn from the job's reports; at the first one it says how the job
// goes about the download.
class FetchProgress : public IHttpDownloadJobListener {
public:
    // The job and the options are kept by pointer and reference and must outlive this object; only
    // the output name is its own.
    FetchProgress(CHttpDownloadJob* job, const FetchOptions& options, std::string output)
        : mJob(job), mOptions(options), mOutput(std::move(output)) {}

    // The bar is made at the first report because the total is not known before it. Fetch also
    // calls this by hand, with zeros, when a successful job never reported.
    void OnHttpDownloadProgress(uint64_t, uint64_t done, uint64_t total, double) override {
        if (!mBar) Begin(total);
        mBar->Update(done);
    }
    // Null when the job never reported.
    Progress* Bar() { return mBar.get(); }

private:
    // Runs once, since it ends by setting mBar. It asks the job for its result while the download
    // may still be going on, to learn whether it resumed, started over or fell back to one stream.
    void Begin(uint64_t total) {
        tagHTTPDOWNLOAD_RESULT result;
        mJob->GetResult(&result);
        if (!mOptions.quiet) {
            if (result.startedOver) {
                std::printf(
                    "%s changed on the server since the interrupted run (version %s, was %s): starting "
                    "over\n",
                    mOptions.url.c_str(), VersionText(result.version).c_str(),
                    VersionText(result.previousVersion).c_str());
            }
            if (result.resumedBytes) {
                std::printf("resuming %s: %s of %s already here\n", mOutput.c_str(),
                            FormatBytes(static_cast<double>(result.resumedBytes)).c_str(),
                            FormatBytes(static_cast<double>(total)).c_str());
            }
            // The test of the total keeps this line away from an empty file, for which Fetch
            // passes a total of 0.
            if (result.singleStream && total > 0) {
                std::printf("%s sends no byte ranges: one stream, no resume\n", mOptions.url.c_str());
            }
            // printf may hold its text back; flushing puts these lines out before the bar is
            // created.
            std::fflush(stdout);
        }
        // Made in quiet mode too: Fetch takes the elapsed seconds from the bar, and a null bar
        // means that no report came.
        mBar = std::make_unique<Progress>("fetch " + mOutput, total, mOptions.quiet);
    }

    CHttpDownloadJob* mJob;
    const FetchOptions& mOptions;
    std::string mOutput;
    std::unique_ptr<Progress> mBar;
};

// The tool's words for how the job ended.
std::string FailureText(const FetchOptions& options, const FetchResult& fetched, const tagHTTPDOWNLOAD_RESULT& r) {
    const tagHTTPDOWNLOAD_FAILURE& failure = r.failure;
    // Tested before the reason, because the texts below speak of a download under way. A job
    // cancelled before it opened the URL is therefore reported as "cannot open".
    if (!r.opened) return "cannot open " + options.url + ": " + failure.text;
    // Adds the bytes kept from earlier runs to those of this one: with 30 resumed and 20 new out
    // of 100, it says 50 of 100. The text carries the advice to resume, so the single-stream cases
    // below leave it out.
    const std::string done = FormatBytes(static_cast<double>(r.bytes + r.resumedBytes)) + " of " +
                             FormatBytes(static_cast<double>(r.size)) + "; run the same command again to resume";
    switch (failure.reason) {
    case NORB_DOWNLOAD_CANCELLED: return r.singleStream ? "interrupted" : "interrupted at " + done;
    case NORB_DOWNLOAD_CHANGED:
        return options.url + " changed on the server during the download (" + failure.text + "); " + fetched.output +
               " not written, run the same command again to start over";
    case NORB_DOWNLOAD_DIGEST: return std::string(failure.text) + " (" + fetched.output + " not written)";
    case NORB_DOWNLOAD_DISK: return failure.text;
    default: return "download of " + options.url + (r.singleStream ? " failed" : " stalled at " + done);
    }
}

// Called before Start. Empty options are passed as null rather than as empty strings. The CA
// bundle goes by address, also when it is empty; Fetch declares it ahead of the job, so it lives
// longer than the job.
void ConfigureJob(CHttpDownloadJob* job, const FetchOptions& options, const CBaseBuffer& caBundle) {
    job->SetConnection(&caBundle, options.bearer.empty() ? nullptr : options.bearer.c_str(),
                       options.header.empty() ? nullptr : options.header.c_str(), 0, nullptr, nullptr, 0, 0, nullptr,
                       nullptr, nullptr);
    job->SetBlocks(static_cast<uint32_t>(options.blocks));
    // A block that fails twice in a row, with nothing gained in between, ends the run.
    job->SetRetryPolicy(2, 1000);
    job->SetSpeedLimit(options.limit);
    job->LimitLowSpeed(options.lowSpeedLimit, options.lowSpeedTime);
    if (!options.md5.empty()) job->SetExpectedDigest(NORB_DIGEST_MD5, options.md5.c_str());
    // The output was refused above unless --overwrite: what is there now may be replaced.
    job->SetReplaceExisting(1);
}

}  // namespace

// An http:// or https:// URL with a host; anything else is a usage error.
void CheckUrl(const std::string& url) {
    const size_t scheme = url.find("://");
    // Position 0 means that nothing stands before "://", as in "://host/x".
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

// Blocks until the job has ended and returns only on success. Bad arguments throw UsageError and
// failures of the run throw ToolError. The arguments, the output and the CA file are checked
// before libcurl is loaded, so such mistakes cost no network traffic.
FetchResult Fetch(const FetchOptions& options) {
    CheckUrl(options.url);
    // The length is tested first, so that IsHexStringA is asked about 32 characters only when the
    // string has them.
    if (!options.md5.empty() && (options.md5.size() != 32 || !IsHexStringA(options.md5.c_str(), 32))) {
        throw UsageError("--md5 wants 32 hex digits, not '" + options.md5 + "'");
    }
    FetchResult result;
    result.output = options.output.empty() ? DefaultOutput(options.url) : options.output;
    // Also when resuming: the output is never the download in progress, only its goal.
    RefuseExisting(result.output, options.overwrite);
    CBaseBuffer caBundle;
    if (!options.cacert.empty()) {
        uint8_t* data = nullptr;
        int64_t length = ReadFileDataA(options.cacert.c_str(), &data);
        // Takes ownership before the check below, so the data is released on the throw as well. A
        // unique_ptr does not call its deleter for a null pointer. An empty file counts as
        // unreadable.
        std::unique_ptr<uint8_t, void (*)(void*)> owned(data, ReleaseFileData);
        if (length <= 0 || !data) throw ToolError("cannot read " + options.cacert);
        caBundle.SetBuffer(data, static_cast<uint32_t>(length));
    }
    // Declared before the job and so destroyed after it: libcurl stays loaded until the job is
    // gone.
    CurlSession curl;

    CHttpDownloadJob job;
    FetchProgress progress(&job, options, result.output);
    ConfigureJob(&job, options, caBundle);
    // Set before Start, so that the first report already finds its listener.
    job.SetListener(&progress, 0);
    // Cleared before the hook is installed. In the other order, a Ctrl-C arriving between the two
    // would be wiped out.
    gInterrupted = false;
    InterruptHook interrupts(OnInterrupt);
    if (!job.Start(options.url.c_str(), result.output.c_str())) throw ToolError("cannot start " + options.url);
    // Ctrl-C reaches the job from here: its handler only raises a flag.
    while (!job.Wait(100)) {
        // Cancelling does not leave the loop: it goes on until Wait says that the job has ended,
        // so the result read below is the final one. Cancel may be called several times on the
        // way.
        if (gInterrupted) job.Cancel();
    }
    tagHTTPDOWNLOAD_RESULT outcome;
    // The outcome is used on failure too, since FailureText builds its message from it.
    const bool ok = job.GetResult(&outcome) == 1;
    result.bytes = outcome.bytes;
    result.resumedBytes = outcome.resumedBytes;
    Progress* bar = progress.Bar();
    if (!ok) {
        if (bar) bar->Abandon();
        throw ToolError(FailureText(options, result, outcome));
    }
    if (!bar) {
        // A file of nothing: the job had no bytes to report.
        progress.OnHttpDownloadProgress(0, 0, 0, 0);
        bar = progress.Bar();
    }
    bar->Finish();
    result.seconds = bar->Seconds();
    return result;
}

// The parser keeps references to the option fields and runs the callback after this function has
// returned. The shared pointers captured by the callback keep those fields alive until then.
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
            // In the two tests below, 0 stands for "not given", so an explicit 0 is refused here.
            if (bytes == 0 || bytes > UINT32_MAX) throw UsageError("--speed-limit wants 1 to 4G bytes per second");
            options->lowSpeedLimit = static_cast<uint32_t>(bytes);
        }
        // A limit of 10K alone gets 30 seconds. A time of 60 alone gets a limit of 1 byte per
        // second, which ends only a transfer that has practically stopped. With neither given,
        // both stay 0.
        if (options->lowSpeedLimit && !options->lowSpeedTime) options->lowSpeedTime = 30;
        if (options->lowSpeedTime && !options->lowSpeedLimit) options->lowSpeedLimit = 1;
        // The option wins over the environment; an empty --bearer counts as not given.
        if (options->bearer.empty() && std::getenv("NORB_BEARER")) options->bearer = std::getenv("NORB_BEARER");
        FetchResult result = Fetch(*options);
        // Reached only on success, as Fetch throws otherwise. The size includes resumed bytes but
        // the rate does not: 60 resumed and 40 new bytes in 4 seconds print as 100 bytes at 10 per
        // second. A time of 0 prints a rate of 0 instead of dividing by it.
        std::printf("fetched %s: %s in %s (%s/s)%s\n", result.output.c_str(),
                    FormatBytes(static_cast<double>(result.bytes + result.resumedBytes)).c_str(),
                    FormatDuration(result.seconds).c_str(),
                    FormatBytes(result.seconds > 0 ? result.bytes / result.seconds : 0).c_str(),
                    options->md5.empty() ? "" : ", MD5 ok");
    });
}

}  // namespace norbtool
