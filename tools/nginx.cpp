/*
 * Finds an nginx binary and runs it as a child process that serves one folder over HTTP on a
 * loopback port. The constructor works in a fixed order: it opens the listening socket, writes a
 * configuration naming that port, spawns nginx with the socket inherited, then polls the port and
 * the child. mPid tells the destructor which process to stop, and mPort gives Url() its address.
 */
#include "nginx.h"

#include "tool_common.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace norbtool {

namespace {

bool Connects(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

}  // namespace

std::string FindNginx() {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Appended, so a binary found through PATH wins; these folders are often absent from an
    // ordinary user's PATH.
    path += ":/usr/sbin:/sbin:/usr/local/sbin";
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty element, as in "/usr/bin::/bin", would otherwise turn into "/nginx" at the
        // filesystem root.
        if (folder.empty()) continue;
        std::string candidate = folder + "/nginx";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

NginxServer::NginxServer(const std::string& binary, const fs::path& prefix, const fs::path& docRoot) {
    // The listening socket is made here and inherited by nginx (its NGINX variable), so the
    // ephemeral port is never free for anyone else in between.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so bind takes any free port and getsockname below writes the chosen one
    // back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 511) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        throw ToolError("cannot open a loopback port for nginx: " + LastSystemError());
    }
    mPort = ntohs(address.sin_port);

    fs::create_directories(prefix / "temp");
    const std::string dir = prefix.string();
    std::ofstream conf(prefix / "nginx.conf");
    // Workers of an nginx started by root otherwise switch to an unprivileged account, which may
    // be unable to read docRoot.
    if (geteuid() == 0) conf << "user root;\n";
    conf << "worker_processes 1;\n"
         << "error_log " << dir << "/error.log;\n"
         << "pid " << dir << "/nginx.pid;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  default_type application/octet-stream;\n"
         << "  access_log " << dir << "/access.log;\n"
         << "  client_body_temp_path " << dir << "/temp/body;\n"
         << "  proxy_temp_path " << dir << "/temp/proxy;\n"
         << "  fastcgi_temp_path " << dir << "/temp/fastcgi;\n"
         << "  uwsgi_temp_path " << dir << "/temp/uwsgi;\n"
         << "  scgi_temp_path " << dir << "/temp/scgi;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << mPort << ";\n"
         << "    root " << docRoot.string() << ";\n"
         << "  }\n"
         << "}\n";
    // Closing flushes the text to disk before nginx is spawned and reads it.
    conf.close();

    std::vector<std::string> args = {binary, "-p",         dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log",
                                     "-g",   "daemon off;"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // nginx takes descriptor numbers from this variable, each ended by a semicolon: descriptor 5
    // gives "NGINX=5;". The socket is made without SOCK_CLOEXEC, so the child keeps it under the
    // same number.
    std::vector<std::string> env = {"NGINX=" + std::to_string(fd) + ";"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // Pointers are taken only once env is complete, since growing the vector could move the
    // strings.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawn(&mPid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own copy, so the port stays open there; keeping this one would leave it
    // listening after nginx exits.
    close(fd);
    if (spawned != 0) {
        mPid = -1;
        throw ToolError("cannot start " + binary);
    }
    for (int attempt = 0; attempt < 500 && !Connects(mPort); ++attempt) {
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            mPid = -1;
            throw ToolError("nginx did not start (see " + dir + "/error.log)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

NginxServer::~NginxServer() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    int status = 0;
    // Blocks until the child has exited, and reaps it so that no zombie is left.
    waitpid(mPid, &status, 0);
}

std::string NginxServer::Url() const { return "http://127.0.0.1:" + std::to_string(mPort); }

}  // namespace norbtool
