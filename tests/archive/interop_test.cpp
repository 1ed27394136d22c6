// Archives and gzip files exchanged with the peer tools: Info-ZIP zip/unzip, Python's
// zipfile and gzip, each run as a subprocess.
#include "tests/archive/archive_test_util.h"

namespace {

// A small tree of mixed files with known whole-second (even) local modification times.
struct Tree {
    // Names use forward slashes, so they serve both as paths below the root and, after "tree/", as
    // entry names.
    std::vector<std::pair<std::string, std::string>> files;  // relative name, data
    std::vector<std::string> folders;
};

Tree MakeTree(const std::string& root) {
    Tree tree;
    std::string random(70000, 0);
    // A fixed seed gives the same bytes on every run. The first step leaves 3554416254 in x, whose
    // top byte is 0xD3.
    uint32_t x = 12345;
    for (char& c : random) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of some text\n";
    tree.files = {{"text.txt", text},
                  {"random.bin", random},
                  {"empty.dat", ""},
                  {"sub/deep/x.txt", "x"},
                  {"sub/y.bin", std::string(5000, '\0')}};
    // "void" holds no file, so it survives an archive only through an entry of its own. The
    // expected entry count relies on this list being complete.
    tree.folders = {"sub", "sub/deep", "void"};
    for (const std::string& f : tree.folders) fs::create_directories(root + "/" + f);
    int minute = 0;
    for (const auto& f : tree.files) {
        WriteText(root + "/" + f.first, f.second);
        // The time is set after the write, which would otherwise replace it. Zip's basic time
        // field counts in two-second steps, so 42 survives unchanged. The minute runs from 0 to 4,
        // giving each file its own time.
        SetLocalMTime(root + "/" + f.first, 2019, 7, 14, 15, minute++, 42);
    }
    return tree;
}

std::string LocalStamp(const std::string& path) {
    // The format must stay equal to the one kDumpArchive prints, because the two are compared as
    // text.
    const tm local = LocalFields(MTime(path));
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string Hex(const std::string& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, since a negative char would index before the digits. Byte 0xD3 becomes "d3", as
    // Python's hex() writes it.
    for (unsigned char c : data) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Every file of the tree under root matches; folders exist; times are the sources'.
void ExpectTree(const Tree& tree, const std::string& source, const std::string& root) {
    for (const auto& f : tree.files) {
        EXPECT_EQ(ReadText(root + "/" + f.first), f.second) << f.first;
        EXPECT_EQ(MTime(root + "/" + f.first), MTime(source + "/" + f.first)) << f.first;
    }
    for (const std::string& f : tree.folders) EXPECT_TRUE(fs::is_directory(root + "/" + f)) << f;
}

}  // namespace

class InteropTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so both archive tests can use the name
    // "tree".
    TempFolder tmp;
};

TEST_F(InteropTest, NorbArchivesPassUnzipAndPython) {
    std::string source = tmp / "tree";
    Tree tree = MakeTree(source);
    std::string archive = tmp / "norb.zip";
    {
        // The block ends the zipper's life before the peer tools open the archive.
        CZipper zipper(archive.c_str());
        ASSERT_TRUE(zipper.AddFolderToZip(source.c_str(), false));
        ASSERT_TRUE(zipper.CloseZip());
    }
    RunResult test = RunCommand("unzip -t " + Quote(archive));
    EXPECT_EQ(test.status, 0) << test.output;

    RunResult dump = Python(kDumpArchive, {archive});
    ASSERT_EQ(dump.status, 0) << dump.output;
    std::vector<std::string> expected;
    for (const auto& f : tree.files) {
        // Built as kDumpArchive prints it: "tree/sub/deep/x.txt 1 2019-07-14 15:03:42 78". For the
        // empty file the line ends in the space before the missing data.
        expected.push_back("tree/" + f.first + " " + std::to_string(f.second.size()) + " " +
                           LocalStamp(source + "/" + f.first) + " " + Hex(f.second));
    }
    for (const std::string& f : tree.folders) {
        expected.push_back("tree/" + f + "/ 0 " + LocalStamp(source + "/" + f).substr(0, 16));
    }
    expected.push_back("tree/ 0 " + LocalStamp(source).substr(0, 16));
    std::vector<std::string> got = Lines(dump.output);
    // Folder times come from the system clock: compare them to the minute only.
    for (std::string& line : got) {
        // Keeps the 4 characters of "/ 0 " and 16 of the stamp, up to the minutes. File lines are
        // left whole, as no file name ends in a slash.
        if (line.find("/ 0 ") != std::string::npos) line = line.substr(0, line.find("/ 0 ") + 4 + 16);
    }
    EXPECT_EQ(Sorted(got), Sorted(expected));

    std::string out = tmp / "unzipped";
    RunResult unzip = RunCommand("unzip -q " + Quote(archive) + " -d " + Quote(out));
    ASSERT_EQ(unzip.status, 0) << unzip.output;
    ExpectTree(tree, source, out + "/tree");
}

TEST_F(InteropTest, PeerArchivesAreReadByNorb) {
    std::string source = tmp / "tree";
    Tree tree = MakeTree(source);
    std::string infozip = tmp / "infozip.zip";
    // Zip runs inside the temporary folder so that entry names start with "tree/" and not with the
    // folder's full path.
    RunResult zip = RunCommand("cd " + Quote(tmp.Path()) + " && zip -q -r infozip.zip tree");
    ASSERT_EQ(zip.status, 0) << zip.output;
    // Names are taken relative to the root's parent, which again puts "tree/" in front. Folders
    // are written as entries too, so this archive has the same entry count as Info-ZIP's.
    const char* python = R"(
import os, sys, zipfile
root, target, method, z64 = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == '1'
with zipfile.ZipFile(target, 'w', method) as z:
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, os.path.dirname(root))
        z.write(folder, rel)
        for f in files:
            p = os.path.join(folder, f)
            with open(p, 'rb') as src, z.open(zipfile.ZipInfo.from_file(p, os.path.join(rel, f)), 'w',
                                              force_zip64=z64) as dst:
                dst.write(src.read())
)";
    std::vector<std::string> archives = {infozip};
    for (const char* variant : {"0 0", "8 0", "8 1"}) {
        // Characters 0 and 2 are the two digits: "8 1" makes py81.zip, with method argument 8 and
        // zip64 fields forced.
        std::string name = tmp / (std::string("py") + variant[0] + variant[2] + ".zip");
        RunResult r = Python(python, {source, name, std::string(1, variant[0]), std::string(1, variant[2])});
        ASSERT_EQ(r.status, 0) << r.output;
        archives.push_back(name);
    }
    for (const std::string& archive : archives) {
        SCOPED_TRACE(archive);
        CUnzipper unzipper(archive.c_str());
        // 5 files, 3 folders and the entry of "tree" itself make 9.
        EXPECT_EQ(unzipper.GetFileCount(), static_cast<int32_t>(tree.files.size() + tree.folders.size() + 1));
        UZ_FileInfo info;
        ASSERT_TRUE(unzipper.GotoFile("tree/sub/deep/x.txt", false));
        ASSERT_TRUE(unzipper.GetFileInfo(info));
        EXPECT_EQ(info.dwUncompressedSize, 1u);
        // A folder entry is found by its name with the final slash.
        ASSERT_TRUE(unzipper.GotoFile("tree/void/", false));
        ASSERT_TRUE(unzipper.GetFileInfo(info));
        EXPECT_TRUE(info.bFolder);
        // Each archive gets its own output folder, so files from an earlier round cannot satisfy
        // the checks.
        std::string out = archive + ".out";
        ASSERT_TRUE(unzipper.UnzipTo(out.c_str(), false));
        ExpectTree(tree, source, out + "/tree");
    }
}

TEST_F(InteropTest, GzipStreamsBothWays) {
    std::string data;
    // The text starts "0", newline, "7919 15838 ": each tenth number, the first included, ends a
    // line.
    for (int i = 0; i < 20000; ++i) data += std::to_string(i * 7919) + (i % 10 ? " " : "\n");
    std::string ours = tmp / "ours.gz";
    {
        CZipFile file;
        ASSERT_EQ(file.Open(ours.c_str(), "wb9"), 1);
        EXPECT_EQ(file.Write(data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
    }
    RunResult back = RunCommand("gzip -dc " + Quote(ours));
    ASSERT_EQ(back.status, 0);
    // The output also carries gzip's error text, so even a warning would break this comparison.
    EXPECT_EQ(back.output, data);

    WriteText(tmp / "theirs", data);
    // gzip replaces "theirs" with "theirs.gz", the file opened next.
    ASSERT_EQ(RunCommand("gzip -9 " + Quote(tmp / "theirs")).status, 0);
    CZipFile file;
    ASSERT_EQ(file.Open((tmp / "theirs.gz").c_str(), "rb"), 1);
    // Ten bytes more than the data, so the read runs into the end: it must return the true size
    // and leave Eof at 1.
    std::string read(data.size() + 10, 0);
    EXPECT_EQ(file.Read(read.data(), static_cast<int32_t>(read.size())), static_cast<int32_t>(data.size()));
    read.resize(data.size());
    EXPECT_EQ(read, data);
    EXPECT_EQ(file.Eof(), 1);
}
