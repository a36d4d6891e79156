/*
 * Exercises the plug-in scanner against throwaway folder trees that hold fake VST3 and CLAP
 * bundles, shell scripts standing in for the host program, and hand-written cache files. Most
 * tests lay out bundles, ask `cached` what can be reused and what is pending, or pass a batch to
 * `describe`, and then read back the components, the problems and the JSON left in the cache
 * folder. State passes between scanner calls through files on disk, so the order of writes, date
 * changes and scans within a test matters. The last groups use installed zam plug-ins, when
 * present, and the environment variables behind the default folders.
 */
#include "studio/model/catalog/PluginScanner.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <QTemporaryDir>

#include <fstream>
#include <functional>

#include "tests/core/platform/plugins/remote/CaughtErrors.h"

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;

#if defined(__aarch64__)
constexpr unsigned nativeMachine = EM_AARCH64;
#else
// Every target other than 64-bit ARM is treated as x86-64 here, so the fake bundles match the
// running machine only on those two.
constexpr unsigned nativeMachine = EM_X86_64;
#endif

// Creates missing parent folders and replaces any existing file. The stream is a temporary, so it
// is closed and flushed when the statement ends, and a scan or date change on the next line sees
// the whole content.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The first bytes of a 64-bit little-endian ELF file for `machine`: all the scanner reads.
void writeElf(const fs::path& path, unsigned machine) {
    std::string header(64, '\0');
    header[0] = 0x7F, header[1] = 'E', header[2] = 'L', header[3] = 'F';
    header[EI_CLASS] = ELFCLASS64, header[EI_DATA] = ELFDATA2LSB, header[EI_VERSION] = 1;
    // The machine number is a 16-bit field at offset 18, stored low byte first to agree with
    // ELFDATA2LSB. For EM_AARCH64, 183, the two bytes are 0xB7 and 0x00.
    header[18] = static_cast<char>(machine & 0xFF), header[19] = static_cast<char>(machine >> 8);
    writeText(path, header);
}

// Sets access and modification time alike, in whole seconds. `lutimes` acts on a symbolic link
// itself and not on its target.
void setMtime(const fs::path& path, time_t seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::lutimes(path.c_str(), times), 0) << path;
}

// Gives each test its own tree of plug-in roots and cache folder, plus helpers that fill it. The
// members are initialised in declaration order, and each path is built from the one before, so
// `folder`, `root` and `places` must stay in this order.
class PluginScannerTree : public ::testing::Test {
protected:
    // By bytes: the folder's own removal goes by Qt's names, which cannot name a file whose
    // name is not UTF-8, and would leave it and the folder behind.
    ~PluginScannerTree() override {
        // The error code overload reports failure without throwing, which matters because an
        // exception leaving a destructor ends the process. This body runs before `folder` is
        // destroyed, so the tree is already gone when Qt does its own removal.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    QTemporaryDir folder;
    fs::path root = folder.path().toStdString();
    // Two VST3 roots let a test put the same plug-in in both. None of these folders exists until a
    // helper writes into it, and the cache lies outside the roots, so its files are not met by the
    // walk.
    PluginScanner::Places places{{root / "system/vst3", root / "user/vst3"}, {root / "system/clap"}, root / "cache/Quorl"};

    // Asks the scanner itself where a bundle's executable belongs and writes the ELF header there,
    // so the fake follows whatever layout the scanner expects. It returns the bundle folder, not
    // the code file. A CLAP plug-in, below, is the single file itself.
    fs::path vst3(const fs::path& bundle, unsigned machine = nativeMachine) {
        writeElf(PluginScanner::executable(PluginFormat::vst3, bundle), machine);
        return bundle;
    }
    fs::path clap(const fs::path& file, unsigned machine = nativeMachine) {
        writeElf(file, machine);
        return file;
    }
    // Writes a shell script to act as the host program. The permissions are set after writing,
    // since a newly created file has no execute bit; passing only read and write gives a program
    // that cannot be started.
    fs::path script(const std::string& name, const std::string& body, fs::perms perms = fs::perms::owner_all) {
        const fs::path path = root / "hosts" / name;
        writeText(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, perms);
        return path;
    }
    // A missing file reads as an empty string, because the stream simply yields no characters.
    std::string cacheText(const char* name) {
        std::ifstream in(places.cacheFolder / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Builds an entry with one plug-in and no problem. The identifier is the same each time, so
    // two bundles described this way look like two copies of one plug-in. Passing `std::nullopt`
    // stands for categories that are not known, which differs from an empty text.
    static PluginScanner::Entry described(double modified, std::optional<std::string> categories = "Fx") {
        return {modified, {{"P1", "Comp", "Acme", "1.0", "effect", std::move(categories)}}, std::nullopt};
    }
    void writeCache(const char* name, const std::map<std::string, PluginScanner::Entry>& entries) {
        writeText(places.cacheFolder / name, PluginScanner::encode(entries));
    }
};

TEST_F(PluginScannerTree, WalkFindsBundlesButEntersNoBundleHiddenEntryOrPackage) {
    const fs::path system = places.vst3Roots[0];
    const fs::path nested = vst3(system / "Vendor/Deep/Comp.vst3");
    // The extension is matched without regard to case, so this one has to be listed.
    const fs::path capitals = vst3(system / "Loud.VST3");
    // The next four bundles are well formed and differ from the good ones only in where they sit
    // or how they are named: hidden, inside a hidden folder, inside another bundle, and inside a
    // `.quorl` package. Each must be missing from the result.
    vst3(system / ".Hidden.vst3");
    vst3(system / ".folder/Inside.vst3");
    vst3(nested / "Contents/Resources/Inner.vst3");
    vst3(system / "Song.quorl/Packaged.vst3");
    writeText(system / "notes.txt", "x");
    writeText(system / "Plain.vst3", "a file is no VST3 bundle");
    fs::create_directories(root / "elsewhere");
    // The target lies outside both roots, so it can be found only through the link, and the result
    // must carry the link's path instead of the target's.
    const fs::path target = vst3(root / "elsewhere/Linked.vst3");
    fs::create_directory_symlink(target, system / "Linked.vst3");
    fs::create_directory_symlink(system, system / "Loop"); // a link to a folder is not entered
    const fs::path user = vst3(places.vst3Roots[1] / "Mine.vst3");
    // The comparison is of ordered lists: paths sorted within a root, and roots in the order
    // given. That is why `Linked` comes before `Loud`, and the second root's bundle comes last.
    EXPECT_EQ(PluginScanner::bundles(PluginFormat::vst3, places.vst3Roots),
              (std::vector<fs::path>{system / "Linked.vst3", capitals, nested, user}));
    const fs::path plugin = clap(places.clapRoots[0] / "a/Synth.clap");
    // For CLAP the rule is reversed: a folder with the right extension is not a plug-in. The root
    // that doesn't exist below adds nothing and causes no failure.
    fs::create_directories(places.clapRoots[0] / "Folder.clap");
    EXPECT_EQ(PluginScanner::bundles(PluginFormat::clap, {places.clapRoots[0], root / "missing"}),
              std::vector<fs::path>{plugin});
}

TEST_F(PluginScannerTree, ModifiedTakesTheLaterOfFolderAndSharedObject) {
    const fs::path bundle = vst3(places.vst3Roots[0] / "Comp.vst3");
    const fs::path code = PluginScanner::executable(PluginFormat::vst3, bundle);
    setMtime(code, 1'000'000'000);
    setMtime(bundle, 1'100'000'000);
    // The scanner's dates are Unix seconds less a fixed offset, held as a double. Here the folder
    // is newer, giving 1,100,000,000 - 978,307,200 = 121,692,800.
    EXPECT_EQ(PluginScanner::modified(PluginFormat::vst3, bundle), 1'100'000'000 - 978307200.0);
    // A package upgrade rewrites the code and keeps the folder's date.
    setMtime(code, 1'200'000'000);
    EXPECT_EQ(PluginScanner::modified(PluginFormat::vst3, bundle), 1'200'000'000 - 978307200.0);
    // A bundle that is gone has no date at all, which callers can tell apart from a very old one.
    EXPECT_EQ(PluginScanner::modified(PluginFormat::vst3, root / "gone.vst3"), std::nullopt);
}

TEST_F(PluginScannerTree, CacheRoundTripsExactlyAndRefusesMistypedFields) {
    // The sum 0.1 + 0.2 is not the double nearest to 0.3, so it survives only if numbers are
    // written with enough digits. A rounded date would compare unequal to the bundle's and make it
    // pending again. The second entry covers a problem with no plug-ins.
    std::map<std::string, PluginScanner::Entry> entries{
        {"/a.vst3", described(0.1 + 0.2, std::nullopt)},
        {"/b.clap", {PluginScanner::distantPast, {}, "Crashed while being scanned"}},
    };
    EXPECT_EQ(PluginScanner::decode(PluginScanner::encode(entries)), entries);
    // One bad entry refuses the whole text. The cases are a root that isn't an object, a date that
    // is text, missing or too large for a double (1e999), a plug-in lacking fields, a problem that
    // is a number, plug-ins that aren't a list, and text that isn't JSON.
    for (const char* text :
         {"[]", "{\"/a\":{\"modified\":\"1\",\"plugins\":[]}}", "{\"/a\":{\"plugins\":[]}}",
          "{\"/a\":{\"modified\":1,\"plugins\":[{\"id\":\"x\"}]}}", "{\"/a\":{\"modified\":1,\"plugins\":[],\"problem\":3}}",
          "{\"/a\":{\"modified\":1e999,\"plugins\":[]}}", "{\"/a\":{\"modified\":1,\"plugins\":{}}}", "not json"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(PluginScanner::decode(text));
    }
    // Unknown keys are skipped whatever they hold, a key given twice counts as its last value,
    // and null categories mean none known.
    const auto read = PluginScanner::decode(
        "{\"/a\":{\"extra\":{\"modified\":\"x\",\"plugins\":[1]},\"modified\":\"early\",\"modified\":4,"
        "\"plugins\":[{\"id\":\"i\",\"name\":\"n\",\"vendor\":\"\",\"version\":\"1\",\"role\":\"effect\","
        "\"categories\":null,\"more\":[[{}]]}],\"problem\":null},\"/b\":5,\"/b\":{\"modified\":1,\"plugins\":[]}}");
    // Both asserts guard what follows: `read` is dereferenced next, and `at` throws on an absent
    // key.
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    // The text "early" is overridden by the later 4, and the "x" nested under the unknown key must
    // not be mistaken for the entry's own date.
    EXPECT_EQ(read->at("/a").modified, 4.0);
    ASSERT_EQ(read->at("/a").plugins.size(), 1u);
    EXPECT_EQ(read->at("/a").plugins[0].categories, std::nullopt);
    EXPECT_EQ(read->at("/a").problem, std::nullopt);
    // The last value also wins when it is the bad one: the valid first "/a" does not rescue the
    // list that follows it.
    EXPECT_FALSE(PluginScanner::decode("{\"/a\":{\"modified\":1,\"plugins\":[]},\"/a\":[]}"));
}

TEST_F(PluginScannerTree, CachedReusesUnchangedEntriesAndListsTheRest) {
    const fs::path same = vst3(places.vst3Roots[0] / "Comp.vst3");
    const fs::path copy = vst3(places.vst3Roots[1] / "Comp.vst3");
    const fs::path stale = vst3(places.vst3Roots[1] / "Stale.vst3");
    const fs::path fresh = clap(places.clapRoots[0] / "New.clap");
    // Dates come from the scanner itself, so a cached entry matches its bundle exactly. The
    // dereference needs the path to exist.
    const auto now = [](const fs::path& p) { return *PluginScanner::modified(PluginFormat::vst3, p); };
    // The first two entries match their bundles, the third is one second off, and the last names a
    // bundle that was not created. Any difference in date makes an entry stale, even with such a
    // small gap. The stale entry still stays in the rewritten file, which is why three remain.
    writeCache("vst3-scan.json", {{same.string(), described(now(same))},
                                  {copy.string(), described(now(copy))},
                                  {stale.string(), described(now(stale) - 1)},
                                  {(root / "deleted.vst3").string(), described(1)}});
    const auto snapshot = PluginScanner::cached(places, std::nullopt);
    // One plug-in found in two folders: two components of one identifier.
    ASSERT_EQ(snapshot.components.size(), 2u);
    EXPECT_EQ(snapshot.components[0].identifier, "vst3:effect:P1");
    EXPECT_EQ(snapshot.components[1].identifier, "vst3:effect:P1");
    EXPECT_EQ(snapshot.components[1].bundlePath, copy.string());
    EXPECT_EQ(snapshot.components[0].categories, "Fx");
    // VST3 bundles come before CLAP ones, and each pending item carries the bundle's present date,
    // not the outdated one from the cache.
    EXPECT_EQ(snapshot.pending, (std::vector<PluginScanner::Pending>{
                                    {PluginFormat::vst3, stale.string(), now(stale)},
                                    {PluginFormat::clap, fresh.string(), *PluginScanner::modified(PluginFormat::clap, fresh)}}));
    // The deleted bundle's entry is gone from the file.
    EXPECT_EQ(PluginScanner::decode(cacheText("vst3-scan.json"))->size(), 3u);
}

TEST_F(PluginScannerTree, InvalidCacheDescribesEverythingAgain) {
    vst3(places.vst3Roots[0] / "A.vst3");
    vst3(places.vst3Roots[0] / "B.vst3");
    writeText(places.cacheFolder / "vst3-scan.json", "{\"broken\": ");
    // A cache that cannot be decoded counts as empty: both bundles become pending and the scan
    // goes on.
    EXPECT_EQ(PluginScanner::cached(places, std::nullopt).pending.size(), 2u);
}

TEST_F(PluginScannerTree, HostProgramRetriesCrashesTimeoutsAndEntriesWithoutCategories) {
    const fs::path a = vst3(places.vst3Roots[0] / "A.vst3");
    const fs::path b = vst3(places.vst3Roots[0] / "B.vst3");
    const fs::path c = vst3(places.vst3Roots[0] / "C.vst3");
    const auto now = [](const fs::path& p) { return *PluginScanner::modified(PluginFormat::vst3, p); };
    // The three entries cover the reasons for a retry: a crash whose bundle has since changed, a
    // timeout with a matching date, and a good entry whose categories aren't known.
    writeCache("vst3-scan.json", {{a.string(), {now(a) - 5, {}, "Crashed while being scanned"}},
                                  {b.string(), {now(b), {}, "Didn't respond while being scanned"}},
                                  {c.string(), described(now(c), std::nullopt)}});
    const auto alone = PluginScanner::cached(places, std::nullopt);
    // Without the host program a crash is never loaded again, even after the bundle changed.
    EXPECT_TRUE(alone.pending.empty());
    EXPECT_EQ(alone.problems.at(a.string()), "Crashed while being scanned");
    // Only `C.vst3` yields a component; lacking categories is no reason to withhold it when there
    // is no host program to ask.
    EXPECT_EQ(alone.components.size(), 1u);
    // Being given a host path is enough to make all three pending. The test puts no program there,
    // and `cached` only lists the work.
    EXPECT_EQ(PluginScanner::cached(places, "/host").pending.size(), 3u);
}

TEST_F(PluginScannerTree, MarkerLeftByACrashBecomesACrashedEntry) {
    const fs::path bundle = clap(places.clapRoots[0] / "Bad.clap");
    // The marker holds the path of the bundle being described. Finding one at the next scan means
    // that description did not finish, so the bundle is recorded as crashed, the marker is
    // removed, and the bundle is not offered again.
    writeText(places.cacheFolder / "clap-scanning", bundle.string());
    const auto snapshot = PluginScanner::cached(places, std::nullopt);
    EXPECT_TRUE(snapshot.pending.empty());
    EXPECT_EQ(snapshot.problems.at(bundle.string()), "Crashed while being scanned");
    EXPECT_FALSE(fs::exists(places.cacheFolder / "clap-scanning"));
    EXPECT_EQ(PluginScanner::decode(cacheText("clap-scan.json"))->at(bundle.string()).problem, "Crashed while being scanned");
}

TEST_F(PluginScannerTree, WrongMachineIsRefusedWithoutStartingAnything) {
    const fs::path arm = vst3(places.vst3Roots[0] / "Other.vst3", nativeMachine == EM_X86_64 ? EM_AARCH64 : EM_X86_64);
    const fs::path launched = root / "launched";
    // The script's only effect is to create a file, so that file's absence shows the header check
    // came before any launch.
    const auto host = script("host", "touch '" + launched.string() + "'");
    // The date 2 is deliberately not the file's real one, so the check on the cache can tell a
    // passed-through date from one read again from disk.
    const auto snapshot = PluginScanner::describe({{PluginFormat::vst3, arm.string(), 2}}, host.string(), places);
    EXPECT_EQ(snapshot.problems.at(arm.string()), ScanProblem::wrongArchitecture);
    EXPECT_FALSE(fs::exists(launched));
    // The batch is cached with the dates it was given.
    EXPECT_EQ(PluginScanner::decode(cacheText("vst3-scan.json"))->at(arm.string()).modified, 2.0);
}

// Only an ELF header that names another machine, word size or byte order is the wrong
// architecture; anything else wrong with a bundle reads as the describer puts it, whether the
// host program or the studio itself describes it.
TEST_F(PluginScannerTree, OnlyAForeignElfHeaderReadsAsTheWrongArchitecture) {
    const std::string host = QUORL_PLUGIN_HOST_PATH;
    if (!fs::exists(host)) GTEST_SKIP() << "the plug-in host program was not built";
    const unsigned foreign = nativeMachine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
    const std::string noExecutable = std::string("The bundle has no executable for ") +
                                     (nativeMachine == EM_X86_64 ? "x86_64-linux" : "aarch64-linux");
    const std::string notLibrary = "The bundle's executable is not a shared library";
    const std::string text = "Plain text where a plug-in's code should be.\n";
    // `make` builds the bundle at the path it is given, and `problem` is the exact text expected
    // from both ways of describing it.
    struct Case {
        const char* name;
        PluginFormat format;
        std::function<void(const fs::path&)> make;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"Text.clap", PluginFormat::clap, [&](const fs::path& p) { writeText(p, text); }, "The bundle couldn't be loaded"},
        {"Text.vst3", PluginFormat::vst3, [&](const fs::path& p) { writeText(p, text); }, notLibrary},
        {"Empty.vst3", PluginFormat::vst3, [](const fs::path& p) { fs::create_directories(p / "Contents"); },
         noExecutable},
        {"TextCode.vst3", PluginFormat::vst3,
         [&](const fs::path& p) { writeText(PluginScanner::executable(PluginFormat::vst3, p), text); }, notLibrary},
        {"Foreign.clap", PluginFormat::clap, [&](const fs::path& p) { writeElf(p, foreign); },
         std::string(ScanProblem::wrongArchitecture)},
        {"Foreign.vst3", PluginFormat::vst3,
         [&](const fs::path& p) { writeElf(PluginScanner::executable(PluginFormat::vst3, p), foreign); },
         std::string(ScanProblem::wrongArchitecture)},
    };
    for (const auto& c : cases) {
        const fs::path bundle = root / "bundles" / c.name;
        c.make(bundle);
        // An empty describer means the bundle is loaded in this process. Both ways must give the
        // same text, so a user sees one message whichever was used.
        for (const std::optional<std::string>& describer : {std::optional<std::string>(host), std::optional<std::string>()}) {
            const auto snapshot = PluginScanner::describe({{c.format, bundle.string(), 1}}, describer, places);
            const auto found = snapshot.problems.find(bundle.string());
            // This has to be an assert, since the next line dereferences the iterator.
            ASSERT_NE(found, snapshot.problems.end()) << c.name;
            EXPECT_EQ(found->second, c.problem) << c.name << (describer ? " in the host program" : " in process");
        }
    }
}

TEST_F(PluginScannerTree, EveryHostOutcomeBecomesComponentsOrOneProblem) {
    const fs::path pidFile = root / "pid";
    // An empty `problem` marks a case that must succeed, and only then are `identifier` and
    // `manufacturer` compared.
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> problem;
        std::string identifier = {};
        std::string manufacturer = {};
        fs::perms perms = fs::perms::owner_all;
    };
    // The first plug-in has an empty vendor, which becomes "Unknown", and a role spelt
    // `noteEffect`, which appears as `note-effect` in the identifier. The second has a role the
    // scanner maps to effect, and no categories field, which is allowed.
    const std::string list = "echo '[{\"id\":\"n1\",\"name\":\"Arp\",\"vendor\":\"\",\"version\":\"1\",\"role\":\"noteEffect\",\"categories\":\"\"},"
                             "{\"id\":\"s2\",\"name\":\"S\",\"vendor\":\"V\",\"version\":\"1\",\"role\":\"sampler\"}]'";
    // An error object on standard output is reported in its own words even with a non-zero exit. A
    // clean exit with no output, or a list with mistyped fields, gives the general message
    // instead. In the sleeping case `exec` keeps the shell's process number, so the number written
    // to the file is that of the process to be killed.
    const std::vector<Case> cases{
        {"silent", "exit 0", "Couldn't be scanned"},
        {"error", "echo '{\"error\":\"No plug-ins in this bundle\"}'; exit 2", "No plug-ins in this bundle"},
        {"segv", "kill -SEGV $$", "Crashed while being scanned"},
        {"sleeps", "echo $$ > '" + pidFile.string() + "'; exec sleep 30", "Didn't respond while being scanned"},
        {"locked", "exit 0", "Couldn't start the plug-in host", {}, {}, fs::perms::owner_read | fs::perms::owner_write},
        {"garbage", "echo '[{\"id\":1}]'", "Couldn't be scanned"},
        {"noteEffect", list, std::nullopt, "clap:note-effect:n1", "Unknown"},
    };
    const fs::path bundle = clap(places.clapRoots[0] / "P.clap");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto host = script(c.name, c.body, c.perms);
        // The limit of 300 ms is far below the 30 seconds of sleep, yet must leave the shell time
        // to write its process number first.
        const auto entry = PluginScanner::describeInHost(PluginFormat::clap, bundle.string(), 7, host.string(),
                                                         std::chrono::milliseconds(300));
        EXPECT_EQ(entry.modified, 7.0);
        EXPECT_EQ(entry.problem, c.problem);
        if (c.problem) continue;
        const auto snapshot = PluginScanner::describe({{PluginFormat::clap, bundle.string(), 7}}, host.string(), places);
        ASSERT_EQ(snapshot.components.size(), 2u);
        EXPECT_EQ(snapshot.components[0].identifier, c.identifier);
        EXPECT_EQ(snapshot.components[0].role, PluginRole::noteEffect);
        EXPECT_EQ(snapshot.components[0].manufacturer, c.manufacturer);
        EXPECT_EQ(snapshot.components[0].classID, "n1");
        EXPECT_EQ(snapshot.components[1].identifier, "clap:effect:s2");
    }
    // The program that outlived the limit was killed and reaped.
    std::ifstream in(pidFile);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid);
    // Signal 0 sends nothing and only tests whether the process exists. A killed child that has
    // not been waited for would still be found, so failure here shows it was reaped as well.
    EXPECT_NE(::kill(pid, 0), 0);
}

// What a plug-in prints while it is described goes to the log, never to the studio's terminal,
// unless plug-in debugging asks for it there.
TEST_F(PluginScannerTree, DescribingHostsStandardErrorGoesToTheLogUnlessDebugging) {
    const fs::path bundle = clap(places.clapRoots[0] / "ZamVerb.clap");
    // The script writes one line to standard error and a valid list to standard output, so the
    // test can show that the two streams are kept apart and the noise does not spoil the
    // description.
    const auto host = script("noisy", "echo 'convolution: samplerate mismatch' >&2\n"
                                      "echo '[{\"id\":\"v\",\"name\":\"V\",\"vendor\":\"Z\",\"version\":\"1\",\"role\":\"effect\"}]'");
    // The variable is set or cleared on each pass, so the first pass does not depend on the
    // environment the tests were started from.
    for (const bool debugging : {false, true}) {
        SCOPED_TRACE(debugging ? "debugging" : "quiet");
        if (debugging) ::setenv("QUORL_DEBUG_PLUGINS", "1", 1);
        else ::unsetenv("QUORL_DEBUG_PLUGINS");
        platform::test::CaughtErrors caught;
        std::string terminal;
        {
            platform::test::StandardErrorFile standardError;
            const auto entry = PluginScanner::describeInHost(PluginFormat::clap, bundle.string(), 1, host.string());
            EXPECT_EQ(entry.problem, std::nullopt);
            EXPECT_EQ(entry.plugins.size(), 1u);
            // The captured text is copied out here because `standardError` ends with this scope,
            // while the checks come after it.
            terminal = standardError.text();
        }
        if (debugging) {
            EXPECT_TRUE(caught.now().empty());
            EXPECT_EQ(terminal, "convolution: samplerate mismatch\n");
        } else {
            // The log line names the host program's file and the bundle's file before the printed
            // text, and drops the line ending that the terminal keeps.
            EXPECT_EQ(caught.after(1), std::vector<std::string>{"noisy (ZamVerb.clap): convolution: samplerate mismatch"});
            EXPECT_EQ(terminal, "");
        }
    }
    ::unsetenv("QUORL_DEBUG_PLUGINS");
}

TEST_F(PluginScannerTree, PathThatIsNotUtf8IsSkippedAndTheCacheStillWritten) {
    const fs::path good = clap(places.clapRoots[0] / "Good.clap");
    // The byte 0xFF cannot occur in valid UTF-8, so this path could not be written as a JSON
    // string in the cache.
    clap(places.clapRoots[0] / "Bad\xFF.clap");
    const auto snapshot = PluginScanner::cached(places, std::nullopt);
    ASSERT_EQ(snapshot.pending.size(), 1u);
    EXPECT_EQ(snapshot.pending[0].path, good.string());
    // The plug-in's name arrives as a JSON escape for a character outside ASCII, so the cache has
    // to store and read back such a name too.
    const auto host = script("ok", "echo '[{\"id\":\"g\",\"name\":\"G\\u00ff\",\"vendor\":\"V\",\"version\":\"1\",\"role\":\"effect\"}]'");
    PluginScanner::describe(snapshot.pending, host.string(), places);
    // Nothing is pending only if the good bundle's entry was saved. It has no categories, but with
    // no host program given that does not call for a retry.
    EXPECT_TRUE(PluginScanner::cached(places, std::nullopt).pending.empty());
}

// ---------------------------------------------------------------- the real zam plug-ins

class ZamBundles : public PluginScannerTree {
protected:
    // Skipping in `SetUp` also keeps the test body from running. The bundles are copied so that a
    // test can change their dates without touching the installed ones; the VST3 bundles are
    // folders and need the recursive copy.
    void SetUp() override {
        if (!fs::exists("/usr/lib/clap/ZamComp.clap") || !fs::exists("/usr/lib/vst3/ZamComp.vst3"))
            GTEST_SKIP() << "zam-plugins is not installed";
        fs::create_directories(places.vst3Roots[0]);
        fs::create_directories(places.clapRoots[0]);
        fs::copy("/usr/lib/vst3/ZamComp.vst3", places.vst3Roots[0] / "ZamComp.vst3", fs::copy_options::recursive);
        fs::copy("/usr/lib/vst3/ZamEQ2.vst3", places.vst3Roots[0] / "ZamEQ2.vst3", fs::copy_options::recursive);
        fs::copy("/usr/lib/clap/ZamComp.clap", places.clapRoots[0] / "ZamComp.clap");
    }
};

TEST_F(ZamBundles, DescribedInProcessAndInTheHostProgramAlike) {
    const auto first = PluginScanner::cached(places, std::nullopt);
    // Two VST3 bundles and one CLAP file, in that order. The components come back in the order of
    // the batch, which the indexes 0 and 2 below depend on.
    ASSERT_EQ(first.pending.size(), 3u);
    const auto inProcess = PluginScanner::describe(first.pending, std::nullopt, places);
    EXPECT_TRUE(inProcess.problems.empty());
    ASSERT_EQ(inProcess.components.size(), 3u);
    EXPECT_EQ(inProcess.components[0].name, "ZamComp");
    EXPECT_EQ(inProcess.components[0].format, PluginFormat::vst3);
    EXPECT_EQ(inProcess.components[0].identifier, "vst3:effect:" + *inProcess.components[0].classID);
    EXPECT_EQ(inProcess.components[2].format, PluginFormat::clap);
    // The marker exists to record a description that was cut short, so none may remain after one
    // that finished; otherwise the next scan would report a crash.
    EXPECT_FALSE(fs::exists(places.cacheFolder / "vst3-scanning"));
    // Nothing changed and no host program: every entry is reused.
    EXPECT_TRUE(PluginScanner::cached(places, std::nullopt).pending.empty());

    const std::string host = QUORL_PLUGIN_HOST_PATH;
    // The skip comes this late so that the in-process checks above run even without the host
    // program.
    if (!fs::exists(host)) GTEST_SKIP() << "the plug-in host program was not built";
    // Described without categories inside the process: the host program is asked again.
    const auto retried = PluginScanner::cached(places, host);
    ASSERT_EQ(retried.pending.size(), 3u);
    const auto hosted = PluginScanner::describe(retried.pending, host, places);
    EXPECT_TRUE(hosted.problems.empty());
    ASSERT_EQ(hosted.components.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(hosted.components[i].identifier, inProcess.components[i].identifier);
        EXPECT_EQ(hosted.components[i].name, inProcess.components[i].name);
    }
    EXPECT_FALSE(hosted.components[0].categories.empty());

    const auto again = PluginScanner::cached(places, host);
    EXPECT_TRUE(again.pending.empty());
    // Compares components rebuilt from the cache with those `describe` returned, so it also checks
    // that saving and loading lose nothing.
    EXPECT_EQ(again.components, hosted.components);
    // Touching one bundle's code makes only that bundle pending.
    const fs::path code = PluginScanner::executable(PluginFormat::vst3, places.vst3Roots[0] / "ZamEQ2.vst3");
    // Adding the offset turns the scanner's date back into Unix seconds, as `setMtime` needs. The
    // cast drops any fraction, and the extra 100 seconds ensure the new date is later than the
    // code file's old one.
    const time_t later = static_cast<time_t>(*PluginScanner::modified(PluginFormat::vst3, code) + 978307200.0) + 100;
    setMtime(code, later);
    const auto touched = PluginScanner::cached(places, host);
    ASSERT_EQ(touched.pending.size(), 1u);
    EXPECT_EQ(touched.pending[0].path, (places.vst3Roots[0] / "ZamEQ2.vst3").string());
}

TEST(PluginScannerPlaces, InstalledFoldersKeepTheirOrderAndDropRepeatsAndRelativePieces) {
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    fs::create_directories(base + "/real");
    fs::create_directory_symlink(base + "/real", base + "/link");
    // Five pieces, of which two survive: `real` and `other`. The relative and the empty piece are
    // dropped, and `link` is dropped because it leads to the same folder as `real`. `other` was
    // not created, so a missing folder is kept.
    const std::string clapPath = base + "/real:relative:" + base + "/link::" + base + "/other";
    ::setenv("CLAP_PATH", clapPath.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
    // Reads the environment at the time of the call. Both variables are cleared straight
    // afterwards, before any assert can leave the test early and let them reach later tests.
    const auto places = PluginScanner::installedPlaces();
    ::unsetenv("CLAP_PATH");
    ::unsetenv("XDG_CACHE_HOME");
    ASSERT_GE(places.vst3Roots.size(), 3u);
    EXPECT_EQ(places.vst3Roots[0], "/usr/lib/vst3");
    // Only the last component is compared, since the folder above it depends on the account
    // running the tests.
    EXPECT_EQ(places.vst3Roots.back().filename(), ".vst3");
    // The pieces of `CLAP_PATH` come after the standard folders, so they are the last two entries,
    // in the order they were given.
    const std::vector<fs::path> tail(places.clapRoots.end() - 2, places.clapRoots.end());
    EXPECT_EQ(tail, (std::vector<fs::path>{base + "/real", base + "/other"}));
    EXPECT_EQ(places.cacheFolder, fs::path(base + "/cache/Quorl"));
}

} // namespace
} // namespace quorl::studio
