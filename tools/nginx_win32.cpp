// Windows has no nginx for the demo to start: it downloads from a server the caller
// names with --http, and skips the step otherwise.
#include "nginx.h"

#include "tool_common.h"

namespace norbtool {

std::string FindNginx() { return ""; }

NginxServer::NginxServer(const std::string&, const std::filesystem::path&, const std::filesystem::path&) {
    throw ToolError("nginx is not started on Windows (--http names a running server)");
}

NginxServer::~NginxServer() = default;

std::string NginxServer::Url() const { return ""; }

}  // namespace norbtool
