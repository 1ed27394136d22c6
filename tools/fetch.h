// Parallel block downloads with a resumable state file, shared by `norb fetch` and
// `norb demo`.
#pragma once

#include <cstdint>
#include <string>

namespace norbtool {

struct FetchOptions {
    std::string url;
    std::string output;  // empty: the URL's last path element
    int32_t blocks = 4;
    std::string md5;     // 32 hex digits to check at the end; empty: no check
    std::string header;  // one extra header line
    std::string bearer;  // bearer token
    std::string cacert;  // PEM file of the CA certificates to trust
    uint64_t limit = 0;  // bytes per second over all blocks, 0: none
    // A transfer slower than lowSpeedLimit bytes per second for lowSpeedTime seconds ends;
    // 0: no such limit.
    uint32_t lowSpeedLimit = 0;
    uint32_t lowSpeedTime = 0;
    bool overwrite = false;  // replace an existing output that is not an unfinished download
    bool quiet = false;
};

struct FetchResult {
    uint64_t bytes = 0;         // bytes moved by this run
    uint64_t resumedBytes = 0;  // bytes already there from an interrupted run
    double seconds = 0;
    std::string output;
};

// Throws UsageError unless url is http:// or https:// with a host.
void CheckUrl(const std::string& url);

// Throws UsageError for a bad URL or digest, ToolError for the rest. The download goes to a
// part file beside the output, which replaces the output only once complete (and its MD5
// checked when one is asked for): a failure leaves an existing output as it was. An
// interrupted download leaves its state file and part file for the next run; a download
// whose MD5 is not the one asked for is removed.
FetchResult Fetch(const FetchOptions& options);

// The state file kept next to an output while its download is unfinished.
std::string FetchStatePath(const std::string& output);

}  // namespace norbtool
