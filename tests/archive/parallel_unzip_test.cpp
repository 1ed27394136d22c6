// Whole-archive extraction on several threads leaves what the one-thread run leaves: the
// same result and the same tree, for honest archives and for hostile or damaged ones.
#include "archive_test_util.h"
#include "hostile_archives.h"

#include <map>

namespace {

const int32_t kThreadCounts[] = {1, 2, 8};

// Writes an archive with Python's zipfile from a program that fills the archive z (data
// is deflated unless the program says otherwise).
void MakeArchive(const std::string& archive, const std::string& fill) {
    RunResult r = Python(
        "import sys, zipfile, zlib\nwith zipfile.ZipFile(sys.argv[1], "
        "'w', zipfile.ZIP_DEFLATED) as z:\n" +
            fill,
        {archive});
    ASSERT_EQ(r.status, 0) << r.output;
}

// Every entry below folder: "d" for a folder, else the file's bytes and time.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (const auto& e : fs::recursive_directory_iterator(folder, error)) {
        std::string name = fs::relative(e.path(), folder).generic_string();
        tree[name] =
            e.is_directory() ? "d" : ReadText(e.path().string()) + "@" + std::to_string(MTime(e.path().string()));
    }
    return tree;
}

struct Outcome {
    bool result;
    std::map<std::string, std::string> tree;
};

// Extracts archive on threads threads into folder, made first.
Outcome Extract(const std::string& archive, const std::string& folder, int32_t threads, bool ignorePath = false) {
    CUnzipper unzipper(archive.c_str());
    unzipper.SetThreadCount(threads);
    fs::create_directories(folder);
    bool result = unzipper.UnzipTo(folder.c_str(), ignorePath);
    return {result, Tree(folder)};
}

// many holds what one holds. A run that failed may also hold entries that come after its
// failure, which may have started before the failure was seen: their names start with
// later.
void ExpectSameUpToFailure(const Outcome& one, const Outcome& many, const std::string& later, const std::string& what) {
    EXPECT_EQ(many.result, one.result) << what;
    for (const auto& entry : one.tree)
        EXPECT_EQ(many.tree.count(entry.first) ? many.tree.at(entry.first) : "", entry.second)
            << what << " " << entry.first;
    for (const auto& entry : many.tree) {
        if (one.tree.count(entry.first)) continue;
        EXPECT_FALSE(one.result) << what << " " << entry.first;
        EXPECT_EQ(entry.first.rfind(later, 0), 0u) << what << " " << entry.first;
    }
}

}  // namespace

class ParallelUnzipTest : public ::testing::Test {
protected:
    TempFolder tmp;
};

// Many files in many folders, folder entries among them (each just before the first
// file that needs it), of every size and both methods.
TEST_F(ParallelUnzipTest, TreesMatchAtEveryThreadCount) {
    std::string archive = tmp / "many.zip";
    MakeArchive(archive, R"(
    import random
    rng = random.Random(5)
    seen = set()
    for i in range(600):
        folder = 'd%02d/s%d/' % (i % 23, i % 3)
        # A folder's entry comes just before its first file, as Info-ZIP writes them.
        for f in (folder.split('/')[0] + '/', folder):
            if f not in seen:
                seen.add(f)
                z.writestr(zipfile.ZipInfo(f, (2020, 1, 2, 3, 4, 6)), b'')
        if i % 50 == 0:
            z.writestr(zipfile.ZipInfo(folder + 'empty%d/' % i, (2020, 1, 2, 3, 4, 6)), b'')
        size = rng.choice([0, 1, 100, 5000, 70000, 300000])
        data = bytes(rng.getrandbits(8) for _ in range(size // 10)) * 10
        info = zipfile.ZipInfo(folder + 'f%04d.bin' % i, (2001 + i % 20, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 2 * (i % 30)))
        z.writestr(info, data, zipfile.ZIP_STORED if i % 4 == 0 else zipfile.ZIP_DEFLATED)
)");
    Outcome one = Extract(archive, tmp / "t1", 1);
    ASSERT_TRUE(one.result);
    EXPECT_EQ(one.tree.count("d05/s2/f0005.bin"), 1u);
    EXPECT_EQ(one.tree.at("d00/s0/empty0"), "d");
    for (int32_t threads : {2, 8, 0}) {
        Outcome many = Extract(archive, tmp / ("t" + std::to_string(threads) + "x"), threads);
        EXPECT_TRUE(many.result) << threads;
        EXPECT_EQ(many.tree, one.tree) << threads;
    }
}

// Entries whose paths meet keep their order: a later file replaces an earlier one of its
// name, a file where a folder stands (or the other way round) fails where one thread
// fails, and without paths every file lands in the one folder.
TEST_F(ParallelUnzipTest, EntriesWhosePathsMeetKeepTheirOrder) {
    struct Case {
        const char* name;
        const char* fill;
        bool ignorePath;
        bool result;
        const char* later;  // the names after the failing entry
    };
    const Case cases[] = {
        {"replaced", R"(
    for round in range(40):
        for i in range(10):
            z.writestr('same/f%d.txt' % i, 'round %d' % round)
)",
         false, true, ""},
        {"flattened", R"(
    for i in range(300):
        z.writestr('d%d/name%d.txt' % (i, i % 7), 'from %d' % i)
)",
         true, true, ""},
        {"file-then-folder", R"(
    for i in range(50):
        z.writestr('pre%d.txt' % i, 'x')
    z.writestr('a', 'a file')
    z.writestr('a/b', 'needs a as a folder')
    for i in range(50):
        z.writestr('post%d.txt' % i, 'y')
)",
         false, false, "post"},
        {"folder-then-file", R"(
    for i in range(50):
        z.writestr('pre%d.txt' % i, 'x')
    z.writestr('a/b', 'makes the folder a')
    z.writestr('a', 'a file where the folder is')
    for i in range(50):
        z.writestr('post%d.txt' % i, 'y')
)",
         false, false, "post"},
    };
    for (const Case& c : cases) {
        std::string archive = tmp / (std::string(c.name) + ".zip");
        MakeArchive(archive, c.fill);
        Outcome one = Extract(archive, tmp / (std::string(c.name) + "/1"), 1, c.ignorePath);
        EXPECT_EQ(one.result, c.result) << c.name;
        for (int32_t threads : kThreadCounts) {
            Outcome many = Extract(archive, tmp / (c.name + ("/" + std::to_string(threads))), threads, c.ignorePath);
            ExpectSameUpToFailure(one, many, c.later, c.name + (" " + std::to_string(threads)));
        }
    }
    EXPECT_EQ(ReadText(tmp / "replaced/8/same/f3.txt"), "round 39");
    EXPECT_EQ(ReadText(tmp / "flattened/8/name6.txt"), "from 293");
}

// Hostile and damaged archives: each gives the one-thread result and tree at every thread
// count, and no file outside the target.
TEST_F(ParallelUnzipTest, HostileArchivesAtEveryThreadCount) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* later;  // the names after the failing entry
    };
    auto hostile = [](const char* kind, std::vector<std::string> args) {
        return [=](const std::string& path) { ASSERT_TRUE(WriteHostileArchive(kind, path, args)); };
    };
    auto fill = [](const char* program) { return [=](const std::string& path) { MakeArchive(path, program); }; };
    // A run of good entries, then one whose data does not match its CRC, then more.
    auto damaged = [](const std::string& path) {
        MakeArchive(path, R"(
    for i in range(30):
        z.writestr('before/%02d.txt' % i, 'good %d ' % i * 500)
    z.writestr('bad.txt', ' '.join(str(i) for i in range(20000)))
    for i in range(30):
        z.writestr('after/%02d.txt' % i, 'good %d ' % i * 500)
)");
        std::string bytes = ReadText(path);
        size_t name = bytes.find("bad.txt");
        bytes[name + 7 + 100] ^= 0x55;  // inside its deflate stream
        WriteText(path, bytes);
    };
    const Case cases[] = {
        {"count", hostile("count", {}), ""},
        {"shared", hostile("shared", {"6", "200000"}), ""},
        {"outer-first", hostile("nested", {"outer-first"}), ""},
        {"inner-first", hostile("nested", {"inner-first"}), ""},
        {"names", fill(R"(
    for i in range(20):
        z.writestr('ok%d.txt' % i, 'fine')
    for name in ['../up.txt', '/abs.txt', 'C:drive.txt', 'a/../../up2.txt', '..\\up3.txt']:
        z.writestr(name, 'bad')
    z.writestr('late.txt', 'never reached')
)"),
         ""},
        {"damaged", damaged, "after"},
    };
    for (const Case& c : cases) {
        std::string archive = tmp / (std::string(c.name) + ".zip");
        c.make(archive);
        Outcome one = Extract(archive, tmp / (std::string(c.name) + "/1/out"), 1);
        EXPECT_FALSE(one.result) << c.name;
        for (int32_t threads : kThreadCounts) {
            std::string base = tmp / (c.name + ("/" + std::to_string(threads)));
            Outcome many = Extract(archive, base + NativePath("/out"), threads);
            // Refusals come before anything is written: the trees are the same. Damaged
            // data is found as it is extracted.
            ExpectSameUpToFailure(one, many, c.later, c.name + (" " + std::to_string(threads)));
            if (!c.later[0]) {
                EXPECT_EQ(many.tree, one.tree) << c.name << " " << threads;
            }
            // Beside the output folder nothing was written.
            EXPECT_EQ(Tree(base).size(), many.tree.size() + 1) << c.name << " " << threads;
        }
    }
    EXPECT_EQ(Tree(tmp / "damaged/1/out").count("bad.txt"), 0u);
    EXPECT_EQ(Tree(tmp / "damaged/1/out").count("before/29.txt"), 1u);
    EXPECT_EQ(Tree(tmp / "names/1/out").size(), 20u);
    EXPECT_EQ(
        Tree(tmp / "shared/8/out"),
        (std::map<std::string, std::string>{
            {"0000.bin", std::string(200000, '\0') + "@" + std::to_string(MTime(tmp / "shared/8/out/0000.bin"))}}));
}

// UnzipEach goes on past a failed entry and tells of every entry in directory order, at
// any thread count.
TEST_F(ParallelUnzipTest, EachEntryIsToldInOrder) {
    std::string archive = tmp / "each.zip";
    MakeArchive(archive, R"(
    for i in range(200):
        z.writestr('dir%d/' % i if i % 40 == 0 else ('../out%d.txt' if i % 33 == 0 else 'e%03d.txt') % i, 'data %d' % i)
)");
    struct Told {
        std::vector<std::string> names;
        std::vector<bool> extracted;
    };
    auto listen = [](void* context, const UZ_FileInfo& info, bool extracted) {
        auto* told = static_cast<Told*>(context);
        told->names.push_back(info.szFileName);
        told->extracted.push_back(extracted);
    };
    for (int32_t threads : kThreadCounts) {
        CUnzipper unzipper(archive.c_str());
        unzipper.SetThreadCount(threads);
        Told told;
        std::string out = tmp / ("each" + std::to_string(threads));
        EXPECT_FALSE(unzipper.UnzipEach(out.c_str(), false, listen, &told)) << threads;
        ASSERT_EQ(told.names.size(), 200u) << threads;
        for (int i = 0; i < 200; ++i) {
            bool refused = i % 33 == 0 && i % 40 != 0;
            EXPECT_EQ(told.extracted[static_cast<size_t>(i)], !refused) << i;
            if (!refused && i % 40 != 0) {
                EXPECT_EQ(told.names[static_cast<size_t>(i)], "e" + std::to_string(1000 + i).substr(1) + ".txt");
            }
        }
        EXPECT_EQ(ReadText(out + NativePath("/e199.txt")), "data 199");
        EXPECT_TRUE(fs::is_directory(out + NativePath("/dir160")));
    }
}

// More entries than the extraction keeps the paths of: it forgets only the paths of
// entries long complete, so a name met again at the end still waits for, and replaces,
// the first of that name.
TEST_F(ParallelUnzipTest, ALongRunForgetsOnlyCompletedPaths) {
#if defined(_WIN32)
    GTEST_SKIP() << "the same code runs on Linux; 66,000 files take Wine minutes";
#endif
    const std::string archive = tmp / "long.zip";
    RunResult made = Python(R"(
import sys, warnings, zipfile
warnings.simplefilter('ignore')  # the name given twice
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('again.txt', 'first')
    for i in range(int(sys.argv[2])):
        z.writestr('f%05d' % i, b'')
    z.writestr('again.txt', 'last')
)",
                            {archive, "66000"});
    ASSERT_EQ(made.status, 0) << made.output;
    CUnzipper unzipper(archive.c_str());
    unzipper.SetThreadCount(4);
    ASSERT_TRUE(unzipper.UnzipTo((tmp / "out").c_str(), false));
    EXPECT_EQ(ReadText(tmp / "out/again.txt"), "last");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "out"), fs::directory_iterator()), 66001);
}
