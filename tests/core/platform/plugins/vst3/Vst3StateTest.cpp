// Plug-in state and preset files as untrusted input: the "QR3S" layout round trip, malformed
// states and .vstpreset files refused without touching the plug-in, and preset folders.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/platform/plugins/vst3/Vst3Plugin.h"
#include "tests/core/platform/plugins/vst3/Vst3TestSupport.h"

namespace quorl::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Checks that a plug-in's state survives a save and restore, and that preset files are found,
// listed and applied. The integer helpers write little-endian values, from which presetFile builds
// .vstpreset images in memory; TempRoot writes those into a throwaway folder tree that loadSynth
// hands to the plug-in as a search root. The refusal tests share one pattern: build a valid image,
// damage a copy, and check that the plug-in's values or saved state and its restart flags stay as
// they were.
void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Patches a field that is already in the buffer; at + 8 must stay within out, since operator[]
// does not grow it.
void setU64(Bytes& out, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An expectation reports a failed load without leaving the helper, because the fatal ASSERT macros
// need a void function; callers therefore test the pointer themselves before using it.
std::unique_ptr<Vst3Plugin> loadSynth(const std::vector<std::string>& roots = {}) {
    std::string error;
    auto plugin = Vst3Plugin::load(test::fixtureBundle("Synth"), test::kSynthClass, error, roots);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

std::vector<double> valuesOf(const Vst3Plugin& plugin) {
    std::vector<double> values;
    for (const auto& parameter : plugin.parameters()) values.push_back(plugin.normalized(parameter.id));
    return values;
}

TEST(Vst3State, LayoutAndRoundTrip) {
    auto synth = loadSynth();
    ASSERT_TRUE(synth);
    synth->setNormalized(0, 0.125);
    synth->setNormalized(2, 0.625);
    Bytes bytes;
    ASSERT_TRUE(synth->state(bytes));
    // "QR3S", the component's "FIXS" and seven doubles, then the controller's "CTRL1".
    ASSERT_EQ(bytes.size(), 4u + 4 + 60 + 4 + 5);
    EXPECT_EQ(std::memcmp(bytes.data(), "QR3S", 4), 0);
    // Block sizes are 32-bit little-endian, so a size under 256 shows in its first byte: 60 is 4
    // bytes of tag plus 7 * 8 of doubles, and the controller's size field follows at 8 + 60 = 68.
    EXPECT_EQ(bytes[4], 60);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "FIXS", 4), 0);
    EXPECT_EQ(bytes[68], 5);
    EXPECT_EQ(std::memcmp(bytes.data() + 72, "CTRL1", 5), 0);

    auto other = loadSynth();
    ASSERT_TRUE(other);
    // Clears flags raised so far, so that the comparison below sees what setState alone raised.
    other->takeRestartFlags();
    ASSERT_TRUE(other->setState(bytes.data(), bytes.size()));
    EXPECT_EQ(valuesOf(*other), valuesOf(*synth));
    EXPECT_EQ(other->takeRestartFlags(), ControllablePlugin::kRestartParameters);
}

struct StateCase {
    const char* name;
    // Takes the bytes by value, so a case edits its own copy and the valid state stays intact for
    // the next one.
    std::function<Bytes(Bytes)> damage;
};

TEST(Vst3State, MalformedStatesAreRefusedWithoutTouchingThePlugin) {
    auto synth = loadSynth();
    ASSERT_TRUE(synth);
    Bytes valid;
    synth->setNormalized(0, 0.9);
    ASSERT_TRUE(synth->state(valid));
    // The live value now differs from the 0.9 in the saved state, so a refused state that was
    // applied even partly would show up in valuesOf.
    synth->setNormalized(0, 0.1);
    synth->takeRestartFlags();
    const auto before = valuesOf(*synth);
    const StateCase cases[] = {
        {"seven bytes", [](Bytes b) { return Bytes(b.begin(), b.begin() + 7); }},
        {"wrong magic", [](Bytes b) { b[3] = 'X'; return b; }},
        {"component past the end", [](Bytes b) { b[4] = 61; return b; }},
        {"component size near 2^32", [](Bytes b) { b[4] = b[5] = b[6] = 0xFF; b[7] = 0xFF; return b; }},
        {"no room for the controller size", [](Bytes b) { return Bytes(b.begin(), b.begin() + 8 + 60 + 3); }},
        {"controller past the end", [](Bytes b) { b[68] = 6; return b; }},
        {"controller size near 2^32", [](Bytes b) { b[68] = b[69] = b[70] = b[71] = 0xFF; return b; }},
        {"empty", [](Bytes) { return Bytes(); }},
    };
    for (const StateCase& c : cases) {
        const Bytes damaged = c.damage(valid);
        EXPECT_FALSE(synth->setState(damaged.data(), damaged.size())) << c.name;
        EXPECT_EQ(valuesOf(*synth), before) << c.name;
        EXPECT_EQ(synth->takeRestartFlags(), 0u) << c.name;
    }
    // Well framed, but the component refuses its block: refused, and nothing raised.
    Bytes refused = valid;
    refused[8] = 'X';
    EXPECT_FALSE(synth->setState(refused.data(), refused.size()));
    EXPECT_EQ(synth->takeRestartFlags(), 0u);
    EXPECT_FALSE(synth->setState(nullptr, 12));
}

// A .vstpreset file: header, chunk data, then the chunk list.
struct PresetChunk {
    std::string id;
    Bytes data;
};
// Lays out a 48-byte header (magic 4, version 4, class id 32, list offset 8), the chunk data, then
// the list of 20-byte entries. Data goes first, so offsets are known when the entries are written.
// classId must have 32 characters and a chunk id four, or the later fields shift.
Bytes presetFile(const std::string& classId, const std::vector<PresetChunk>& chunks) {
    Bytes out = {'V', 'S', 'T', '3'};
    putU32(out, 1);
    out.insert(out.end(), classId.begin(), classId.end());
    putU64(out, 0);  // list offset, set below
    std::vector<std::pair<std::uint64_t, std::uint64_t>> placed;
    for (const PresetChunk& chunk : chunks) {
        placed.emplace_back(out.size(), chunk.data.size());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    }
    // Must run after the last chunk and before the list tag, while out.size() is where the list
    // begins: with chunks of 60 and 5 bytes, 48 + 65 = 113.
    setU64(out, 40, out.size());
    out.insert(out.end(), {'L', 'i', 's', 't'});
    putU32(out, static_cast<std::uint32_t>(chunks.size()));
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        out.insert(out.end(), chunks[i].id.begin(), chunks[i].id.end());
        putU64(out, placed[i].first);
        putU64(out, placed[i].second);
    }
    return out;
}

struct TempRoot {
    TempRoot() {
        root = fs::temp_directory_path() / ("quorl-vst3-presets-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(++count));
        fs::create_directories(root);
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path folder() const { return root / "Quorl Tests" / "Quorl Test Synth"; }
    void write(const fs::path& path, const Bytes& bytes) const {
        fs::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    fs::path root;
    static inline int count = 0;
};

TEST(Vst3Presets, FilesUnderTheVendorAndClassFoldersFollowThePrograms) {
    TempRoot first, second;
    const Bytes any = presetFile(test::kSynthClass, {});
    first.write(first.folder() / "b" / "Deep.vstpreset", any);
    first.write(first.folder() / "Alpha.vstpreset", any);
    // Neither this extension nor the folder of another class below may add to the list; Deep, one
    // folder further down, must.
    first.write(first.folder() / "Notes.txt", any);
    first.write(first.root / "Quorl Tests" / "Other" / "Elsewhere.vstpreset", any);
    second.write(second.folder() / "  Spaced  .vstpreset", any);
    auto synth = loadSynth({first.root.string(), second.root.string(), "/nonexistent"});
    ASSERT_TRUE(synth);
    const auto presets = synth->presets();
    ASSERT_EQ(presets.size(), 11u);
    // Sorted as paths across both roots.
    const bool firstSortsFirst = first.root.string() < second.root.string();
    // The eight programs fill 0 to 7, so files start at 8. The roots' counter suffixes compare as
    // text, "-10" before "-9", so the later root may sort first.
    std::vector<std::string> names = {presets[8].name, presets[9].name, presets[10].name};
    const std::vector<std::string> expected =
        firstSortsFirst ? std::vector<std::string>{"Alpha", "Deep", "Spaced"}
                        : std::vector<std::string>{"Spaced", "Alpha", "Deep"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(presets[8].factory, 0);
}

struct PresetCase {
    const char* name;
    std::function<Bytes(Bytes)> damage;
};

TEST(Vst3Presets, MalformedFilesAreRefusedAndAValidOneIsApplied) {
    Bytes state;
    {
        auto source = loadSynth();
        ASSERT_TRUE(source);
        source->setNormalized(0, 0.875);
        source->setNormalized(4, 0.25);
        ASSERT_TRUE(source->state(state));
    }
    // The component block of our own state layout.
    const Bytes component(state.begin() + 8, state.begin() + 68);
    // CTRL2 differs from the CTRL1 seen in a saved state above, so finding it at the end proves
    // that the controller chunk was delivered.
    const Bytes valid = presetFile(test::kSynthClass, {{"Comp", component}, {"Cont", Bytes{'C', 'T', 'R', 'L', '2'}}});
    // A list is 8 bytes of tag and count plus 20 per entry: with 161 bytes in all it starts at 161
    // - 48 = 113. An entry's fields sit at +0 (id), +4 (offset) and +12 (size).
    const std::size_t list = valid.size() - 8 - 2 * 20;
    // This is 2^64 - 4: adding a 60-byte chunk size wraps round to 56, so a bounds check on the
    // plain sum would let it through.
    const std::uint64_t nearLimit = ~std::uint64_t{0} - 3;
    const PresetCase cases[] = {
        {"short", [](Bytes b) { return Bytes(b.begin(), b.begin() + 47); }},
        {"wrong magic", [](Bytes b) { b[0] = 'X'; return b; }},
        {"other class", [](Bytes b) { b[8 + 31] = b[8 + 31] == '0' ? '1' : '0'; return b; }},
        {"list outside", [&](Bytes b) { setU64(b, 40, b.size() - 4); return b; }},
        {"list offset near 2^64", [&](Bytes b) { setU64(b, 40, nearLimit); return b; }},
        {"not a list", [&](Bytes b) { b[list] = 'X'; return b; }},
        {"too many entries", [&](Bytes b) { b[list + 4] = 3; return b; }},
        {"entry count near 2^32", [&](Bytes b) { b[list + 4] = b[list + 5] = b[list + 6] = b[list + 7] = 0xFF; return b; }},
        {"chunk outside", [&](Bytes b) { setU64(b, list + 8 + 12, b.size()); return b; }},
        {"chunk offset near 2^64", [&](Bytes b) { setU64(b, list + 8 + 4, nearLimit); return b; }},
        {"chunk size near 2^64", [&](Bytes b) { setU64(b, list + 8 + 12, nearLimit); return b; }},
        {"second chunk outside", [&](Bytes b) { setU64(b, list + 28 + 4, b.size() + 1); return b; }},
        {"no component chunk", [&](Bytes b) { b[list + 8] = 'X'; return b; }},
        {"component refuses", [&](Bytes b) { b[48] = 'X'; return b; }},
    };
    TempRoot root;
    std::size_t index = 0;
    for (const PresetCase& c : cases) {
        char name[32];
        // Two-digit numbering keeps path order equal to case order, and "valid" sorts after
        // "case-"; the indices below depend on both.
        std::snprintf(name, sizeof name, "case-%02zu.vstpreset", index++);
        root.write(root.folder() / name, c.damage(valid));
    }
    // A lower-case class id is the same class.
    std::string lower = test::kSynthClass;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Bytes lowerCase = valid;
    std::memcpy(lowerCase.data() + 8, lower.data(), 32);
    root.write(root.folder() / "valid.vstpreset", lowerCase);

    auto synth = loadSynth({root.root.string()});
    ASSERT_TRUE(synth);
    const auto presets = synth->presets();
    // Damaged files are listed too and are refused only when loaded. Eight programs, 14 cases and
    // the valid file make 23.
    ASSERT_EQ(presets.size(), 8 + std::size(cases) + 1);
    synth->takeRestartFlags();
    Bytes before;
    ASSERT_TRUE(synth->state(before));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(synth->loadPreset(8 + i)) << cases[i].name;
        Bytes now;
        ASSERT_TRUE(synth->state(now));
        EXPECT_EQ(now, before) << cases[i].name;
        EXPECT_EQ(synth->takeRestartFlags(), 0u) << cases[i].name;
    }
    ASSERT_EQ(presets.back().name, "valid");
    EXPECT_TRUE(synth->loadPreset(presets.size() - 1));
    EXPECT_DOUBLE_EQ(synth->normalized(0), 0.875);
    EXPECT_DOUBLE_EQ(synth->normalized(4), 0.25);
    EXPECT_EQ(synth->takeRestartFlags(), ControllablePlugin::kRestartParameters);
    Bytes after;
    ASSERT_TRUE(synth->state(after));
    EXPECT_EQ(std::string(after.end() - 5, after.end()), "CTRL2");  // the controller chunk arrived
}

} // namespace
} // namespace quorl::platform
