// norb demo: the main jobs end to end on this machine, with nothing set up beforehand.
#include "fetch.h"
#include "file_server.h"
#include "nginx.h"
#include "remote.h"
#include "tool_common.h"

#include <norb/archive.h>
#include <norb/net.h>

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace norbtool {

namespace {

// The demo's folder, of a fresh random name; removed with everything in it however the
// demo ends.
class TempFolder {
public:
    // Creating the folder is itself the test for a free name, so two demos running at once cannot
    // end up sharing one.
    TempFolder() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const fs::path parent = fs::temp_directory_path();
        for (int attempt = 0; attempt < 100 && mPath.empty(); ++attempt) {
            char name[32];
            // The mask keeps 48 bits, which print as exactly 12 hex digits.
            std::snprintf(name, sizeof name, "norb-demo-%012llx",
                          static_cast<unsigned long long>(random() & 0xffffffffffffULL));
            // create_directory is false when the name is taken: try another.
            if (fs::create_directory(parent / name)) mPath = parent / name;
        }
        // A constructor that throws gets no destructor call, and at this point no folder has been
        // made, so nothing is left behind.
        if (mPath.empty()) throw ToolError("cannot create a temporary folder in " + parent.string());
    }
    ~TempFolder() {
        // The error_code form keeps a failed removal from throwing, which would end the program if
        // a failed step were already unwinding.
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    // A copy would remove the folder a second time, or while the other object still used it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& Path() const { return mPath; }

private:
    // Set once, when the folder has been created, and constant from then on; RunDemo keeps a
    // reference to it.
    fs::path mPath;
};

// An HTTP server the caller runs: the demo puts its file into the served folder and
// fetches it from the URL.
struct DemoOptions {
    // Must address the same place as httpRoot, because the file is written through the folder and
    // read back through the URL.
    std::string httpUrl;
    std::string httpRoot;
};

// One row of the summary. A step that was skipped has 0 seconds, which PrintSummary shows as "-".
struct Step {
    std::string name;
    uint32_t files;
    uint64_t bytes;
    double seconds;
    std::string result;
};

void WriteFile(const fs::path& path, const std::string& data) {
    // Binary mode keeps line ends from being translated, so sizes and digests match the data
    // given. The parent folder must exist already.
    std::ofstream file(path, std::ios::binary);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers opening and
    // writing.
    if (!file) throw ToolError("cannot write " + path.string() + ": " + LastSystemError());
}

// Text, random bytes, an empty file and nested folders; the same tree on every run.
void MakeSampleTree(const fs::path& root) {
    // The fixed seed makes the random files repeatable. They all draw from this one generator, so
    // changing the order or size of the bytes calls below changes the contents of later files.
    std::mt19937 random(20261222);
    auto bytes = [&random](size_t count) {
        std::string data(count, '\0');
        for (char& c : data) c = static_cast<char>(random());
        return data;
    };
    fs::create_directories(root / "docs" / "notes");
    fs::create_directories(root / "data" / "raw");
    std::string readme = "norb demo tree\n";
    for (int line = 0; line < 2000; ++line) readme += "line " + std::to_string(line) + " of the sample text\n";
    WriteFile(root / "README.txt", readme);
    WriteFile(root / "docs" / "guide.txt", readme + readme);
    // The empty file exercises transfers of no data and the special digest in ExpectRemoteDigests.
    WriteFile(root / "docs" / "notes" / "empty.txt", "");
    WriteFile(root / "data" / "small.bin", bytes(1000));
    // 32 << 20 is 33554432 bytes. RunDemo names this file as the one to download, so renaming it
    // here means changing it there too.
    WriteFile(root / "data" / "raw" / "samples.bin", bytes(32 << 20));
    // One byte more than 512 KiB, so the file does not end on a power-of-two block boundary.
    WriteFile(root / "data" / "raw" / "odd-size.bin", bytes(524289));
}

// Relative path -> MD5 of every file below root.
std::map<std::string, std::string> DigestTree(const fs::path& root) {
    std::map<std::string, std::string> digests;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders get no entry, so the comparisons built on this map would not notice a missing
        // empty folder.
        if (!entry.is_regular_file()) continue;
        std::string hex;
        if (!Md5OfFile(entry.path().string(), &hex)) throw ToolError("cannot read " + entry.path().string());
        // Keys use '/' on every platform, which lets ExpectRemoteDigests append them to a remote
        // folder name.
        digests[fs::relative(entry.path(), root).generic_string()] = hex;
    }
    return digests;
}

uint64_t TreeBytes(const fs::path& root) {
    uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
}

// Throws at the first difference, with where naming the step, so returning at all means that the
// trees match.
void ExpectSameTree(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got,
                    const std::string& where) {
    for (const auto& entry : want) {
        auto found = got.find(entry.first);
        if (found == got.end()) throw ToolError(where + ": " + entry.first + " is missing");
        if (found->second != entry.second) throw ToolError(where + ": " + entry.first + " differs (MD5)");
    }
    // The loop has found all the wanted names in got, so a different size can just mean that got
    // holds more.
    if (got.size() != want.size()) throw ToolError(where + ": unexpected extra files");
}

// The steady clock is not moved when the system time is set, so a duration cannot come out
// negative.
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The server digests its own copy: MD5 on both sides of the link. The server's digest of
// an empty file is 16 zero bytes, as the library's file digest gives.
void ExpectRemoteDigests(CSocketFileClient& client, const std::string& remoteFolder,
                         const std::map<std::string, std::string>& want) {
    const std::string emptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
    for (const auto& entry : want) {
        uint8_t digest[16] = {};
        std::string path = remoteFolder + "/" + entry.first;
        // 32 zero characters are the hex form of those 16 zero bytes. Other files are compared
        // with the digest of the original.
        std::string expected = entry.second == emptyMd5 ? std::string(32, '0') : entry.second;
        // A failed request and a wrong digest are reported alike. Files the server holds beyond
        // those wanted are not noticed here; ExpectSameTree finds them on disk.
        if (!client.GetFileMD5(Wide(path).GetString(), digest) || HexOf(digest, 16) != expected) {
            throw ToolError("server copy of " + entry.first + " differs (MD5)");
        }
    }
}

// A token of 32 random bytes in hex, for the demo's servers alone.
std::string DemoToken() {
    std::random_device random;
    std::string token;
    for (int i = 0; i < 8; ++i) {
        // Eight hex digits and the terminator. Padding with zeros keeps the token at 8 * 8 = 64
        // characters whatever is drawn.
        char word[9];
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
        token += word;
    }
    return token;
}

// The demo serves as `norb serve` does by default, with TLS and a token: a certificate of
// its own (in its folder), a read-only server to pull from and a writable one for the push.
struct DemoServer {
    DemoServer(const fs::path& root, const ServerSecurity& security) : server(false) {
        // Port 0 lets the system pick a free port, so the real number is known just after Start
        // and is read from Port().
        server.Start(root.string(), "127.0.0.1", 0, security);
        std::printf("serving %s on 127.0.0.1:%u, %s, TLS, token required\n", root.string().c_str(), server.Port(),
                    security.readOnly ? "read-only" : "writable");
        // Flushed so that the line appears before the long steps even when the output goes to a
        // pipe.
        std::fflush(stdout);
    }
    ToolFileServer server;
};

// Pulls the sample from one server and pushes the pulled copy to the other. Both transfers are
// checked against the digests of the original tree, on disk and as the server reports them.
void RemoteSteps(const fs::path& work, const std::map<std::string, std::string>& digests, std::vector<Step>* steps) {
    ServerSecurity security;
    security.certFile = (work / "serve-cert.pem").string();
    security.keyFile = (work / "serve-key.pem").string();
    security.token = DemoToken();
    // The certificate must exist before its fingerprint is taken and before the servers start.
    // Both servers use it, so one ClientSecurity fits both connections.
    if (!TlsMakeSelfSignedCertificate(security.certFile.c_str(), security.keyFile.c_str(), "norb demo")) {
        throw ToolError("cannot make a certificate: " + LastErrorText());
    }
    ClientSecurity client;
    client.fingerprint = CertificateFingerprint(security.certFile);
    client.token = security.token;

    // The folder above the sample is served, which is why the remote name below is "sample".
    DemoServer source(work / "served", security);
    fs::create_directories(work / "inbox");
    // Changed between the two starts, so that the pull source is started read-only and just the
    // inbox is writable.
    security.readOnly = false;
    DemoServer inbox(work / "inbox", security);

    TransferOptions options;
    CSocketFileClient puller;
    ConnectFileClient(puller, "127.0.0.1:" + std::to_string(source.server.Port()), "demo", client);
    fs::create_directories(work / "pulled");
    TransferResult pulled = Pull(puller, "sample", (work / "pulled").string(), options);
    ExpectSameTree(digests, DigestTree(work / "pulled" / "sample"), "pull");
    ExpectRemoteDigests(puller, "sample", digests);
    steps->push_back({"pull (serve on loopback)", pulled.files, pulled.bytes, pulled.seconds, "MD5 ok, both sides"});

    CSocketFileClient pusher;
    ConnectFileClient(pusher, "127.0.0.1:" + std::to_string(inbox.server.Port()), "demo", client);
    // Sends the pulled copy, not the original, so the files have made a round trip by the time
    // they are checked.
    TransferResult pushed = Push(pusher, (work / "pulled" / "sample").string(), "returned", options);
    ExpectRemoteDigests(pusher, "returned", digests);
    ExpectSameTree(digests, DigestTree(work / "inbox" / "returned"), "push");
    steps->push_back({"push back", pushed.files, pushed.bytes, pushed.seconds, "MD5 ok, both sides"});
}

void ArchiveSteps(const fs::path& work, const fs::path& tree, const std::map<std::string, std::string>& digests,
                  std::vector<Step>* steps) {
    const std::string archive = (work / "sample.zip").string();
    // The size before compression; both rates in the summary are based on it, not on the size of
    // the archive.
    const uint64_t bytes = TreeBytes(tree);
    auto start = std::chrono::steady_clock::now();
    {
        CZipper zipper;
        // The root folder is the one above the tree, so entries are named "sample/..." and
        // extraction recreates that folder. CloseZip is part of the chain because the archive is
        // not finished until it succeeds.
        if (!zipper.OpenZip(archive.c_str(), tree.parent_path().string().c_str(), false) ||
            !zipper.AddFolderToZip(tree.string().c_str(), false) || !zipper.CloseZip()) {
            throw ToolError("cannot write " + archive);
        }
    }
    double zipSeconds = Since(start);
    char note[64];
    std::snprintf(note, sizeof note, "archive %s", FormatBytes(static_cast<double>(fs::file_size(archive))).c_str());
    steps->push_back({"zip", static_cast<uint32_t>(digests.size()), bytes, zipSeconds, note});

    const fs::path out = work / "unzipped";
    fs::create_directories(out);
    start = std::chrono::steady_clock::now();
    if (!CUnzipper::Unzip(archive.c_str(), out.string().c_str(), false)) throw ToolError("cannot extract " + archive);
    double unzipSeconds = Since(start);
    // The tree is looked for under its own name below out, matching the entry names made above.
    ExpectSameTree(digests, DigestTree(out / tree.filename()), "unzip");
    steps->push_back({"unzip", static_cast<uint32_t>(digests.size()), bytes, unzipSeconds, "MD5 ok"});
}

// Fetches url in four blocks and checks the copy against the MD5 of file.
Step FetchStep(const std::string& name, const fs::path& work, const fs::path& file, const std::string& url) {
    FetchOptions options;
    options.url = url;
    options.output = (work / "fetched.bin").string();
    options.blocks = 4;
    // The expected digest comes from the local file, not from anything the HTTP server says.
    if (!Md5OfFile(file.string(), &options.md5)) throw ToolError("cannot read " + file.string());
    FetchResult result = Fetch(options);
    return {name, 1, result.bytes, result.seconds, "MD5 ok"};
}

// The file is served from a copy in the caller's folder, removed again however the step ends.
Step CallerServerStep(const fs::path& work, const fs::path& file, const DemoOptions& demo) {
    // The name includes that of the temporary folder, random for each run, so it is unlikely to
    // meet a file of the caller's.
    const fs::path served = fs::path(demo.httpRoot) / ("norb-demo-" + work.filename().string() + ".bin");
    std::error_code error;
    // Without an overwrite option copy_file fails when the name is taken. The guard that removes
    // the file is set up after this, so a file that was already there is neither replaced nor
    // deleted.
    if (!fs::copy_file(file, served, error))
        throw ToolError("cannot write " + served.string() + ": " + error.message());
    // Its destructor also runs when the fetch throws. It holds a reference, so served must be
    // declared before it and outlive it.
    struct RemoveServed {
        const fs::path& path;
        ~RemoveServed() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } remove{served};
    std::string url = demo.httpUrl;
    if (url.empty() || url.back() != '/') url += '/';
    return FetchStep("fetch (4 blocks, --http)", work, file, url + served.filename().string());
}

void HttpStep(const fs::path& work, const fs::path& file, const DemoOptions& demo, std::vector<Step>* steps) {
    // A server named by the caller takes precedence, and nginx is then not even looked for.
    if (!demo.httpUrl.empty()) {
        steps->push_back(CallerServerStep(work, file, demo));
        return;
    }
    std::string nginx = FindNginx();
    if (nginx.empty()) {
        std::printf("http: skipped, nginx is not installed\n");
        // A missing nginx does not fail the demo; the row of zeros keeps the step visible in the
        // summary.
        steps->push_back({"fetch (4 blocks)", 0, 0, 0, "skipped: no nginx"});
        return;
    }
    // The file's own folder is the one served, so the URL needs just the file name. The server
    // object must live until the fetch has returned.
    NginxServer server(nginx, work / "nginx", file.parent_path());
    steps->push_back(FetchStep("fetch (4 blocks, nginx)", work, file, server.Url() + "/" + file.filename().string()));
}

void PrintSummary(const std::vector<Step>& steps) {
    std::printf("\n%-26s %6s %11s %9s %13s  %s\n", "STEP", "FILES", "BYTES", "TIME", "RATE", "RESULT");
    for (const Step& step : steps) {
        // The test avoids dividing by zero for steps that were skipped or took no measurable time.
        std::string rate = step.seconds > 0 ? FormatBytes(step.bytes / step.seconds) + "/s" : "-";
        std::string time = step.seconds > 0 ? FormatDuration(step.seconds) : "-";
        std::printf("%-26s %6u %11s %9s %13s  %s\n", step.name.c_str(), step.files,
                    FormatBytes(static_cast<double>(step.bytes)).c_str(), time.c_str(), rate.c_str(),
                    step.result.c_str());
    }
}

void RunDemo(const DemoOptions& demo) {
    // Checked first, so a bad URL is reported before the tree is built and the other steps have
    // run.
    if (!demo.httpUrl.empty()) CheckUrl(demo.httpUrl);
    // Declared before the rest, so it is destroyed last and the folder is removed after everything
    // that refers to it has gone.
    TempFolder temp;
    const fs::path& work = temp.Path();
    const fs::path tree = work / "served" / "sample";
    MakeSampleTree(tree);
    // Taken once from the fresh tree and used as the reference by the remote and archive steps, so
    // the tree must not change after this.
    const std::map<std::string, std::string> digests = DigestTree(tree);
    std::printf("sample tree: %zu files, %s in %s\n", digests.size(),
                FormatBytes(static_cast<double>(TreeBytes(tree))).c_str(), tree.string().c_str());
    std::fflush(stdout);

    std::vector<Step> steps;
    RemoteSteps(work, digests, &steps);
    ArchiveSteps(work, tree, digests, &steps);
    HttpStep(work, tree / "data" / "raw" / "samples.bin", demo, &steps);
    // Reached just when no step has thrown; after a failure there is no summary, not even for the
    // steps that passed.
    PrintSummary(steps);
    std::printf("\ndemo finished: every check passed\n");
}

}  // namespace

void AddDemoCommand(CLI::App& app) {
    // The parser writes into these fields and runs the callback after this function has returned.
    // The shared pointer held by the callback keeps them alive until then.
    auto options = std::make_shared<DemoOptions>();
    CLI::App* demo = app.add_subcommand(
        "demo", "Serve, pull, push, zip, unzip and download a sample tree on this machine, checking every file");
    CLI::Option* root = demo->add_option("--http-root", options->httpRoot,
                                         "The folder the --http server serves (the demo puts a file there)")
                            ->check(CLI::ExistingDirectory);
    CLI::Option* url = demo->add_option("--http", options->httpUrl,
                                        "Download from this running HTTP server instead of starting nginx");
    // Each option requires the other, so HttpStep can test httpUrl alone and rely on httpRoot
    // being given.
    url->needs(root);
    root->needs(url);
    demo->callback([options] { RunDemo(*options); });
}

}  // namespace norbtool
