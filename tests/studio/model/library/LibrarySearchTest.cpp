/*
 * Runs searches and folder listings against an index of eight files in two library folders. SetUp
 * writes the files, stores the folders in the preferences, launches, rescans and settles before a
 * test reads the index, and a test that adds files must rescan and settle again. Searches return a
 * flat list in index order with a total, while contents shows one level: sub-folders with their
 * counts, and the files directly inside.
 */
#include "LibraryFixture.h"

namespace quorl::studio {
namespace {

using Query = LibraryIndex::Query;
using Kind = LibraryItem::Kind;

// Applies `set` to a default Query, so each case names only the filters it uses and the rest stay
// at their defaults.
template <typename Set>
Query query(Set set) {
    Query q;
    set(q);
    return q;
}

// One library folder "Lib" with drums, loops and presets, and a second folder "Two".
class LibrarySearch : public LibraryFixture {
protected:
    void SetUp() override {
        for (const char* file : {"Lib/Drums/Kicks/Kick 808.wav", "Lib/Drums/Kicks/Sub/Kick Deep.wav",
                                 "Lib/Drums/Snare Tight.wav", "Lib/Loops/Beat 120 bpm.wav", "Lib/Pads/Warm Pad.quorlsampler",
                                 "Lib/Kick Top.wav", "Two/808 Kick Long.wav", "Two/Vox.wav"})
            write(file);
        preferences->setTextList("library.folders", {path("Lib"), path("Two")});
        launch().rescan();
        settle();
        // Later expectations depend on this exact set, so a short index stops the test here rather
        // than failing in every case.
        ASSERT_EQ(index->items().size(), 8u);
    }
    const LibraryItem& item(const std::string& relative) const {
        for (const LibraryItem& i : index->items())
            if (i.path == path(relative)) return i;
        throw std::runtime_error("no item " + relative);
    }
    // Names carry no extension and keep the index's order. The default limit is far above the
    // eight files, so nothing is cut off.
    std::vector<std::string> found(const Query& query, int limit = 100) const {
        std::vector<std::string> names;
        for (const LibraryItem& i : index->search(query, limit).items) names.emplace_back(i.name());
        return names;
    }
};

TEST_F(LibrarySearch, WordsAndFiltersTogether) {
    // Both marks must be set before the cases run, since the tag and favourite cases look for
    // them.
    index->toggleTag("Punchy", item("Lib/Kick Top.wav"));
    index->toggleFavorite(item("Lib/Drums/Snare Tight.wav"));
    struct Case {
        const char* what;
        Query query;
        std::vector<std::string> names;
    };
    // Results follow path order, not closeness of match, so everything in Lib precedes Two: "Kick
    // 808" comes before "808 Kick Long". Each word has to match, but in any order. Words ignore
    // case where the tag filter does not: "punch" finds the tag Punchy, while the filter "punchy"
    // finds nothing.
    const Case cases[] = {
        {"words anywhere, spaces around", query([&](Query& q) { q.text = "  Kick   808 "; }), {"Kick 808", "808 Kick Long"}},
        {"across the folder's slash", query([&](Query& q) { q.text = "ums/ki"; }), {"Kick 808", "Kick Deep"}},
        {"the extension is not searched", query([&](Query& q) { q.text = "wav"; }), {}},
        {"nor the library folder's own name", query([&](Query& q) { q.text = "lib"; }), {}},
        {"a tag is found by words", query([&](Query& q) { q.text = "punch"; }), {"Kick Top"}},
        {"the tag filter is exact", query([&](Query& q) { q.tag = "punchy"; }), {}},
        {"the tag filter", query([&](Query& q) { q.tag = "Punchy"; }), {"Kick Top"}},
        {"kind", query([&](Query& q) { q.kind = Kind::preset; }), {"Warm Pad"}},
        {"folder", query([&](Query& q) { q.folder = path("Two"); }), {"808 Kick Long", "Vox"}},
        {"directory at any depth", query([&](Query& q) { q.directory = path("Lib/Drums/"); }), {"Kick 808", "Kick Deep", "Snare Tight"}},
        {"a directory is a whole component", query([&](Query& q) { q.directory = path("Lib/Dru"); }), {}},
        {"favourites", query([&](Query& q) { q.favoritesOnly = true; }), {"Snare Tight"}},
        {"category", query([&](Query& q) { q.category = LibraryCategory::kick; }), {"Kick 808", "Kick Deep", "Kick Top", "808 Kick Long"}},
        {"category with words", query([&](Query& q) { q.text = "deep"; q.category = LibraryCategory::kick; }), {"Kick Deep"}},
        {"loops by their folder", query([&](Query& q) { q.category = LibraryCategory::loop; }), {"Beat 120 bpm"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.query), c.names) << c.what;
}

TEST_F(LibrarySearch, LimitBoundsTheListNotTheTotal) {
    for (int i = 0; i < 200; ++i) write("Two/Many/Hit " + std::to_string(i) + ".wav");
    index->rescan();
    settle();
    const auto some = index->search(query([&](Query& q) { q.text = "hit"; }), 50);
    EXPECT_EQ(some.items.size(), 50u);
    EXPECT_EQ(some.total, 200);
    // Plain text order would put "Hit 10" third.
    EXPECT_EQ(some.items[2].name(), "Hit 2"); // index order, digits by value
    // A limit of zero or below gives an empty list but still the full total.
    for (int limit : {0, -5}) {
        const auto none = index->search(query([&](Query& q) { q.text = "hit"; }), limit);
        EXPECT_TRUE(none.items.empty());
        EXPECT_EQ(none.total, 200);
    }
}

TEST_F(LibrarySearch, ContentsListFoldersWithCountsAndADirectorysOwnFiles) {
    // Without a directory the listing is the library folders themselves. They stay listed at a
    // count of 0, unlike sub-folders further down.
    const auto top = index->contents(std::nullopt, query([&](Query& q) { q.category = LibraryCategory::vocal; }));
    EXPECT_EQ(top.folders, (std::vector<LibraryIndex::Subfolder>{{"Lib", path("Lib"), 0}, {"Two", path("Two"), 1}}));
    EXPECT_TRUE(top.items.empty());

    // The query's text and directory play no part in a listing; if they did, nothing here would
    // match. Kicks counts 2 because Sub/Kick Deep is included at any depth, while `items` holds
    // only files directly in Drums.
    const auto drums = index->contents(path("Lib/Drums"), query([&](Query& q) { q.text = "ignored"; q.directory = "/ignored"; }));
    EXPECT_EQ(drums.folders, (std::vector<LibraryIndex::Subfolder>{{"Kicks", path("Lib/Drums/Kicks"), 2}}));
    ASSERT_EQ(drums.items.size(), 1u);
    EXPECT_EQ(drums.items[0].name(), "Snare Tight");

    // A sub-folder whose items all fail the filter is not listed.
    const auto kicksOnly = index->contents(path("Lib") + "/", query([&](Query& q) { q.category = LibraryCategory::kick; }));
    // Drums counts its two kicks and not the snare, and Loops and Pads drop out. The trailing "/"
    // passed in does not show up in the paths returned.
    EXPECT_EQ(kicksOnly.folders, (std::vector<LibraryIndex::Subfolder>{{"Drums", path("Lib/Drums"), 2}}));
    ASSERT_EQ(kicksOnly.items.size(), 1u);
    EXPECT_EQ(kicksOnly.items[0].name(), "Kick Top");

    // The static form reads what it is given.
    const auto given = LibraryIndex::contents(path("Lib/Drums/Kicks"), query([&](Query& q) { q.category = LibraryCategory::kick; }), index->items(),
                                              index->folders(), {}, {});
    // Kick Deep is counted under Sub, which leaves Kick 808 as the one direct item.
    EXPECT_EQ(given.folders, (std::vector<LibraryIndex::Subfolder>{{"Sub", path("Lib/Drums/Kicks/Sub"), 1}}));
    EXPECT_EQ(given.items.size(), 1u);
}

TEST_F(LibrarySearch, SubfoldersSortByNaturalOrder) {
    for (const char* file : {"Two/Set 10/a.wav", "Two/set 2/a.wav", "Two/Set 1/a.wav"}) write(file);
    index->rescan();
    settle();
    std::vector<std::string> names;
    // The files directly in Two are not folders, so only the three sets appear.
    for (const auto& f : index->contents(path("Two"), {}).folders) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Set 1", "set 2", "Set 10"}));
}

} // namespace
} // namespace quorl::studio
