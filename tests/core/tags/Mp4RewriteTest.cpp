#include "core/tags/Mp4Rewrite.h"

#include <gtest/gtest.h>

#include "core/tags/Chunks.h"
#include "core/tags/Embed.h"
#include "core/tags/Mp4Items.h"
#include "tests/core/tags/TagFixtures.h"

namespace quorl::tags {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;
using testing::readFile;
using testing::TagFolder;
using testing::writeFile;

constexpr std::string_view kRefused = "It isn't an M4A file the tags can go in";

std::string sampleTable(std::string_view table, const std::vector<std::uint64_t>& offsets) {
    const int width = table == "stco" ? 4 : 8;
    std::string body(4, '\0');
    appendBig(body, offsets.size(), 4);
    for (auto o : offsets) appendBig(body, o, width);
    return atom(table, body);
}

std::string movie(std::string_view table, const std::vector<std::uint64_t>& offsets, std::string_view udta = "") {
    const std::string stbl = atom("stbl", atom("stsd", "\0\0\0\0\0\0\0\0"s) + sampleTable(table, offsets));
    return atom("moov", atom("mvhd", std::string(100, '\0')) +
                            atom("trak", atom("tkhd", std::string(84, '\0')) + atom("mdia", atom("minf", stbl))) +
                            std::string(udta));
}

const std::string kFtyp = atom("ftyp", "M4A \0\0\0\0M4A mp42isom"s);
const std::string kMdat = atom("mdat", std::string(3000, 'a'));

// The atom at this path of types, or an empty view.
std::string_view find(std::string_view bytes, std::initializer_list<std::string_view> path) {
    for (auto type : path) {
        std::vector<Atom> atoms;
        if (!atomsIn(bytes, 0, atoms)) return {};
        const Atom* hit = nullptr;
        for (const auto& a : atoms) {
            if (a.type == type) {
                hit = &a;
                break;
            }
        }
        if (!hit) return {};
        const std::uint64_t skip = hit->header + (type == "meta" ? 4 : 0);
        bytes = bytes.substr(hit->offset + skip, hit->size - skip);
    }
    return bytes;
}

std::vector<std::uint64_t> entries(std::string_view table, int width) {
    std::vector<std::uint64_t> list;
    for (std::size_t at = 8; at + width <= table.size(); at += width) {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) v = (v << 8) | std::uint8_t(table[at + i]);
        list.push_back(v);
    }
    return list;
}

std::vector<std::string> types(std::string_view bytes) {
    std::vector<Atom> atoms;
    std::vector<std::string> list;
    if (atomsIn(bytes, 0, atoms)) {
        for (const auto& a : atoms) list.push_back(a.type);
    }
    return list;
}

class Mp4Rewrite : public TagFolder {
protected:
    FileTags tags() const {
        FileTags t;
        t.fields = {{"title", {"Song"}}};
        t.software = "Quorl";
        return t;
    }
    // Tags the file and returns the message; on failure checks that nothing changed.
    std::string tag(const std::string& input, const FileTags* with = nullptr) {
        writeFile(file("a.m4a"), input);
        const std::string message = embed(file("a.m4a"), Container::mp4, with ? *with : tags(), {});
        if (!message.empty()) {
            EXPECT_EQ(readFile(file("a.m4a")), input);
            EXPECT_EQ(names(), std::vector<std::string>{"a.m4a"});
        }
        return message;
    }
};

TEST_F(Mp4Rewrite, MovesChunkOffsetsByWhereTheMediaLands) {
    struct Case { const char* name; bool moovFirst; std::size_t freeBytes; };
    for (const Case c : {Case{"moov first", true, 0}, Case{"free between", true, 1024},
                         Case{"moov last", false, 0}, Case{"free before mdat, moov last", false, 8}}) {
        SCOPED_TRACE(c.name);
        const std::string free = c.freeBytes ? atom("free", std::string(c.freeBytes - 8, '\0')) : "";
        std::string input = kFtyp;
        const std::string moovProbe = movie("stco", {0, 0});
        const std::uint64_t mdatAt = kFtyp.size() + (c.moovFirst ? moovProbe.size() : 0) + free.size();
        const std::string moov = movie("stco", {mdatAt + 8, mdatAt + 1008});
        input += c.moovFirst ? moov + free + kMdat : free + kMdat + moov;
        ASSERT_EQ(tag(input), "");
        const std::string out = readFile(file("a.m4a"));
        const std::string_view newMoov = find(out, {"moov"});
        const std::int64_t grown = std::int64_t(newMoov.size() + 8) - std::int64_t(moov.size());
        const std::int64_t shift = (c.moovFirst ? grown : 0) - std::int64_t(free.size());
        EXPECT_EQ(entries(find(out, {"moov", "trak", "mdia", "minf", "stbl", "stco"}), 4),
                  (std::vector<std::uint64_t>{std::uint64_t(mdatAt + 8 + shift), std::uint64_t(mdatAt + 1008 + shift)}));
        EXPECT_EQ(types(out), (c.moovFirst ? std::vector<std::string>{"ftyp", "moov", "mdat"}
                                           : std::vector<std::string>{"ftyp", "mdat", "moov"}));
        EXPECT_EQ(find(out, {"mdat"}), std::string_view(kMdat).substr(8));
        // The first sample is still where the table says it is.
        EXPECT_EQ(out.substr(entries(find(out, {"moov", "trak", "mdia", "minf", "stbl", "stco"}), 4)[0], 4), "aaaa");
    }
}

TEST_F(Mp4Rewrite, NewUserDataIsAppendedLastWithHandlerAndItems) {
    ASSERT_EQ(tag(kFtyp + movie("stco", {}) + kMdat), "");
    const std::string out = readFile(file("a.m4a"));
    EXPECT_EQ(types(find(out, {"moov"})), (std::vector<std::string>{"mvhd", "trak", "udta"}));
    Items items;
    items.add("\xC2\xA9nam", data(1, "Song"));
    items.add("\xC2\xA9too", data(1, "Quorl"));
    EXPECT_EQ(find(out, {"moov", "udta"}), newMeta(items));
}

TEST_F(Mp4Rewrite, MergesAnExistingItemList) {
    const std::string ilst = atom("ilst", atom("\xA9nam", data(1, "Old")) + atom("\xA9too", data(1, "X")) +
                                              atom("----", atom("mean", "\0\0\0\0com.apple.iTunes"s) +
                                                               atom("name", "\0\0\0\0KEEP"s) + data(1, "k")) +
                                              atom("\xA9" "ART", data(1, "Ann")));
    const std::string hdlr = atom("hdlr", std::string(25, 'h'));
    const std::string udta = atom("udta", atom("name", "x"s) + atom("meta", "\x01\x02\x03\x04"s + hdlr + ilst));
    ASSERT_EQ(tag(kFtyp + movie("stco", {}, udta) + kMdat), "");
    const std::string out = readFile(file("a.m4a"));
    EXPECT_EQ(types(find(out, {"moov", "udta"})), (std::vector<std::string>{"name", "meta"}));
    const std::string_view meta = find(out, {"moov", "udta", "meta"});
    EXPECT_EQ(std::string(find(out, {"moov", "udta"})).find("meta\0\0\0\0"s) != std::string::npos, true);
    EXPECT_EQ(types(meta), (std::vector<std::string>{"hdlr", "ilst"}));
    EXPECT_EQ(meta.substr(0, hdlr.size()), hdlr);
    EXPECT_EQ(types(find(out, {"moov", "udta", "meta", "ilst"})),
              (std::vector<std::string>{"----", "\xA9" "ART", "\xA9nam", "\xA9too"}));
}

TEST_F(Mp4Rewrite, ChunkOffsetsThatLeaveTheirWidthAreRefused) {
    const std::uint64_t high = (std::uint64_t{1} << 32) - 256;
    // Moving the media 512 bytes on: a 32-bit table entry overflows, a 64-bit one does not.
    const std::string pad = atom("free", std::string(2000, '\0'));
    const std::string moov32 = movie("stco", {high});
    EXPECT_EQ(tag(kFtyp + kMdat + moov32), "");  // no move: fine
    FileTags large = tags();
    large.fields["comment"] = {std::string(600, 'c')};
    EXPECT_EQ(tag(kFtyp + movie("stco", {high}) + kMdat, &large), "a.m4a has no tags: " + std::string(kRefused));
    EXPECT_EQ(tag(kFtyp + movie("co64", {high}) + kMdat, &large), "");
    const std::string out = readFile(file("a.m4a"));
    EXPECT_GT(entries(find(out, {"moov", "trak", "mdia", "minf", "stbl", "co64"}), 8)[0], high + 512);
    // Moving back past zero.
    EXPECT_EQ(tag(kFtyp + pad + movie("stco", {4}) + kMdat), "a.m4a has no tags: " + std::string(kRefused));
}

TEST_F(Mp4Rewrite, MalformedFilesStayUntouched) {
    const std::string moov = movie("stco", {});
    std::string wrapping = kFtyp + moov + "\0\0\0\x01mdat"s;
    appendBig(wrapping, ~std::uint64_t{0} - 8, 8); // position + size wraps past 2^64
    wrapping += "data";
    std::string badTable = movie("stco", {});
    badTable[badTable.find("stco") + 8] = '\x7F'; // entry count far beyond the atom
    struct Case { const char* name; std::string input; std::string message; };
    for (const Case& c : {
             Case{"two mdat", kFtyp + moov + kMdat + kMdat, std::string(kRefused)},
             Case{"no mdat", kFtyp + moov, std::string(kRefused)},
             Case{"no moov", kFtyp + kMdat, std::string(kRefused)},
             Case{"64-bit size wraps", wrapping, std::string(kRefused)},
             Case{"atom past the end", kFtyp + moov + "\0\0\x10\0mdat"s, std::string(kRefused)},
             Case{"size below header", kFtyp + moov + "\0\0\0\x04mdat"s + kMdat, std::string(kRefused)},
             Case{"children do not parse", kFtyp + atom("moov", "\0\0\0\x30trak"s) + kMdat, std::string(kRefused)},
             Case{"short meta", kFtyp + movie("stco", {}, atom("udta", atom("meta", "\0\0"s))) + kMdat,
                  std::string(kRefused)},
             Case{"malformed table", kFtyp + badTable + kMdat, std::string(kRefused)},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tag(c.input), "a.m4a has no tags: " + c.message);
    }
}

TEST_F(Mp4Rewrite, RefusesAMovieAtomTooLargeToHold) {
    // A movie atom that claims 64 MiB and a byte, and truly ends within the (sparse) file.
    std::string head = kFtyp + kMdat;
    appendBig(head, kMaxMovieBytes + 1, 4);
    head += "moov";
    writeFile(file("a.m4a"), head);
    fs::resize_file(file("a.m4a"), head.size() - 8 + kMaxMovieBytes + 1);
    const std::string before = readFile(file("a.m4a"));
    EXPECT_EQ(embed(file("a.m4a"), Container::mp4, tags(), {}), "a.m4a has no tags: The file is too large for tags");
    EXPECT_EQ(readFile(file("a.m4a")), before);
    EXPECT_EQ(names(), std::vector<std::string>{"a.m4a"});
}

TEST_F(Mp4Rewrite, SizeZeroAtomRunsToTheEndAndIsCopiedWhole) {
    const std::string tail = "\0\0\0\0mdat"s + std::string(500, 'z');
    ASSERT_EQ(tag(kFtyp + movie("stco", {}) + tail), "");
    const std::string out = readFile(file("a.m4a"));
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(AtomsIn, ParsesOnlyCleanSequences) {
    std::vector<Atom> atoms;
    const std::string two = atom("aaaa", "x") + atom("bbbb", "");
    ASSERT_TRUE(atomsIn(two, 100, atoms));
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[1].offset, 109u);
    EXPECT_EQ(atoms[1].size, 8u);
    EXPECT_FALSE(atomsIn(two + "abc", 0, atoms));
    std::string wide = "\0\0\0\x01wide"s;
    appendBig(wide, 20, 8);
    wide += "body";
    ASSERT_TRUE(atomsIn(wide, 0, atoms));
    EXPECT_EQ(atoms[0].header, 16u);
    EXPECT_TRUE(atomsIn("\0\0\0\0rest123"s, 0, atoms));
    EXPECT_EQ(atoms[0].size, 11u);
    EXPECT_FALSE(atomsIn("\0\0\0\x01wide\0\0\0\0\0\0\0\x0F"s, 0, atoms));
}

} // namespace
} // namespace quorl::tags
