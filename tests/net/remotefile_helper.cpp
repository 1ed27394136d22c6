// A file server or a downloading client in a process of its own, for the tests that
// kill one side in the middle of a copy.
//   remotefile_helper server            serve on a free port; prints "PORT PID"
//   remotefile_helper download PORT REMOTE LOCAL
//                                       download, and die by SIGKILL after the first block
//                                       (on Windows: terminated, exit status 137)
//   remotefile_helper replace PORT REMOTE LOCAL
//                                       download over LOCAL again and again until
//                                       killed; prints "PID" first
#include <norb/remotefile.h>

#include "platform/text_convert.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

struct DieAfterFirstBlock : INetFileCopyProgressListener {
    int32_t OnNetFileCopyProgress(uint64_t, uint64_t, uint64_t, double, uint64_t*) override {
#if defined(_WIN32)
        TerminateProcess(GetCurrentProcess(), 128 + 9);
#else
        raise(SIGKILL);
#endif
        return 1;
    }
};

void WaitForever() {
#if defined(_WIN32)
    for (;;) Sleep(INFINITE);
#else
    for (;;) pause();
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "server") == 0) {
        CSocketFileServer server;
        for (uint16_t port = static_cast<uint16_t>(20000 + getpid() % 20000); !server.IsCreated(); ++port) {
            if (server.Create(port, "helper")) {
                printf("%u %d\n", port, static_cast<int>(getpid()));
                fflush(stdout);
            }
        }
        WaitForever();
    }
    if (argc == 5 && strcmp(argv[1], "download") == 0) {
        CSocketFileClient client;
        if (!client.Create("127.0.0.1", static_cast<uint16_t>(atoi(argv[2])), "helper")) return 2;
        DieAfterFirstBlock die;
        norb::detail::wstring16 remote = norb::detail::NarrowToWide(argv[3]);
        norb::detail::wstring16 local = norb::detail::NarrowToWide(argv[4]);
        return SocketFileCopyFromServer(&client, remote.c_str(), local.c_str(), 0, &die, 0) ? 0 : 3;
    }
    if (argc == 5 && strcmp(argv[1], "replace") == 0) {
        CSocketFileClient client;
        if (!client.Create("127.0.0.1", static_cast<uint16_t>(atoi(argv[2])), "helper")) return 2;
        printf("%d\n", static_cast<int>(getpid()));
        fflush(stdout);
        norb::detail::wstring16 remote = norb::detail::NarrowToWide(argv[3]);
        norb::detail::wstring16 local = norb::detail::NarrowToWide(argv[4]);
        tagNETCOPYOPTIONS options{};
        options.overwrite = 1;
        while (SocketFileCopyFromServerChecked(&client, remote.c_str(), local.c_str(), &options, nullptr, 0) ==
               NET_COPY_DONE) {
        }
        return 3;
    }
    fprintf(stderr, "usage: remotefile_helper server | download PORT REMOTE LOCAL | replace PORT REMOTE LOCAL\n");
    return 1;
}
