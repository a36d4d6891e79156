/*
 * Builds real folder trees through the fixture and checks what one static LibraryIndex::scan of
 * them returns: which files become items, which folders are reported as visited, and in what order
 * the items come. Paths are compared in scan order and relative to the root, so one comparison
 * covers both selection and sorting. The later tests also shuffle a finished scan and put it
 * through sortByPath, because the order of the walk and the order of that sort have to agree.
 */
#include "LibraryFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace quorl::studio {
namespace {

class LibraryScan : public LibraryFixture {
protected:
    // Cuts the root and the "/" after it, so every item must lie below `root`. The scan's order is
    // kept, which lets callers check the sorting too.
    std::vector<std::string> paths(const LibraryIndex::Scan& scan, const std::string& root) const {
        std::vector<std::string> out;
        for (const LibraryItem& item : scan.items) out.push_back(item.path.substr(root.size() + 1));
        return out;
    }
};

// Extensions match whatever their case (Kick.WAV, Song.QUORL), and a name that is only "wav" has
// no extension to match. Folder.wav is a directory, so it is walked like any folder and gives no
// item.
TEST_F(LibraryScan, KeepsSoundsAndPresetsButNothingHiddenLinkedPackagedOrForeign) {
    const std::string root = path("Lib");
    write("Lib/Kick.WAV", "12345");
    write("Lib/Loop.Aif");
    write("Lib/Pad.quorlsampler");
    write("Lib/Film.mp4");
    write("Lib/.Kick.wav");
    write("Lib/.hidden/Snare.wav");
    write("Lib/Song.quorl/Audio/Take.wav");
    write("Lib/Song.QUORL/Take.wav");
    write("Lib/notes.txt");
    write("Lib/wav");
    write("Lib/Deep/Er/Est/Hat.flac");
    std::filesystem::create_directories(path("Lib/Folder.wav"));
    // Both links point at things the scan keeps, so only their being links can leave them out.
    // Following LinkedFolder would list Hat.flac a second time.
    ASSERT_EQ(::symlink(path("Lib/Kick.WAV").c_str(), path("Lib/Link.wav").c_str()), 0);
    ASSERT_EQ(::symlink(path("Lib/Deep").c_str(), path("Lib/LinkedFolder").c_str()), 0);
    // A name that is not UTF-8 could not be stored in the cache.
    std::ofstream(root + "/Bad\xFF.wav") << "x";

    // The root is passed with a trailing "/", yet items and visited folders are expected under the
    // root without it.
    const auto scan = LibraryIndex::scan({root + "/"});
    EXPECT_EQ(paths(scan, root), (std::vector<std::string>{"Deep/Er/Est/Hat.flac", "Film.mp4", "Kick.WAV",
                                                            "Loop.Aif", "Pad.quorlsampler"}));
    const auto kick = std::find_if(scan.items.begin(), scan.items.end(), [](const auto& i) { return i.name() == "Kick"; });
    ASSERT_NE(kick, scan.items.end());
    EXPECT_EQ(kick->folder, root);
    EXPECT_EQ(kick->size, 5);
    EXPECT_EQ(kick->kind, LibraryItem::Kind::audio);
    // Index 4 is Pad.quorlsampler, the last of the five sorted paths checked above.
    EXPECT_EQ(scan.items[4].kind, LibraryItem::Kind::preset);
    // 2001 is 978,307,200 s after 1970: a file written now is decades later.
    EXPECT_GT(kick->modified, 20.0 * 365 * 86400);
    // Every folder walked, and none of those the walk keeps out of.
    std::vector<std::string> visited = scan.visited;
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{root, root + "/Deep", root + "/Deep/Er", root + "/Deep/Er/Est",
                                                 root + "/Folder.wav"}));
}

// A library past the cap: the index stops at it exactly, and a later folder adds nothing.
TEST_F(LibraryScan, AnIndexPastTheCapStopsAtItAndLaterFoldersAddNothing) {
    const std::string root = path("Huge");
    const std::size_t perFolder = 1000;
    // The division rounds down and the extra folder makes up for it, so the files always outnumber
    // the cap: a limit of 2500 would give 3 folders and 3000 files.
    const std::size_t folders = LibraryIndex::itemLimit / perFolder + 1; // one folder past the cap
    for (std::size_t f = 0; f < folders; ++f) {
        const std::string folder = root + "/Set " + std::to_string(f);
        std::filesystem::create_directories(folder);
        for (std::size_t k = 0; k < perFolder; ++k) {
            const std::string file = folder + "/Hit " + std::to_string(k) + ".wav";
            // Empty files are enough here, since only names and counts are checked. Each
            // descriptor is closed at once, so the loop never holds more than one.
            const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << file;
            ::close(fd);
        }
    }
    write("Later/Kick.wav");
    // The order of the two roots matters: the first alone fills the index, so Kick.wav in the
    // second must be missing.
    const auto scan = LibraryIndex::scan({root, path("Later")});
    ASSERT_EQ(scan.items.size(), LibraryIndex::itemLimit);
    EXPECT_TRUE(std::all_of(scan.items.begin(), scan.items.end(), [&](const LibraryItem& i) { return i.folder == root; }));
}

TEST_F(LibraryScan, SortsByNaturalOrderAndListsNestedFoldersTwice) {
    const std::string root = path("Lib");
    write("Lib/Kick 10.wav");
    write("Lib/Kick 2.wav");
    write("Lib/kick 1.wav");
    write("Lib/Inner/Snare.wav");
    // Inner is reached through Lib and again as a library folder of its own, so four files give
    // five items. The folder that does not exist adds nothing and does not stop the scan.
    const auto scan = LibraryIndex::scan({root, root + "/Inner", path("Missing")});
    ASSERT_EQ(scan.items.size(), 5u);
    EXPECT_EQ(scan.items[0].path, root + "/Inner/Snare.wav");
    EXPECT_EQ(scan.items[1].path, root + "/Inner/Snare.wav");
    // Stable: the first folder's find first.
    EXPECT_EQ(scan.items[0].folder, root);
    EXPECT_EQ(scan.items[1].folder, root + "/Inner");
    EXPECT_EQ(paths(scan, root), (std::vector<std::string>{"Inner/Snare.wav", "Inner/Snare.wav", "kick 1.wav",
                                                            "Kick 2.wav", "Kick 10.wav"}));
}

TEST_F(LibraryScan, WalkOrderIsThePathOrderEvenWhereFoldersDifferOnlyInCase) {
    // A folder meets its siblings as its name and a "/": "Drums 2/" and "Drums.wav" come first;
    // "Drums" and "drums" are one name to the order, so their files interleave.
    const std::string root = path("Lib");
    for (const char* file : {"Drums/b.wav", "drums/a.wav", "drums/c.wav", "Drums 2/x.wav", "Drums.wav", "Drums10/y.wav",
                             "Drums9/z.wav"})
        write("Lib/" + std::string(file));
    auto scan = LibraryIndex::scan({root});
    // After "Drums" the next character decides: space sorts before ".", "." before "/", and "/"
    // before digits. Digits then compare by value, so Drums9 precedes Drums10.
    const std::vector<std::string> expected{"Drums 2/x.wav", "Drums.wav", "drums/a.wav", "Drums/b.wav", "drums/c.wav",
                                            "Drums9/z.wav", "Drums10/y.wav"};
    EXPECT_EQ(paths(scan, root), expected);
    std::reverse(scan.items.begin(), scan.items.end());
    LibraryIndex::sortByPath(scan.items);
    EXPECT_EQ(paths(scan, root), expected);
}

TEST_F(LibraryScan, ManyFoldersReadAheadGiveTheSameSortedWalk) {
    // Enough folders for the helpers that read ahead to meet the walk at every stage.
    const std::string root = path("Lib");
    std::size_t files = 0;
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b) {
            const std::string folder = "Lib/Set " + std::to_string(a) + "/Kit " + std::to_string(b) + (b % 2 ? "/Deep" : "");
            // The numbers come out as 0, 7, 4, so files are not created in the order expected
            // back.
            for (int c = 0; c < 3; ++c, ++files) write(folder + "/Hit " + std::to_string(c * 7 % 10) + ".wav");
        }
    for (int round = 0; round < 3; ++round) {
        auto scan = LibraryIndex::scan({root});
        ASSERT_EQ(scan.items.size(), files);
        // The root, 12 sets, 144 kits and the 72 Deep folders under odd kits: 229 in all.
        EXPECT_EQ(scan.visited.size(), 1u + 12 + 144 + 72);
        auto sorted = scan.items;
        std::reverse(sorted.begin(), sorted.end());
        // All paths differ, so sorting the reversed list has one possible result, and it must
        // equal the walk's.
        LibraryIndex::sortByPath(sorted);
        EXPECT_EQ(sorted, scan.items);
        EXPECT_EQ(scan.items.front().path, root + "/Set 0/Kit 0/Hit 0.wav");
        EXPECT_EQ(scan.items.back().path, root + "/Set 11/Kit 11/Deep/Hit 7.wav");
    }
}

} // namespace
} // namespace quorl::studio
