#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/platform/plugins/vst3/Vst3Class.h"
#include "core/platform/plugins/vst3/Vst3Plugin.h"
#include "tests/core/platform/plugins/vst3/Vst3TestSupport.h"

namespace quorl::platform {
namespace {

TEST(Vst3ZamSurvey, Prints) {
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/vst3")) {
        std::string error;
        auto classes = describeVst3Bundle(entry.path().string(), error);
        for (const auto& c : classes) {
            std::string loadError;
            auto plugin = Vst3Plugin::load(entry.path().string(), c.id, loadError);
            std::printf("%s: %s [%s] %s v%s inst=%d note=%d -> %s", entry.path().filename().c_str(), c.name.c_str(),
                        c.subCategories.c_str(), c.vendor.c_str(), c.version.c_str(), c.instrument, c.noteEffect,
                        plugin ? "loaded" : loadError.c_str());
            if (plugin && (c.name == "ZamCompX2" || c.name == "ZamAutoSat" || c.name == "ZamHeadX2" || c.name == "ZamComp" || c.name == "ZamTube"))
                for (auto& p : plugin->parameters()) std::printf("\n   %u %s [%s] steps=%d def=%g w=%d h=%d", p.id, p.title.c_str(), p.units.c_str(), p.stepCount, p.defaultValue, p.writable, p.hidden);
            if (plugin)
                std::printf(" role=%d lat=%u sc=%d params=%zu editor=%d presets=%zu", int(plugin->role()),
                            plugin->latencyFrames(), plugin->acceptsSidechain(), plugin->parameters().size(),
                            plugin->hasEditor(), plugin->presets().size());
            std::printf("\n");
        }
        if (classes.empty()) std::printf("%s: %s\n", entry.path().filename().c_str(), error.c_str());
    }
}

} // namespace
} // namespace quorl::platform
