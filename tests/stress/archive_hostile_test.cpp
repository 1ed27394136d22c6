// Hostile archives: an end record that claims far more entries than the directory holds,
// entries that all point at one compressed stream, and a large archive walked by index.
// Each is bounded in time; the shared stream also in what it writes and in memory.
#include <norb/archive.h>

#include "tests/archive/archive_test_util.h"
#include "tests/archive/hostile_archives.h"
#include "tests/stress/stress_support.h"

using namespace stress;

namespace {

// Seconds a walk may take whose every step costs one entry: it needs well under one.
constexpr double kWalkSeconds = 20;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

uint64_t BytesBelow(const std::string& folder) {
    uint64_t total = 0;
    std::error_code error;
    for (const auto& e : fs::recursive_directory_iterator(folder, error)) {
        if (e.is_regular_file()) total += e.file_size();
    }
    return total;
}

}  // namespace

class ArchiveHostileTest : public ::testing::Test {
protected:
    TempFolder tmp;
};

// Everything that goes by index walks on from the current entry: listing and extracting
// the entries of a large archive one index after the other costs one step per entry,
// where a walk from the first entry each time took minutes.
TEST_F(ArchiveHostileTest, ManyEntriesByIndex) {
    constexpr int32_t kCount = 20000;
    std::string archive = tmp / "many.zip";
    RunResult made = Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(int(sys.argv[2])):
        z.writestr('d%02d/f%05d.txt' % (i % 50, i), str(i))
)",
                            {archive, std::to_string(kCount)});
    ASSERT_EQ(made.status, 0) << made.output;
    CUnzipper unzipper(archive.c_str());
    ASSERT_EQ(unzipper.GetFileCount(), kCount);

    auto start = Clock::now();
    Deadline listing(kWalkSeconds);
    UZ_FileInfo info;
    int32_t listed = 0;
    for (; listed < kCount && !listing.Passed(); ++listed) ASSERT_TRUE(unzipper.GetFileInfo(listed, info)) << listed;
    double listSeconds = SecondsSince(start);
    EXPECT_EQ(listed, kCount) << "the listing by index ran out of its " << kWalkSeconds << " s";

    start = Clock::now();
    Deadline extraction(kWalkSeconds * 3);  // 20,000 files are created, too
    std::string out = tmp / "out";
    int32_t extracted = 0;
    for (; extracted < kCount && !extraction.Passed(); ++extracted) {
        ASSERT_TRUE(unzipper.UnzipFile(extracted, out.c_str(), false)) << extracted;
    }
    double extractSeconds = SecondsSince(start);
    EXPECT_EQ(extracted, kCount) << "the extraction by index ran out of its " << kWalkSeconds * 3 << " s";
    EXPECT_EQ(ReadText(out + "/d49/f19999.txt"), "19999");
    Report("archive_many_entries", static_cast<uint64_t>(listed + extracted), 0,
           "list_s=" + std::to_string(listSeconds) + " extract_s=" + std::to_string(extractSeconds));
}

// A 189-byte archive whose zip64 end record claims 2^40 entries: the count is what the
// directory has room for, so a caller's walk over it ends at once, and the first entry
// that cannot be read ends an extraction.
TEST_F(ArchiveHostileTest, ClaimedEntryCount) {
    std::string archive = tmp / "claims.zip";
    ASSERT_TRUE(WriteHostileArchive("count", archive));
    CUnzipper unzipper(archive.c_str());
    const int32_t count = unzipper.GetFileCount();
    EXPECT_LE(count, 3);
    std::string out = tmp / "out";
    auto start = Clock::now();
    Deadline walk(kWalkSeconds);
    int32_t visited = 0, extracted = 0;
    for (; visited < count && !walk.Passed(); ++visited) {
        if (unzipper.UnzipFile(visited, out.c_str(), false)) ++extracted;
    }
    EXPECT_EQ(visited, count) << "the walk over the claimed count ran out of its " << kWalkSeconds << " s";
    EXPECT_EQ(extracted, 1);
    EXPECT_FALSE(unzipper.UnzipTo(out.c_str(), false));
    EXPECT_EQ(ReadText(out + "/a.txt"), "hello");
    Report("archive_claimed_count", static_cast<uint64_t>(visited), 0,
           "count=" + std::to_string(count) + " walk_s=" + std::to_string(SecondsSince(start)));
}

// 24 entries that all point at one deflate stream of 256 MiB of zeros: an archive of
// about 262 KB that would extract to 6 GiB. The first entry extracts; every other one
// is refused before it writes anything.
TEST_F(ArchiveHostileTest, EntriesSharingOneStream) {
    constexpr int32_t kEntries = 24;
    constexpr uint64_t kEntrySize = uint64_t(256) << 20;
    std::string archive = tmp / "shared.zip";
    ASSERT_TRUE(WriteHostileArchive("shared", archive, {std::to_string(kEntries), std::to_string(kEntrySize)}));
    EXPECT_LT(fs::file_size(archive), 300u * 1024);
    long rssBefore = RssKiB();
    auto start = Clock::now();
    std::string out = tmp / "out";
    CUnzipper unzipper(archive.c_str());
    ASSERT_EQ(unzipper.GetFileCount(), kEntries);
    EXPECT_FALSE(unzipper.UnzipTo(out.c_str(), false));
    for (int32_t i = 1; i < kEntries; ++i) EXPECT_FALSE(unzipper.UnzipFile(i, out.c_str(), true)) << i;
    double seconds = SecondsSince(start);
    uint64_t written = BytesBelow(out);
    EXPECT_EQ(written, kEntrySize);
    EXPECT_LT(seconds, kWalkSeconds * 3);
    long growth = RssKiB() - rssBefore;
    if (RssBounded()) {
        EXPECT_LT(growth, kRssGrowthKiB);
    }
    Report("archive_shared_stream", kEntries, 0,
           "written=" + std::to_string(written) + " s=" + std::to_string(seconds) +
               " rss_growth_kib=" + std::to_string(growth));
}
