// Describing VST3 bundles and the module cache: which classes are listed, the note-effect test,
// the errors, and that one loaded image gets one ModuleEntry call however its path is spelt.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/platform/plugins/vst3/Vst3Class.h"
#include "core/platform/plugins/vst3/Vst3SdkModule.h"
#include "tests/core/platform/plugins/vst3/Vst3TestSupport.h"

namespace quorl::platform {
namespace {

namespace fs = std::filesystem;
using test::fixtureBundle;

// The first class is compared as a whole, so every field is pinned; the second only by what sets
// it apart. Both come from one bundle, so their order in the result is tested too.
TEST(Vst3Describe, ListsAudioModuleClassesInOrderWithTheirFlags) {
    std::string error;
    const auto classes = describeVst3Bundle(fixtureBundle("Multi"), error);
    ASSERT_EQ(classes.size(), 2u) << error;
    // A class marked both as effect and as instrument counts as an instrument, and so is not
    // reported as a note effect.
    EXPECT_EQ(classes[0], (Vst3Class{"0123456789ABCDEF0011223344556677", "Quorl Test Layer", "Quorl Tests", "1.2.3",
                                     "Fx|Instrument", 1, 0}));
    EXPECT_EQ(classes[1].id, test::kEffectClass);
    EXPECT_EQ(classes[1].subCategories, "Fx");
    EXPECT_EQ(classes[1].instrument, 0);
    EXPECT_EQ(classes[1].noteEffect, 0);
    // Success must leave the error text empty, since callers may print it.
    EXPECT_TRUE(error.empty());
}

TEST(Vst3Describe, ANoteEffectHasEventBusesAndNoAudioInput) {
    std::string error;
    const auto notes = describeVst3Bundle(fixtureBundle("Notes"), error);
    ASSERT_EQ(notes.size(), 1u) << error;
    EXPECT_EQ(notes[0].noteEffect, 1);
    EXPECT_EQ(notes[0].instrument, 0);
    // An instrument with an event input and no audio input is not tested as a note effect.
    const auto synth = describeVst3Bundle(fixtureBundle("Synth"), error);
    ASSERT_EQ(synth.size(), 1u);
    EXPECT_EQ(synth[0].instrument, 1);
    EXPECT_EQ(synth[0].noteEffect, 0);
}

TEST(Vst3Describe, AComponentThatRefusesToInitialiseIsStillListed) {
    std::string error;
    const auto classes = describeVst3Bundle(fixtureBundle("Broken"), error);
    ASSERT_EQ(classes.size(), 1u);
    // With no working component to question, both flags stay 0, yet the class is not dropped from
    // the list.
    EXPECT_EQ(classes[0].instrument, 0);
    EXPECT_EQ(classes[0].noteEffect, 0);
}

TEST(Vst3Describe, Errors) {
    std::string error;
    // This bundle can be opened but offers nothing usable, which gives an empty list with a fixed
    // message. The next case has no bundle at all, and only some message is required.
    EXPECT_TRUE(describeVst3Bundle(fixtureBundle("Empty"), error).empty());
    EXPECT_EQ(error, "The bundle has no audio processors");
    // Cleared so that the text checked below can only come from the second call.
    error.clear();
    EXPECT_TRUE(describeVst3Bundle("/nonexistent/Nothing.vst3", error).empty());
    EXPECT_FALSE(error.empty());
}

// A bundle folder whose executable is a file of our making.
struct FakeBundle {
    explicit FakeBundle(const std::vector<unsigned char>& header) {
        // The process id keeps parallel test runs apart and the counter keeps bundles within one
        // run apart, so none ever writes into another's folder.
        root = fs::temp_directory_path() / ("quorl-vst3-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        bundle = root / "Fake.vst3";
        // The executable sits under Contents in the folder for this machine's architecture and
        // carries the bundle's name, so the module loader finds it and goes on to examine its
        // contents.
        const fs::path folder = bundle / "Contents" / vst3::Module::architectureFolder();
        fs::create_directories(folder);
        std::ofstream file(folder / "Fake.so", std::ios::binary);
        file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        // Padding behind the given bytes, so that a short header is not turned down merely because
        // the file ends too soon.
        file << std::string(64, '\0');
    }
    ~FakeBundle() {
        // The error_code overload reports failure instead of throwing, which matters in a
        // destructor: an exception leaving it would end the test program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, bundle;
    static inline int count = 0;
};

TEST(Vst3Module, RefusesExecutablesThatAreNotForThisMachine) {
    // A 64-bit little-endian ELF header for aarch64 (183) on x86_64, or x86_64 (62) elsewhere.
    const unsigned char otherMachine = std::string(vst3::Module::architectureFolder()) == "x86_64-linux" ? 183 : 62;
    // The machine entry is the one value that varies with the build, so the file is foreign
    // wherever the test runs.
    std::vector<unsigned char> elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, otherMachine, 0};
    FakeBundle foreign(elf);
    std::string error;
    EXPECT_FALSE(vst3::Module::create(foreign.bundle.string(), error));
    EXPECT_NE(error.find("architecture"), std::string::npos) << error;

    // A script start instead of a library header gets a different message from the wrong-machine
    // case, so the two causes can be told apart.
    FakeBundle text({'#', '!', '/', 'b', 'i', 'n'});
    error.clear();
    EXPECT_FALSE(vst3::Module::create(text.bundle.string(), error));
    EXPECT_EQ(error, "The bundle's executable is not a shared library");

    // Made inside foreign's root, so foreign's destructor removes it as well.
    const fs::path empty = foreign.root / "Empty.vst3";
    fs::create_directories(empty);
    error.clear();
    EXPECT_FALSE(vst3::Module::create(empty.string(), error));
    EXPECT_NE(error.find("no executable"), std::string::npos) << error;
}

TEST(Vst3Module, OneLoadedImageRunsItsEntryOnceUnderEverySpelling) {
    const std::string bundle = fixtureBundle("Synth");
    std::string error;
    // Held until the end of the test, so the module cannot be released between the calls; a second
    // load would otherwise run the entry again and spoil the count.
    const auto first = vst3::module(bundle, error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(vst3::module(bundle, error), first);
    // Describing goes through the same loaded image, so it must not add an entry call either.
    describeVst3Bundle(bundle, error);
    // Other texts for the same bundle: a trailing slash and a detour through its parent.
    const fs::path path(bundle);
    const std::string slash = bundle + "/";
    // Steps into the bundle, back out and in again. The text differs from bundle but names the
    // same folder, so a cache keyed on the raw text would miss it.
    const std::string detour = (path.parent_path() / "QuorlSynth.vst3" / ".." / "QuorlSynth.vst3").string();
    EXPECT_EQ(vst3::module(slash, error), first);
    EXPECT_EQ(vst3::module(detour, error), first);
    test::FixtureControl control(bundle);
    ASSERT_TRUE(control.record);
    // The count comes from the fixture itself, so it would also reveal a second entry call hidden
    // behind equal results.
    EXPECT_EQ(control.record()->moduleEntries, 1);
}

} // namespace
} // namespace quorl::platform
