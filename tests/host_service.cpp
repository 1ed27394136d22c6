// Host programs for the suites: run directly on Linux, through the host service under Wine.
#include "tests/host_service.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "tests/test_socket.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#endif

namespace norb_test {

// Makes one word for a POSIX shell: inside single quotes, spaces, dollar signs and backslashes
// have no special meaning.
std::string HostWord(const std::string& text) {
#if defined(_WIN32)
    // Only a path with a drive letter and a backslash, such as C:\tmp, is converted for the host;
    // other text goes through unchanged.
    const bool localPath = text.size() > 2 && text[1] == ':' && text[2] == '\\';
    const std::string word = localPath ? HostPath(text) : text;
#else
    const std::string& word = text;
#endif
    std::string out = "'";
    for (char c : word) {
        // A single quote cannot be escaped inside single quotes, so the quoted part is closed, an
        // escaped quote is added and a new part is opened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

#if defined(_WIN32)

namespace {

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not become negative and fall into the control
    // character branch; UTF-8 text is copied byte by byte.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    // The comma goes before every item but the first, so an empty list gives [].
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + JsonText(items[i]);
    return out + "]";
}

// "NAME=value" additions as a JSON object.
std::string JsonEnvironment(const std::vector<std::string>& env) {
    std::string out = "{";
    for (size_t i = 0; i < env.size(); ++i) {
        // Splits at the first equals sign, so A=b=c gives the name A and the value b=c. Without
        // one, the whole text is the name and the value is empty.
        const size_t eq = env[i].find('=');
        out += (i ? "," : "") + JsonText(env[i].substr(0, eq)) + ":" +
               JsonText(eq == std::string::npos ? "" : env[i].substr(eq + 1));
    }
    return out + "}";
}

// The defaults describe a failed request. What a and b hold depends on the operation: a is the
// exit status for run and wait and an id for listen and start, while b is the port for listen.
struct Answer {
    bool ok = false;
    int64_t a = -1;
    int64_t b = 0;
    std::string payload;
};

// One request to the service: fields is the JSON object's body without the token.
Answer Ask(const std::string& op, const std::string& fields) {
    Answer answer;
    const char* service = getenv("NORB_HOST_SERVICE");
    unsigned port = 0;
    char token[64] = {};
    // The variable holds a port and a token separated by a space. The limit of 63 characters
    // leaves room for the terminator.
    if (!service || sscanf(service, "%u %63s", &port, token) != 2) {
        fprintf(stderr, "host service: NORB_HOST_SERVICE is not set (run under tests/host_service.py)\n");
        return answer;
    }
    TestSocket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == kInvalidTestSocket || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (s != kInvalidTestSocket) CloseTestSocket(s);
        return answer;
    }
    // The newline ends the request, and an operation without fields adds no comma after its name.
    std::string request =
        "{\"token\":" + JsonText(token) + ",\"op\":" + JsonText(op) + (fields.empty() ? "" : "," + fields) + "}\n";
    // send may accept only part of the data, so the loop goes on from the first byte not yet sent.
    for (size_t sent = 0; sent < request.size();) {
        const int n = send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
        if (n <= 0) {
            CloseTestSocket(s);
            return answer;
        }
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buffer[65536];
    // Reads until the service closes the connection, which is why each request opens its own.
    for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    CloseTestSocket(s);
    const size_t end = reply.find('\n');
    long long a = 0, b = 0;
    unsigned long long length = 0;
    // The reply is a line with two numbers and a length, then the payload. For "0 0 5", a newline
    // and "hello", end is 5 and the size 11, so 11 - 5 - 1 = 5 matches. A reply cut short fails
    // this test and is dropped whole.
    if (end == std::string::npos || sscanf(reply.c_str(), "%lld %lld %llu", &a, &b, &length) != 3 ||
        reply.size() - end - 1 != length) {
        return answer;
    }
    answer.ok = true;
    answer.a = a;
    answer.b = b;
    answer.payload = reply.substr(end + 1);
    return answer;
}

}  // namespace

HostRun RunOnHost(const std::string& command) {
    const Answer answer = Ask("run", "\"command\":" + JsonText(command));
    if (!answer.ok) return {-1, {}};
    return {static_cast<int>(answer.a), answer.payload};
}

std::string HostPath(const std::string& path) {
    // Wine's own conversion: kernel32 exports it under Wine only.
    using ToUnix = char*(CDECL*)(const wchar_t*);
    // Looked up once. Where the export does not exist the pointer is null and the path is returned
    // as it came.
    static const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // A length of -1 makes the count include the terminator, so an empty path still gives 1 and
    // not 0.
    const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (!toUnix || units <= 0) return path;
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], units);
    char* unixPath = toUnix(wide.c_str());
    if (!unixPath) return path;
    std::string out = unixPath;
    // The result is memory from the process heap that the caller must free; it is copied into a
    // string first.
    HeapFree(GetProcessHeap(), 0, unixPath);
    return out;
}

uint16_t HostListener::Listen() {
    // Gives up an earlier socket first, so one object holds at most one. A port of 0 tells the
    // caller that listening failed.
    Close();
    const Answer answer = Ask("listen", "");
    if (!answer.ok) return 0;
    mId = answer.a;
    return static_cast<uint16_t>(answer.b);
}

void HostListener::Close() {
    if (mId > 0) Ask("unlisten", "\"socket\":" + std::to_string(mId));
    mId = -1;
}

bool HostProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        bool captureFirstLine, const HostListener* listener, const char* socketVariable) {
    Stop();
    std::string fields = "\"argv\":" + JsonList(argv) + ",\"env\":" + JsonEnvironment(env) +
                         ",\"first_line\":" + (captureFirstLine ? "true" : "false");
    // The socket lives in the service, so only its id and the variable's name are sent.
    if (listener) {
        fields += ",\"socket\":" + std::to_string(listener->Id()) + ",\"socket_env\":" + JsonText(socketVariable);
    }
    const Answer answer = Ask("start", fields);
    if (!answer.ok) return false;
    mId = answer.a;
    mFirstLine = answer.payload;
    return true;
}

HostRun HostProcess::Wait() {
    const Answer answer = mId > 0 ? Ask("wait", "\"id\":" + std::to_string(mId)) : Answer{};
    // The id is dropped whatever the answer was, so a later Stop sends no request for a process
    // that has been waited for.
    mId = -1;
    if (!answer.ok) return {-1, {}};
    return {static_cast<int>(answer.a), answer.payload};
}

void HostProcess::Stop() {
    if (mId > 0) Ask("stop", "\"id\":" + std::to_string(mId));
    mId = -1;
}

#else

HostRun RunOnHost(const std::string& command) {
    HostRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    // A command that did not exit normally, for example one ended by a signal, is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string HostPath(const std::string& path) { return path; }

uint16_t HostListener::Listen() {
    Close();
    // Close-on-exec keeps the socket out of child programs; HostProcess::Start lifts this for the
    // one child that is meant to have it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address has port 0, so the system picks a free one and getsockname reads it back.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 511) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) close(fd);
        return 0;
    }
    mId = fd;
    return ntohs(addr.sin_port);
}

void HostListener::Close() {
    // Here the id is a file descriptor, for which 0 is valid, unlike the service ids above.
    if (mId >= 0) close(static_cast<int>(mId));
    mId = -1;
}

bool HostProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        bool captureFirstLine, const HostListener* listener, const char* socketVariable) {
    Stop();
    const int keepFd = listener ? static_cast<int>(listener->Id()) : -1;
    std::vector<std::string> fullEnv = env;
    // The child finds the descriptor number in this variable, followed by a semicolon: descriptor
    // 5 gives NAME=5;.
    if (keepFd >= 0) fullEnv.push_back(std::string(socketVariable) + "=" + std::to_string(keepFd) + ";");
    int pipeFds[2] = {-1, -1};
    if (captureFirstLine && pipe(pipeFds) != 0) return false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp needs a null pointer after the last argument.
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (captureFirstLine) {
            // Descriptor 1 becomes a copy of the pipe's write end, so both original descriptors
            // can be closed.
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        // Clears close-on-exec in the child only, so the listening socket survives execvp while
        // the parent's copy keeps the flag.
        if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
        // putenv keeps the pointer and makes no copy; fullEnv stays alive until execvp replaces
        // the process.
        for (const std::string& e : fullEnv) putenv(const_cast<char*>(e.c_str()));
        execvp(args[0], args.data());
        // Reached only if execvp fails. _exit skips the exit handlers and buffers inherited from
        // the parent.
        _exit(127);
    }
    // While the parent held a write end, its reads would never see the end of the output.
    if (captureFirstLine) close(pipeFds[1]);
    if (pid < 0) {
        if (captureFirstLine) close(pipeFds[0]);
        return false;
    }
    mId = pid;
    if (captureFirstLine) {
        mStdout = pipeFds[0];
        // Read one byte at a time so that nothing after the first newline is taken; the rest stays
        // in the pipe for Wait. This blocks until the child writes a line or closes its output.
        char c = 0;
        while (read(mStdout, &c, 1) == 1 && c != '\n') mFirstLine.push_back(c);
    }
    return true;
}

HostRun HostProcess::Wait() {
    HostRun run{-1, {}};
    if (mId <= 0) return run;
    // The output is drained before waitpid, because a child facing a full pipe would never exit.
    char buffer[4096];
    ssize_t n;
    while (mStdout >= 0 && (n = read(mStdout, buffer, sizeof buffer)) > 0) run.output.append(buffer, size_t(n));
    int status = 0;
    if (waitpid(static_cast<pid_t>(mId), &status, 0) > 0 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    // Cleared before Stop, which then only closes the pipe and sends no signal to a process id
    // that may already belong to another process.
    mId = -1;
    Stop();
    return run;
}

void HostProcess::Stop() {
    if (mId > 0) {
        kill(static_cast<pid_t>(mId), SIGTERM);
        int status = 0;
        // Collects the ended child so that it does not remain as a zombie; the call blocks until
        // the child has gone.
        waitpid(static_cast<pid_t>(mId), &status, 0);
    }
    mId = -1;
    if (mStdout >= 0) close(mStdout);
    mStdout = -1;
}

#endif

bool WaitForPort(uint16_t port) {
    // Up to 1000 attempts with 10 ms between them, so about ten seconds when each connection is
    // refused at once.
    for (int i = 0; i < 1000; ++i) {
        // Each attempt uses a new socket, since one whose connect failed cannot be relied on for
        // another try. The attempt that succeeds is closed without sending anything.
        TestSocket s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        CloseTestSocket(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace norb_test
