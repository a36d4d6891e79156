// The studio's own sounds as the build made them: indexed like any folder, found for the chips,
// their tempo read from their names, and each one auditioned.

#include "tests/studio/model/library/PreviewFixture.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "studio/model/library/LibraryIndex.h"

namespace quorl::studio {
namespace {

class FactorySounds : public PreviewFixture {
protected:
    FactorySounds() {
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            if (const char* value = std::getenv(name)) before_[name] = value;
            else before_[name] = std::nullopt;
        }
        ::setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
        LibraryIndex::soundsFolderOverride = std::filesystem::path(QUORL_FACTORY_SOUNDS);
    }
    ~FactorySounds() override {
        LibraryIndex::soundsFolderOverride.reset();
        for (const auto& [name, value] : before_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> before_;
};

TEST_F(FactorySounds, EveryChipFindsSoundsAndEachPlays) {
    LibraryIndex library(LibraryIndex::Services{preferences.get(), &timers, &background, &timers});
    ASSERT_EQ(LibraryIndex::quorlSounds(), LibraryIndex::standardized(QUORL_FACTORY_SOUNDS));
    library.start();
    settle();
    ASSERT_FALSE(library.items().empty());

    std::map<std::string, int> chips;
    for (const LibraryItem& item : library.items()) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(item.kind, LibraryItem::Kind::audio);
        if (const auto category = item.category()) ++chips[std::string(category->rawValue())];
        // Loops say their tempo, so an audition can match the project's.
        if (item.category() && item.category()->rawValue() == "loop") {
            EXPECT_EQ(item.tempo(), 120);
        }

        preview->play(item);
        ASSERT_EQ(preview->playingPath(), item.path);
        device->clearRecording();
        const std::uint64_t rendered = playToEnd();
        float loudest = 0;
        for (const float sample : device->recordedLeft()) loudest = std::max(loudest, std::fabs(sample));
        EXPECT_GT(rendered, 48000u / 10);   // at least a tenth of a second
        EXPECT_LT(rendered, 48000u * 5);    // and short: the set stays small
        EXPECT_GT(loudest, 0.2f);
    }
    for (const char* chip : {"kick", "snare", "clap", "hat", "cymbal", "percussion", "bass", "loop", "keys", "pad"})
        EXPECT_GE(chips[chip], 1) << chip;
    EXPECT_EQ(chips["loop"], 3);
}

} // namespace
} // namespace quorl::studio
