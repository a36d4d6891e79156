/*
 * Saves, loads and lists preset files inside a temporary home directory. The fixture points HOME
 * and XDG_CONFIG_HOME there before each test, so SamplerPresets::folder() resolves inside it, and
 * puts both back afterwards. Saved files are inspected with python3's JSON reader, independent of
 * the code under test, before load() reads them again. In a file, zone sources become "#n"
 * references into its list of sound paths.
 */
#include "studio/model/devices/sampler/SamplerPresets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;

// A home of its own, so the Music folder is a temporary one.
class SamplerPresetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep runs that happen at the same time out of each
        // other's folders.
        home = fs::temp_directory_path() / ("quorl-presets-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so a folder left by an interrupted run could still be here.
        fs::remove_all(home);
        fs::create_directories(home / "config");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from an empty one, so that TearDown can
            // unset it again.
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        fs::remove_all(home);
    }

    // What python3's json module reads from a file: the keys in order, then each member.
    static std::string python(const fs::path& file, const std::string& expression) {
        // The expression sits inside single quotes for the shell, so it must not contain any; the
        // callers use double quotes for Python strings. What comes back is Python's print form,
        // hence the single quotes in the expected values.
        const std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" + expression +
                                    ")' '" + file.string() + "'";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
            ::pclose(pipe);
        }
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    fs::path home;
    std::map<std::string, std::optional<std::string>> saved;
};

SamplerPatch::Zone presetZone(std::string source) {
    SamplerPatch::Zone z;
    z.source = std::move(source);
    return z;
}

TEST_F(SamplerPresetsTest, SavesFilesOnceInTheirOrderAndLoadsThemBack) {
    const fs::path folder = SamplerPresets::folder();
    EXPECT_EQ(folder, home / "Music" / "Quorl" / "Sampler Presets");
    ASSERT_TRUE(fs::is_directory(folder));

    SamplerPatch patch;
    // Covers a repeated source, a built-in one and one that the lookup doesn't know.
    patch.zones = {presetZone("s1"), presetZone("s2"), presetZone("s1"), presetZone("@keys"), presetZone("gone")};
    const std::map<std::string, std::string> paths{{"s1", "/sounds/A.wav"}, {"s2", "/sounds/B.wav"}};
    const SamplerPresets::SourcePath lookup = [&](const std::string& id) -> std::optional<std::string> {
        const auto found = paths.find(id);
        return found == paths.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const fs::path file = folder / "Drums.quorlsampler";
    SamplerPresets::save(patch, "Drums", file, lookup);
    EXPECT_EQ(patch.zones[0].source, "s1"); // the patch given is not changed

    // The keys stand in alphabetical order in the file.
    EXPECT_EQ(python(file, "list(d.keys())"), "['files', 'format', 'name', 'patch', 'version']");
    EXPECT_EQ(python(file, "(d[\"files\"], d[\"format\"], d[\"name\"], d[\"version\"])"),
              "(['/sounds/A.wav', '/sounds/B.wav'], 'quorl.sampler', 'Drums', 1)");
    // The second "s1" reuses #0, so a sound is listed once however many zones play it. Sources
    // without a path, "@keys" and "gone", keep their own names.
    EXPECT_EQ(python(file, "[z.split(\"|\")[0] for z in d[\"patch\"].split(\";\") if z.startswith(\"zone=\")]"),
              "['zone=src:#0', 'zone=src:#1', 'zone=src:#0', 'zone=src:@keys', 'zone=src:gone']");
    // Reads the raw bytes because JSON treats "\/" and "/" as the same character, so a parser
    // can't show which was written.
    std::ifstream raw(file);
    const std::string bytes{std::istreambuf_iterator<char>(raw), std::istreambuf_iterator<char>()};
    EXPECT_NE(bytes.find("\"/sounds/A.wav\""), std::string::npos); // "/" is not escaped

    const SamplerPresets::Loaded loaded = SamplerPresets::load(file);
    EXPECT_EQ(loaded.name, "Drums");
    ASSERT_EQ(loaded.patch.zones.size(), 5u);
    // Loading leaves the "#0" reference in the zone; it is an index into loaded.files, whose order
    // therefore matters.
    EXPECT_EQ(loaded.patch.zones[2].source, "#0");
    EXPECT_EQ(loaded.files, (std::vector<fs::path>{"/sounds/A.wav", "/sounds/B.wav"}));
}

TEST_F(SamplerPresetsTest, ListsOnlyPresetsInNaturalOrder) {
    const fs::path folder = SamplerPresets::folder();
    // The extension has to match in case and stand at the end. The content "{}" is no valid
    // preset, so listing goes by name without opening the files.
    for (const char* name : {"Kit 10.quorlsampler", "kit 2.quorlsampler", "Bass.quorlsampler", "x.QUORLSAMPLER",
                             "notes.txt", "Kit 1.quorlsampler.bak"})
        std::ofstream(folder / name) << "{}";
    fs::create_directories(folder / "Inner");
    std::ofstream(folder / "Inner" / "Deep.quorlsampler") << "{}";
    std::vector<std::string> names;
    for (const auto& path : SamplerPresets::saved()) names.push_back(path.filename().string());
    // Natural order compares numbers by value and ignores case. Plain byte order would put "Kit
    // 10" before "kit 2".
    EXPECT_EQ(names, (std::vector<std::string>{"Bass.quorlsampler", "kit 2.quorlsampler", "Kit 10.quorlsampler"}));
}

TEST_F(SamplerPresetsTest, RefusesFilesThatAreNotPresets) {
    const fs::path folder = SamplerPresets::folder();
    const std::string patch = SamplerPatch{}.text();
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before load() opens it. Writing to the same name again replaces the old content.
    const auto write = [&](const std::string& name, const std::string& json) {
        std::ofstream(folder / name) << json;
        return folder / name;
    };
    // The arguments are inserted as raw JSON, so a caller adds quotes for a string or leaves them
    // out to give a member the wrong type.
    const auto member = [&](const std::string& format, const std::string& version, const std::string& text,
                            const std::string& files) {
        return "{\"files\":" + files + ",\"format\":" + format + ",\"name\":\"N\",\"patch\":" + text +
               ",\"version\":" + version + "}";
    };
    const std::string good = "\"" + patch + "\"";
    const struct {
        const char* what;
        std::string json;
    } refused[] = {
        {"wrong format", member("\"quorl.synth\"", "1", good, "[]")},
        {"format not a string", member("1", "1", good, "[]")},
        {"version a string", member("\"quorl.sampler\"", "\"1\"", good, "[]")},
        {"version a fraction", member("\"quorl.sampler\"", "1.5", good, "[]")},
        {"patch unreadable", member("\"quorl.sampler\"", "1", "\"v=2\"", "[]")},
        {"file not a string", member("\"quorl.sampler\"", "1", good, "[3]")},
        {"not JSON", "{\"files\":"},
        {"missing name", "{\"files\":[],\"format\":\"quorl.sampler\",\"patch\":" + good + ",\"version\":1}"},
    };
    for (const auto& c : refused)
        EXPECT_THROW(SamplerPresets::load(write("bad.quorlsampler", c.json)), SamplerPresets::Error) << c.what;
    // A missing file throws the same error type as a malformed one, so a caller needs one handler.
    EXPECT_THROW(SamplerPresets::load(folder / "absent.quorlsampler"), SamplerPresets::Error);

    // Any version is taken; relative entries are found beside the preset.
    const auto loaded = SamplerPresets::load(
        write("ok.quorlsampler", member("\"quorl.sampler\"", "7", good, "[\"Sounds/A.wav\",\"/abs/B.wav\"]")));
    // Absolute entries stay as they are. Sounds/A.wav was never created, so loading doesn't
    // require the sounds to exist.
    EXPECT_EQ(loaded.files, (std::vector<fs::path>{folder / "Sounds/A.wav", "/abs/B.wav"}));
}

} // namespace
} // namespace quorl::studio
