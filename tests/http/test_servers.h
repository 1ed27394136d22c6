// Real servers for the HTTP suites: nginx on 127.0.0.1 (plain or TLS) and a small scripted
// server (python3) for answers nginx cannot give on demand. Both run as child processes
// with their files in a temporary folder that goes away with them.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace norb_test {

// The bytes of the generated test files: position-dependent, so that a wrong offset shows.
uint8_t PatternByte(uint64_t position);
std::vector<uint8_t> PatternBytes(uint64_t offset, size_t length);
// Writes size pattern bytes to path.
void WritePatternFile(const std::string& path, uint64_t size);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& text);

// A certificate authority and a server certificate for 127.0.0.1 and localhost it signed,
// made with the openssl tool.
struct TlsFiles {
    std::string caPem;       // the authority's certificate
    std::string serverCert;  // server certificate file
    std::string serverKey;   // server key file
};
// Makes a CA and a server certificate under dir; false when openssl failed.
bool MakeTlsFiles(const std::string& dir, const std::string& prefix, TlsFiles* files);

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv with the descriptor keepFd left open (-1: none) and the environment
    // additions env ("NAME=value"); stdout goes to a pipe when captureStdout.
    bool Start(const std::vector<std::string>& argv, int keepFd, const std::vector<std::string>& env,
               bool captureStdout);
    // The first line the child wrote to its standard output (captureStdout only).
    std::string ReadLine();
    // SIGTERM, then waits.
    void Stop();
    bool Running() const { return mPid > 0; }

private:
    pid_t mPid = -1;
    int mStdout = -1;
};

// nginx serving one folder on an ephemeral port of 127.0.0.1, with an access log
// that records the Range header of every request.
class NginxServer {
public:
    NginxServer() = default;
    ~NginxServer() { Stop(); }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // tls: serve HTTPS with those files instead of HTTP. workers: nginx worker processes.
    bool Start(const std::string& docRoot, const TlsFiles* tls = nullptr, int workers = 1);
    void Stop();
    uint16_t Port() const { return mPort; }
    std::string Url(const std::string& path) const;
    // Lines of the access log so far: "<uri> <range header or -> <status>".
    std::vector<std::string> AccessLog() const;

private:
    TempFolder mDir;
    ChildProcess mProcess;
    uint16_t mPort = 0;
    bool mTls = false;
};

// The scripted server of tests/http/scripted_server.py on an ephemeral port.
class ScriptedServer {
public:
    ScriptedServer() = default;
    ~ScriptedServer() { mProcess.Stop(); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool Start();
    uint16_t Port() const { return mPort; }
    std::string Url(const std::string& path) const;

private:
    ChildProcess mProcess;
    uint16_t mPort = 0;
};

// Waits until something accepts TCP connections on 127.0.0.1:port (up to ~10 s).
bool WaitForPort(uint16_t port);

}  // namespace norb_test
