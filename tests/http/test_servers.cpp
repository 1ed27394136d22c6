// Child-process servers for the HTTP suites.
#include "test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef NORB_SCRIPTED_SERVER
#error "NORB_SCRIPTED_SERVER must name the scripted server"
#endif

namespace norb_test {

uint8_t PatternByte(uint64_t position) {
    // Bytes of the low and the high part of the position, mixed; repeats only after 2^32.
    uint32_t x = static_cast<uint32_t>(position) * 2654435761u;
    return static_cast<uint8_t>((x >> 24) ^ (position >> 32));
}

std::vector<uint8_t> PatternBytes(uint64_t offset, size_t length) {
    std::vector<uint8_t> out(length);
    for (size_t i = 0; i < length; ++i) out[i] = PatternByte(offset + i);
    return out;
}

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

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

namespace {

int RunQuiet(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

bool MakeTlsFiles(const std::string& dir, const std::string& prefix, TlsFiles* files) {
    const std::string p = dir + "/" + prefix;
    files->caPem = p + "ca.pem";
    files->serverCert = p + "server.pem";
    files->serverKey = p + "server.key";
    WriteWholeFile(p + "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    return RunQuiet("openssl req -x509" + ec + " -keyout " + p + "ca.key -out " + files->caPem +
                    " -days 2 -subj /CN=norb-test-ca-" + prefix) == 0 &&
           RunQuiet("openssl req" + ec + " -keyout " + files->serverKey + " -out " + p + "server.csr" +
                    " -subj /CN=localhost") == 0 &&
           RunQuiet("openssl x509 -req -in " + p + "server.csr -CA " + files->caPem + " -CAkey " + p +
                    "ca.key -CAcreateserial -days 2 -extfile " + p + "ext.cnf -out " + files->serverCert) == 0;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, int keepFd, const std::vector<std::string>& env,
                         bool captureStdout) {
    int pipeFds[2] = {-1, -1};
    if (captureStdout && pipe(pipeFds) != 0) return false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (captureStdout) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        execvp(args[0], args.data());
        _exit(127);
    }
    mPid = pid;
    if (captureStdout) {
        close(pipeFds[1]);
        mStdout = pipeFds[0];
    }
    return true;
}

std::string ChildProcess::ReadLine() {
    std::string line;
    char c = 0;
    while (mStdout >= 0 && read(mStdout, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

void ChildProcess::Stop() {
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        int status = 0;
        waitpid(mPid, &status, 0);
        mPid = -1;
    }
    if (mStdout >= 0) close(mStdout);
    mStdout = -1;
}

bool WaitForPort(uint16_t port) {
    for (int i = 0; i < 1000; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool NginxServer::Start(const std::string& docRoot, const TlsFiles* tls, int workers) {
    // The listening socket is made here and handed to nginx as an inherited socket (the
    // NGINX variable of its binary upgrade), so that the ephemeral port is never free
    // for anyone else in between.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 511) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    mPort = ntohs(addr.sin_port);
    mTls = tls != nullptr;

    const std::string dir = mDir.Path();
    std::filesystem::create_directories(dir + "/temp");
    std::ostringstream conf;
    if (geteuid() == 0) conf << "user root;\n";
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
        conf << "    ssl_certificate " << tls->serverCert << ";\n"
             << "    ssl_certificate_key " << tls->serverKey << ";\n";
    }
    conf << "    root " << docRoot << ";\n"
         << "  }\n"
         << "}\n";
    WriteWholeFile(dir + "/nginx.conf", conf.str());

    const std::vector<std::string> argv = {"nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log",
                                           "-g", "daemon off;"};
    const bool started = mProcess.Start(argv, fd, {"NGINX=" + std::to_string(fd) + ";"}, false);
    close(fd);
    return started && WaitForPort(mPort);
}

void NginxServer::Stop() { mProcess.Stop(); }

std::string NginxServer::Url(const std::string& path) const {
    return std::string(mTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(mPort) + path;
}

std::vector<std::string> NginxServer::AccessLog() const {
    std::vector<std::string> lines;
    std::ifstream in(mDir.Path() + "/access.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool ScriptedServer::Start() {
    if (!mProcess.Start({"python3", NORB_SCRIPTED_SERVER}, -1, {}, true)) return false;
    const std::string line = mProcess.ReadLine();
    mPort = static_cast<uint16_t>(atoi(line.c_str()));
    return mPort != 0;
}

std::string ScriptedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

}  // namespace norb_test
