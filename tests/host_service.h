// Programs of the Linux host that suites test against (nginx, python3 peers, Info-ZIP,
// openssl). On Linux a suite runs them itself; under Wine it asks the host service that
// its launcher, tests/host_service.py, runs beside it on 127.0.0.1.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace norb_test {

struct HostRun {
    int status;          // exit status; -1 when the command could not be run
    std::string output;  // its standard output
};

// Runs a /bin/sh command line on the host.
HostRun RunOnHost(const std::string& command);

// The host's name for a local path: the path itself on Linux, its Unix form under Wine.
std::string HostPath(const std::string& path);

// One word for the host's shell, quoted; a local absolute path in the host's form.
std::string HostWord(const std::string& text);

// A socket listening on 127.0.0.1 on the host, for host programs to inherit: the port
// is never free for anyone else between its choice and the program's start, nor
// while a program is restarted on it.
class HostListener {
public:
    HostListener() = default;
    ~HostListener() { Close(); }
    HostListener(const HostListener&) = delete;
    HostListener& operator=(const HostListener&) = delete;

    // The port, 0 on failure.
    uint16_t Listen();
    void Close();
    int64_t Id() const { return mId; }

private:
    int64_t mId = -1;  // the descriptor on Linux; the service's socket id under Wine
};

// One host program running in the background, stopped (SIGTERM, wait) by Stop or
// the destructor.
class HostProcess {
public:
    HostProcess() = default;
    ~HostProcess() { Stop(); }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Runs argv with the environment additions env ("NAME=value"). With a listener,
    // the program inherits its socket and socketVariable carries the descriptor as
    // "<fd>;" (nginx's inherited sockets). With captureFirstLine, Start waits for the
    // first line the program prints and keeps it.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool captureFirstLine,
               const HostListener* listener = nullptr, const char* socketVariable = nullptr);
    const std::string& FirstLine() const { return mFirstLine; }
    // Waits for the program to end by itself: its exit status (-1 when it did not
    // exit normally), and with captureFirstLine what it printed after the first line.
    HostRun Wait();
    void Stop();
    bool Running() const { return mId > 0; }

private:
    int64_t mId = -1;  // pid on Linux; the service's process id under Wine
    int mStdout = -1;  // Linux: read end of the program's standard output
    std::string mFirstLine;
};

// Waits until something accepts TCP connections on 127.0.0.1:port (up to ~10 s).
bool WaitForPort(uint16_t port);

}  // namespace norb_test
