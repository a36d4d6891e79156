/*
 * Takes a library index through launches, folder edits, scans and cache files, and checks what it
 * publishes, signals and stores. The tests launch again over the same preferences and directory,
 * so a second launch() stands for a restart and sees what the first one stored. Scans run by hand:
 * background holds the job, runAll() runs it, and timers.runPending() publishes its result on the
 * index. settle() takes that to its end, so a test that wants to see a half-done state must step
 * through it itself.
 */
#include "LibraryFixture.h"

#include <QSignalSpy>

#include <cstdio>

namespace quorl::studio {
namespace {

// Adds nothing to the fixture; the type is there to give these tests their own suite name.
class LibraryIndexTest : public LibraryFixture {};

TEST_F(LibraryIndexTest, FirstLaunchUsesTheMadeDefaultFolderAndStoresNoFolders) {
    LibraryIndex& library = launch();
    EXPECT_EQ(LibraryIndex::defaultFolder(), path("Music/Quorl"));
    EXPECT_TRUE(std::filesystem::is_directory(path("Music/Quorl")));
    EXPECT_EQ(library.userFolders(), std::vector<std::string>{path("Music/Quorl")});
    // No sounds folder exists yet.
    EXPECT_EQ(library.folders(), library.userFolders());
    // The default folder is in use but not stored. A stored list would pin it as if the user had
    // chosen it.
    EXPECT_FALSE(preferences->contains("library.folders"));
    EXPECT_EQ(preferences->textList("library.favorites"), std::vector<std::string>{});
    EXPECT_FALSE(preferences->contains("library.tags"));
    EXPECT_FALSE(library.isScanning());
    EXPECT_FALSE(library.lastScan());
}

TEST_F(LibraryIndexTest, FoldersFavouritesAndTagsLastAcrossLaunches) {
    std::filesystem::create_directories(path("Sounds"));
    const std::string a = path("A"), b = path("B");
    LibraryIndex& first = launch();
    EXPECT_EQ(first.folders().front(), path("Sounds"));
    // Isolated trailing slashes do not matter: the sounds folder is known with or without one.
    EXPECT_TRUE(LibraryIndex::isQuorlSounds(path("Sounds") + "/"));
    first.addFolder(a + "/");
    first.addFolder(b);
    first.addFolder(path("Sounds"));  // already listed
    // Nothing here creates A or x, so the two spellings have to match by the text of the path,
    // with "." and "x/.." folded away.
    first.addFolder(a + "/./x/..");   // the same folder written otherwise
    EXPECT_EQ(first.userFolders(), (std::vector<std::string>{path("Music/Quorl"), a, b}));
    first.removeFolder(path("Music/Quorl"));
    first.removeFolder(path("Sounds")); // cannot go
    EXPECT_EQ(first.folders(), (std::vector<std::string>{path("Sounds"), a, b}));

    // The fields are path, folder, kind, size and modified. Favourites and tags are stored under
    // the path.
    const LibraryItem kick{a + "/Kick.wav", a, LibraryItem::Kind::audio, 1, 0};
    first.toggleFavorite(kick);
    first.toggleTag("  Punchy\n", kick);
    first.toggleTag("dry", kick);
    // Tags keep their case, so "Dry" is a second tag beside "dry" and does not toggle it off. The
    // list comes back in byte order, capitals first: "Dry", "Punchy", "dry". The first tag lost
    // its outer spaces and line break on the way in.
    first.toggleTag("Dry", kick);
    first.toggleTag(" \t", kick); // blank: nothing
    EXPECT_EQ(first.tags(kick), (std::vector<std::string>{"Dry", "Punchy", "dry"}));
    settle();

    // A stored sounds folder is dropped at start-up and never written back.
    preferences->setTextList("library.folders", {path("Sounds"), a, b});
    LibraryIndex& second = launch();
    EXPECT_EQ(second.userFolders(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(second.favorites(), std::set<std::string>{kick.path});
    EXPECT_EQ(second.tags(kick), (std::vector<std::string>{"Dry", "Punchy", "dry"}));
    // The launch dropped the sounds folder from its own list but left the stored one as it was.
    // The removals further down are what rewrite it.
    EXPECT_EQ(preferences->textList("library.folders"), (std::vector<std::string>{path("Sounds"), a, b}));

    // A second toggle undoes the first. When the last tag of an item goes, its entry goes too, so
    // the whole map is empty and not a path with an empty set.
    second.toggleFavorite(kick);
    for (const char* tag : {"Dry", "Punchy", "dry"}) second.toggleTag(tag, kick);
    EXPECT_TRUE(second.tags().empty());
    second.removeFolder(a);
    second.removeFolder(b);
    // Every folder removed: the next launch is back on the default folder.
    EXPECT_EQ(preferences->textList("library.folders"), std::vector<std::string>{});
    LibraryIndex& third = launch();
    // A stored empty list counts like no list at all, so the library is not left without a user
    // folder.
    EXPECT_EQ(third.userFolders(), std::vector<std::string>{path("Music/Quorl")});
    EXPECT_TRUE(third.favorites().empty());
    EXPECT_TRUE(third.tags().empty());
}

TEST_F(LibraryIndexTest, MistypedStoredValuesReadAsAbsent) {
    preferences->set("library.favorites", std::string("not a list"));
    // The entry for /a.wav is well formed, but the string under /b.wav voids the whole map: a
    // value is read entirely or not at all.
    preferences->set("library.tags", std::string(R"({"/a.wav": ["x"], "/b.wav": "y"})"));
    LibraryIndex& library = launch();
    EXPECT_TRUE(library.favorites().empty());
    EXPECT_TRUE(library.tags().empty());
    // Tags that read are written back sorted; an empty list is no entry.
    preferences->set("library.tags", std::string(R"({"/a.wav": ["b", "a"], "/c.wav": []})"));
    LibraryIndex& again = launch();
    EXPECT_EQ(again.tags(), (std::map<std::string, std::set<std::string>>{{"/a.wav", {"a", "b"}}}));
    EXPECT_EQ(preferences->text("library.tags"), std::string(R"({"/a.wav":["a","b"]})"));
}

TEST_F(LibraryIndexTest, AllTagsSitTogetherWithoutRegardToCase) {
    LibraryIndex& library = launch();
    const LibraryItem one{"/x/1.wav", "/x", LibraryItem::Kind::audio, 1, 0};
    const LibraryItem two{"/x/2.wav", "/x", LibraryItem::Kind::audio, 1, 0};
    for (const char* tag : {"kick", "Bright", "Kick", "alpha"}) library.toggleTag(tag, one);
    for (const char* tag : {"kick", "zeta", "Älter"}) library.toggleTag(tag, two);
    // "kick" sits on both items and is listed once. Case is folded first and bytes break the tie,
    // which puts "Kick" before "kick". "Älter" comes after "zeta" because its first byte is above
    // the ASCII letters; it is not sorted as an A.
    EXPECT_EQ(library.allTags(), (std::vector<std::string>{"alpha", "Bright", "Kick", "kick", "zeta", "Älter"}));
}

TEST_F(LibraryIndexTest, ScansPublishCacheAndSignalOnlyRealChanges) {
    write("Music/Quorl/Kick.wav");
    LibraryIndex& library = launch();
    // The spies are made before start(), since isScanning() turns true within that call and its
    // signal would be missed.
    QSignalSpy items(&library, &LibraryIndex::itemsChanged);
    QSignalSpy scanning(&library, &LibraryIndex::scanningChanged);
    QSignalSpy last(&library, &LibraryIndex::lastScanChanged);
    library.start();
    EXPECT_NE(library.watcher(), nullptr);
    EXPECT_TRUE(library.isScanning());
    library.start(); // a watcher lives: nothing more
    settle();
    ASSERT_EQ(library.items().size(), 1u);
    EXPECT_EQ(library.count(path("Music/Quorl/")), 1);
    EXPECT_EQ(items.count(), 1);
    // One signal for true and one for false. Had the second start() queued another scan, there
    // would be more.
    EXPECT_EQ(scanning.count(), 2);
    EXPECT_EQ(last.count(), 1);
    // The fake wall clock starts at 1,800,000,000 s after 1970.
    EXPECT_DOUBLE_EQ(*library.lastScan(), 1'800'000'000.0 - 978'307'200.0);

    // The clock moves on so that the second scan carries a new date: lastScan changes while the
    // items stay equal.
    timers.advance(std::chrono::seconds(5));
    library.rescan();
    settle();
    EXPECT_EQ(items.count(), 1); // the same items: no signal
    EXPECT_EQ(last.count(), 2);
}

TEST_F(LibraryIndexTest, RescansAskedDuringAScanMakeOneMore) {
    LibraryIndex& library = launch();
    QSignalSpy scanning(&library, &LibraryIndex::scanningChanged);
    library.rescan();
    library.rescan();
    library.rescan();
    library.rescan();
    // The first call queues a job; the three after it are remembered as a single wish for another
    // scan.
    EXPECT_EQ(background.pending(), 1u);
    background.runAll();
    timers.runPending(); // published: the one pending scan starts
    EXPECT_TRUE(library.isScanning());
    settle();
    EXPECT_FALSE(library.isScanning());
    // true, false for the first scan; the second starts within the first's publishing.
    EXPECT_EQ(scanning.count(), 4);
}

// A scan works on the folder list it started with, and its result is published as it stands. Items
// may therefore lag behind the folders for one scan, until the follow-up asked for by the folder
// change has run.
TEST_F(LibraryIndexTest, FolderChangesDuringAScanPublishTheRunningScanFirst) {
    write("Music/Quorl/Kick.wav");
    write("B/Snare.wav");
    LibraryIndex& library = launch();
    library.start();
    library.addFolder(path("B")); // the scan running has no B
    background.runAll();
    timers.runPending();
    EXPECT_EQ(library.items().size(), 1u);
    // Publishing the first result has started the follow-up scan, the one that will find
    // Snare.wav.
    EXPECT_TRUE(library.isScanning());
    settle();
    EXPECT_EQ(library.items().size(), 2u);

    // Removing takes the items out at once; the running scan brings them back, the next
    // takes them out again.
    library.rescan();
    library.removeFolder(path("B"));
    EXPECT_EQ(library.items().size(), 1u);
    background.runAll();
    timers.runPending();
    EXPECT_EQ(library.items().size(), 2u);
    settle();
    EXPECT_EQ(library.items().size(), 1u);
    EXPECT_EQ(library.count(path("B")), 0);
}

TEST_F(LibraryIndexTest, TrustedCacheGivesTheItemsBeforeAnyScan) {
    write("Music/Quorl/Drums/Kick \"1\".wav", "abc");
    write("Music/Quorl/Pad.quorlsampler");
    launch().start();
    settle();
    // A copy, because the next launch replaces the index these items came from.
    const auto scanned = index->items();
    ASSERT_EQ(scanned.size(), 2u);
    // Another program reads the file as JSON.
    const std::string check = "python3 -m json.tool '" + path("cache/Quorl/library-index.json") + "' > /dev/null";
    // The quotes in the file name put the escaping to the test. The check needs python3 on the
    // machine, and a shell status of 0 means the JSON parsed.
    EXPECT_EQ(std::system(check.c_str()), 0);

    // With the kick gone from disk, finding it in the next launch proves that the items came from
    // the cache.
    std::filesystem::remove_all(path("Music/Quorl/Drums"));
    LibraryIndex& next = launch();
    EXPECT_EQ(next.items(), scanned);
    EXPECT_DOUBLE_EQ(*next.lastScan(), 1'800'000'000.0 - 978'307'200.0);
    EXPECT_EQ(next.search([] { LibraryIndex::Query q; q.text = "kick"; return q; }(), 10).total, 1);
    // Launching reads the cache but queues no scan; that waits for start() or rescan().
    EXPECT_EQ(background.pending(), 0u);
}

// One cache file that has to be refused: name labels a failing check, text is the whole file.
struct BadCache {
    const char* name;
    std::string text;
};

TEST_F(LibraryIndexTest, CachesThatAreNotWholeAndOursAreIgnored) {
    const std::string folder = path("Music/Quorl");
    std::filesystem::create_directories(folder);
    // Opens an item with its path and folder and leaves the other keys to the caller, so that a
    // case can spoil or omit one of them.
    const auto item = [&](const std::string& extra) {
        return R"({"path":")" + folder + R"(/a.wav","folder":")" + folder + R"(",)" + extra + "}";
    };
    const std::string good = item(R"("kind":"audio","size":3,"modified":1.5)");
    const auto cache = [&](const std::string& folders, const std::string& items) {
        return R"({"folders":)" + folders + R"(,"items":[)" + items + R"(],"date":7})";
    };
    const std::string mine = "[\"" + folder + "\"]";
    std::filesystem::create_directories(path("cache/Quorl"));
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a launch reads it.
    const auto put = [&](const std::string& text) { std::ofstream(path("cache/Quorl/library-index.json")) << text; };

    // Keys it does not know are passed over, whatever they hold.
    put(R"({"v":{"a":[1,{"b":null}]},)" + cache(mine, item(R"("kind":"audio","extra":[[]],"size":3,"modified":1.5)")).substr(1));
    // No a.wav exists on disk, so the item can come from the cache alone. This also shows that the
    // template is accepted when nothing is wrong with it, which gives the refusals below their
    // meaning.
    ASSERT_EQ(launch().items().size(), 1u);
    EXPECT_EQ(index->items()[0].modified, 1.5);
    EXPECT_EQ(*index->lastScan(), 7);

    std::filesystem::create_directories(path("Sounds")); // the folder list now starts with it
    put(cache(mine, good));
    EXPECT_TRUE(launch().items().empty());
    // Puts the folder list back to the one the cases are written for. With Sounds still there each
    // of them would be refused for its folders, whatever else it held.
    std::filesystem::remove(path("Sounds"));

    for (const BadCache& bad : {
             BadCache{"another folder list", cache("[\"" + folder + "\",\"/x\"]", good)},
             BadCache{"folders in another order", cache("[\"/x\",\"" + folder + "\"]", good)},
             BadCache{"a missing key", cache(mine, item(R"("kind":"audio","size":3)"))},
             BadCache{"no date", R"({"folders":)" + mine + R"(,"items":[]})"},
             BadCache{"an unknown kind", cache(mine, item(R"("kind":"video","size":3,"modified":1)"))},
             BadCache{"a fractional size", cache(mine, item(R"("kind":"audio","size":3.5,"modified":1)"))},
             BadCache{"a number past double", cache(mine, item(R"("kind":"audio","size":3,"modified":1e999)"))},
             BadCache{"a mistyped path", R"({"folders":)" + mine + R"(,"items":[{"path":1,"folder":"","kind":"audio","size":1,"modified":1}],"date":1})"},
             BadCache{"invalid JSON", cache(mine, good).substr(0, 40)},
             BadCache{"trailing bytes", cache(mine, good) + "x"},
             BadCache{"not an object", "[]"},
         }) {
        put(bad.text);
        EXPECT_TRUE(launch().items().empty()) << bad.name;
        // The date goes with the items: a refused cache leaves no trace of a scan.
        EXPECT_FALSE(index->lastScan()) << bad.name;
    }
}

TEST_F(LibraryIndexTest, CacheRoundTripsEveryField) {
    // Values that are easily lost in text: quotes, a backslash, a line break, an accent, a size
    // beyond 32 bits, the distantPast date and small fractions. The doubles are compared exactly,
    // so they must be written with enough digits to read back the same.
    LibraryIndex::Cache cache{{"/a", "/b \"q\""},
                              {{"/a/x\\y\n.wav", "/a", LibraryItem::Kind::preset, 9'000'000'000, LibraryItem::distantPast},
                               {"/b \"q\"/é.wav", "/b \"q\"", LibraryItem::Kind::audio, 0, 1.25e-3}},
                              123456.789};
    const auto back = LibraryIndex::decodeCache(LibraryIndex::encodeCache(cache));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->folders, cache.folders);
    EXPECT_EQ(back->items, cache.items);
    EXPECT_EQ(back->date, cache.date);
}

// decodeCache can cut the text into pieces, and the number of pieces must not show in the result.
// The folder and the paths hold brackets, braces and "path" keys that look like the borders
// between items, so a cut made at such a spot inside a string would give wrong items.
TEST(LibraryCacheFile, ReadInPiecesItGivesWhatAWholeReadGives) {
    LibraryIndex::Cache cache{{"/lib", "/x],\"items\":[{\"path\":"}, {}, 42.5};
    for (int i = 0; i < 3000; ++i)
        cache.items.push_back({"/lib/Kit " + std::to_string(i) + "/},{\"path\": " + std::to_string(i) + ".wav", "/lib",
                               i % 7 == 0 ? LibraryItem::Kind::preset : LibraryItem::Kind::audio, i, 0.5 * i});
    const std::string text = LibraryIndex::encodeCache(cache);
    for (std::size_t pieces : {1u, 2u, 3u, 16u}) {
        const auto back = LibraryIndex::decodeCache(text, pieces);
        ASSERT_TRUE(back) << pieces;
        EXPECT_EQ(back->items, cache.items) << pieces;
        EXPECT_EQ(back->folders, cache.folders) << pieces;
        EXPECT_EQ(back->date, cache.date) << pieces;
    }
    // A fault in one piece fails the whole read, however it is cut.
    std::string broken = text;
    // Both strings are 14 bytes, so nothing else moves. Searching from the middle puts the fault
    // far from the start, where a check of the opening items alone would miss it.
    broken.replace(broken.find("\"kind\":\"audio\"", text.size() / 2), 14, "\"kind\":\"other\"");
    std::string unfinished = text.substr(0, text.size() - 1);
    for (std::size_t pieces : {1u, 3u}) {
        EXPECT_FALSE(LibraryIndex::decodeCache(broken, pieces)) << pieces;
        EXPECT_FALSE(LibraryIndex::decodeCache(unfinished, pieces)) << pieces;
    }
}

} // namespace
} // namespace quorl::studio
