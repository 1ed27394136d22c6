// Servers of the HTTP suites, programs of the host.
#include "tests/http/test_servers.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef NORB_SCRIPTED_SERVER
#error "NORB_SCRIPTED_SERVER must name the scripted server"
#endif

namespace norb_test {

// Makes each byte a function of its position, so data written at a wrong offset shows up in a
// comparison. Position 1 gives 0x9E; position 2^32 + 1 has the same low half, and its high half of
// 1 turns that into 0x9F. The multiplication is unsigned and wraps by design.
uint8_t PatternByte(uint64_t position) {
    // Bytes of the low and the high part of the position, mixed; repeats only after 2^32.
    uint32_t x = static_cast<uint32_t>(position) * 2654435761u;
    return static_cast<uint8_t>((x >> 24) ^ (position >> 32));
}

// The offset is a position in the whole file, so PatternBytes(1500, 1500) equals the second half
// of a 3000-byte pattern file.
std::vector<uint8_t> PatternBytes(uint64_t offset, size_t length) {
    std::vector<uint8_t> out(length);
    for (size_t i = 0; i < length; ++i) out[i] = PatternByte(offset + i);
    return out;
}

// Works in chunks of 1 MiB to keep memory use flat for big files: 2.5 MiB is written as 1, 1 and
// 0.5 MiB. A size of 0 leaves an empty file.
void WritePatternFile(const std::string& path, uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const size_t chunk = 1 << 20;
    for (uint64_t done = 0; done < size;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, size - done));
        std::vector<uint8_t> bytes = PatternBytes(done, n);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

// The buffer iterators take raw bytes, whitespace included. A file that cannot be opened gives an
// empty vector, not an error.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

namespace {

// Keeps just the exit status; the redirection is part of the command, so it needs a shell on the
// host.
int RunQuiet(const std::string& command) { return RunOnHost(command + " >/dev/null 2>&1").status; }

}  // namespace

bool HostIsRoot() {
    // The static runs the command once per process; later calls reuse the answer. The comparison
    // includes the newline that id prints.
    static const bool root = RunOnHost("id -u").output == "0\n";
    return root;
}

// Makes a test authority and a server certificate signed by it. The paths in files are filled in
// even when a command fails, so callers must check the result. The prefix keeps several sets apart
// in one directory.
bool MakeTlsFiles(const std::string& dir, const std::string& prefix, TlsFiles* files) {
    files->caPem = dir + NativePath("/" + prefix + "ca.pem");
    files->serverCert = dir + NativePath("/" + prefix + "server.pem");
    files->serverKey = dir + NativePath("/" + prefix + "server.key");
    WriteWholeFile(dir + NativePath("/" + prefix + "ext.cnf"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // openssl runs on the host, with the host's names of these files.
    const std::string p = HostPath(dir) + "/" + prefix;
    // RSA: Wine's Schannel rejects an ECDSA signature whose r or s has a leading zero
    // byte (one certificate in about a hundred) as not valid.
    const std::string key = " -newkey rsa:2048 -nodes";
    // The order matters: signing needs the authority's key and certificate and the server's
    // request from the first two commands. The chain stops at the first failure.
    return RunQuiet("openssl req -x509" + key + " -keyout " + p + "ca.key -out " + p + "ca.pem" +
                    " -days 2 -subj /CN=norb-test-ca-" + prefix) == 0 &&
           RunQuiet("openssl req" + key + " -keyout " + p + "server.key -out " + p + "server.csr" +
                    " -subj /CN=localhost") == 0 &&
           RunQuiet("openssl x509 -req -in " + p + "server.csr -CA " + p + "ca.pem -CAkey " + p +
                    "ca.key -CAcreateserial -days 2 -extfile " + p + "ext.cnf -out " + p + "server.pem") == 0;
}

bool NginxServer::Start(const std::string& docRoot, const TlsFiles* tls, int workers) {
    // The listening socket is handed to nginx as an inherited socket (the NGINX
    // variable of its binary upgrade), so that the ephemeral port is never free for
    // anyone else in between.
    mPort = mListener.Listen();
    if (mPort == 0) return false;
    // Remembered for Url(), which picks the scheme from it; the files themselves are read during
    // this call only.
    mTls = tls != nullptr;

    // nginx creates the temp directories named below, but not their common parent.
    std::filesystem::create_directories(std::filesystem::u8path(mDir / "temp"));
    // nginx reads and writes these as the host names them.
    const std::string dir = HostPath(mDir.Path());
    std::ostringstream conf;
    // Started as root, nginx would otherwise switch its workers to an unprivileged user, who may
    // be unable to read the test's files.
    if (HostIsRoot()) conf << "user root;\n";
    // The access log format is what tests compare with: path, Range header and status, as in
    // "/ten.bin bytes=1500- 206". A request without a Range header shows "-" in the middle.
    conf << "worker_processes " << workers << ";\n"
         << "error_log " << dir << "/error.log;\n"
         << "pid " << dir << "/nginx.pid;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n"
         << "  default_type application/octet-stream;\n"
         << "  log_format ranges '$uri $http_range $status';\n"
         << "  access_log " << dir << "/access.log ranges;\n"
         << "  client_body_temp_path " << dir << "/temp/body;\n"
         << "  proxy_temp_path " << dir << "/temp/proxy;\n"
         << "  fastcgi_temp_path " << dir << "/temp/fastcgi;\n"
         << "  uwsgi_temp_path " << dir << "/temp/uwsgi;\n"
         << "  scgi_temp_path " << dir << "/temp/scgi;\n"
         << "  sendfile on;\n"
         << "  tcp_nopush on;\n"
         << "  keepalive_requests 100000;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << mPort << (mTls ? " ssl" : "") << ";\n";
    if (mTls) {
        conf << "    ssl_certificate " << HostPath(tls->serverCert) << ";\n"
             << "    ssl_certificate_key " << HostPath(tls->serverKey) << ";\n";
    }
    conf << "    root " << HostPath(docRoot) << ";\n"
         << "  }\n"
         << "}\n";
    WriteWholeFile(mDir / "nginx.conf", conf.str());

    // With the daemon mode off, nginx stays in the process started here, so Stop() ends the server
    // itself. The -e option sends errors that precede the reading of the configuration to the same
    // log.
    const std::vector<std::string> argv = {
        "nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log", "-g", "daemon off;"};
    const bool started = mProcess.Start(argv, {}, false, &mListener, "NGINX");
    return started && WaitForPort(mPort);
}

void NginxServer::Stop() {
    // The process goes first, so the port stays held by our socket until the server has been
    // stopped.
    mProcess.Stop();
    mListener.Close();
}

std::string NginxServer::Url(const std::string& path) const {
    return std::string(mTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(mPort) + path;
}

// Reads the log anew on each call, so a caller can compare counts before and after a request. A
// log that does not exist yet gives an empty list.
std::vector<std::string> NginxServer::AccessLog() const {
    std::vector<std::string> lines;
    std::ifstream in(std::filesystem::u8path(mDir / "access.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool ScriptedServer::Start() {
    if (!mProcess.Start({"python3", NORB_SCRIPTED_SERVER}, {}, true)) return false;
    // The script announces its port as its first line of output. Text that is not a number becomes
    // 0, which the next line reports as a failed start.
    mPort = static_cast<uint16_t>(atoi(mProcess.FirstLine().c_str()));
    return mPort != 0;
}

std::string ScriptedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

}  // namespace norb_test
