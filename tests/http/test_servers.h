// Real servers for the HTTP suites: nginx on 127.0.0.1 (plain or TLS) and a small scripted
// server (python3) for answers nginx cannot give on demand. Both are programs of the host
// (tests/host_service.h) with their files in a temporary folder that goes away with them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/host_service.h"
#include "tests/temp_folder.h"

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
    HostListener mListener;
    HostProcess mProcess;
    uint16_t mPort = 0;
    bool mTls = false;
};

// The scripted server of tests/http/scripted_server.py on an ephemeral port.
class ScriptedServer {
public:
    ScriptedServer() = default;
    ~ScriptedServer() = default;
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool Start();
    uint16_t Port() const { return mPort; }
    std::string Url(const std::string& path) const;

private:
    HostProcess mProcess;
    uint16_t mPort = 0;
};

// Whether the host runs the suites as root (nginx then needs "user root").
bool HostIsRoot();

}  // namespace norb_test
