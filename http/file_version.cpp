// Keeping a download to one version of the remote file: the validators the responses
// carry, the one a client's owner requires, and the requirements kept aside per client.
#include "http/curl_api.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace norb::detail {

namespace {

std::string Trimmed(const char* data, size_t n) {
    size_t begin = 0;
    while (begin < n && (data[begin] == ' ' || data[begin] == '\t')) ++begin;
    while (n > begin && std::isspace(static_cast<unsigned char>(data[n - 1]))) --n;
    return std::string(data + begin, n - begin);
}

bool SameName(const std::string& a, const char* b) {
    return std::equal(a.begin(), a.end(), b, b + strlen(b),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

// An ETag is quoted; a weak one ("W/...") does not name the bytes, so ranges cannot rest on it.
bool IsEntityTag(const std::string& validator) { return !validator.empty() && validator[0] == '"'; }

// A response that names no validator of the required kind cannot be told apart: it passes,
// as a 206 to an If-Range request is the server's own word that the version matched.
bool IsOtherVersion(const HandleRecord& record) {
    const std::string& required = record.requiredValidator;
    const std::string& given = IsEntityTag(required) ? record.etag : record.lastModified;
    return !required.empty() && !given.empty() && given != required;
}

std::mutex gRequirementsMutex;
std::map<const void*, ClientRequirements> gRequirements;

}  // namespace

size_t OnResponseHeader(char* data, size_t size, size_t count, void* context) {
    const size_t n = size * count;
    auto* record = static_cast<HandleRecord*>(context);
    if (!record) return n;
    const std::string line = Trimmed(data, n);
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new response (after a redirect or an interim answer) starts afresh.
        const size_t space = line.find(' ');
        record->status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        record->etag.clear();
        record->lastModified.clear();
    } else if (line.empty()) {
        if (record->status >= 200 && record->status < 300 && IsOtherVersion(*record)) {
            record->versionChanged = true;
            return 0;
        }
    } else {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) return n;
        const std::string name = line.substr(0, colon);
        const std::string value = Trimmed(line.c_str() + colon + 1, line.size() - colon - 1);
        if (SameName(name, "etag")) record->etag = value;
        if (SameName(name, "last-modified")) record->lastModified = value;
    }
    return n;
}

std::string ValidatorOf(const HandleRecord& record) {
    return IsEntityTag(record.etag) ? record.etag : record.lastModified;
}

ClientRequirements RequirementsOf(const void* client) {
    std::lock_guard<std::mutex> guard(gRequirementsMutex);
    auto found = gRequirements.find(client);
    return found == gRequirements.end() ? ClientRequirements{} : found->second;
}

void RequireValidator(const void* client, const char* validator) {
    std::lock_guard<std::mutex> guard(gRequirementsMutex);
    gRequirements[client].validator = validator ? validator : "";
}

void RequireLowSpeed(const void* client, uint32_t bytesPerSecond, uint32_t seconds) {
    std::lock_guard<std::mutex> guard(gRequirementsMutex);
    ClientRequirements& requirements = gRequirements[client];
    requirements.lowSpeedBytes = bytesPerSecond;
    requirements.lowSpeedSeconds = seconds;
}

void ForgetRequirements(const void* client) {
    std::lock_guard<std::mutex> guard(gRequirementsMutex);
    gRequirements.erase(client);
}

bool ApplyRequirements(tagHTTPFILEINFO* info, const ClientRequirements& requirements) {
    CURL* handle = info->handle;
    HandleRecord* record = handle ? RecordOf(handle) : nullptr;
    if (!record) return false;
    if (!requirements.validator.empty()) {
        // It goes into a request header: a line break would add headers of its own.
        for (char c : requirements.validator) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        }
        record->requiredValidator = requirements.validator;
        if (IsOtherVersion(*record)) {
            const std::string text =
                "the file changed on the server: " + ValidatorOf(*record) + " instead of " + requirements.validator;
            DbgOutputA(2, "<%s> %s\r\n", UrlForLog(info->url.GetString()).c_str(), text.c_str());
            RecordVersionFailure(text);
            return false;
        }
        // Every range from now on is for that version or for the whole file: never a mix.
        const std::string line = "If-Range: " + requirements.validator;
        record->headers = gCurl.slist_append(record->headers, line.c_str());
        SetPointer(handle, CURLOPT_HTTPHEADER, record->headers);
    }
    if (requirements.lowSpeedBytes && requirements.lowSpeedSeconds) {
        SetLong(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(requirements.lowSpeedBytes));
        SetLong(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(requirements.lowSpeedSeconds));
        record->lowSpeedLimited = true;
    }
    return true;
}

bool EndedTooSlow(tagHTTPFILEINFO* info) {
    HandleRecord* record = info->handle ? RecordOf(info->handle) : nullptr;
    return record && record->tooSlow;
}

}  // namespace norb::detail
