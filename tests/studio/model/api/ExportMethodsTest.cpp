// Exports through the API on the real engine: options checked before anything starts, files
// read back with ffprobe, a second start refused while one runs, and cancelling.

#include "tests/studio/model/api/ClipMethodsFixture.h"

#include <cstdio>
#include <thread>

#include "quorl/quorl.h"
#include "studio/model/values/ExportSettings.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;

class ExportMethods : public ClipMethodsFixture {
protected:
    std::filesystem::path out(const std::string& name) const { return std::filesystem::path(socketFolder / "out") / name; }
    // One second of the tone, no tail.
    json params(const std::string& name) const {
        return {{"path", out(name).string()}, {"start", audioStart}, {"end", audioStart + 48000},
                {"tail", {{"seconds", 0}, {"untilSilent", false}}}};
    }
    bool exportEnds() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (session->exportRunning()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents();
            timers.advance(100ms);
            std::this_thread::yield();
        }
        return true;
    }
    // "key=value" lines of ffprobe for the file's first stream and its format.
    static std::string probe(const std::filesystem::path& file) {
        const std::string command = "ffprobe -v error -show_entries "
                                    "stream=codec_name,sample_rate,channels:format=duration:format_tags=title "
                                    "-of default=nw=1 '" + file.string() + "' 2>&1";
        std::string text;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
            ::pclose(pipe);
        }
        return text;
    }
};

TEST_F(ExportMethods, OptionsAreCheckedBeforeAnythingStarts) {
    std::filesystem::create_directories(out("folder.wav"));
    const bool mp3 = quorl_export_file_type_available(4) != 0;
    struct Case {
        json change;
        std::string message;
    };
    const Case cases[]{
        {{{"path", ""}}, "invalidParams: Give a path for the mixdown, a stemsFolder, or both"},
        {{{"path", "out/x.wav"}}, "invalidParams: \u201Cpath\u201D must be an absolute path"},
        {{{"stemsFolder", "stems"}}, "invalidParams: \u201CstemsFolder\u201D must be an absolute path"},
        {{{"range", "all"}}, "invalidParams: range is song or loop"},
        {{{"format", "flac"}}, "invalidParams: format is wav, aiff, m4a or mp3"},
        {{{"bitDepth", 20}}, "invalidParams: bitDepth is 16, 24 or 32"},
        {{{"bitDepth", "$nan"}}, "invalidParams: \u201CbitDepth\u201D must be a number"},
        {{{"sampleRate", 22050}}, "invalidParams: sampleRate is 44100, 48000, 88200 or 96000"},
        {{{"bitRate", 48}}, "invalidParams: bitRate is 64 to 320 (kbps; MP3 128 to 320)"},
        {{{"bitRate", 1e300}}, "invalidParams: bitRate is 64 to 320 (kbps; MP3 128 to 320)"},
        {{{"normalize", "rms"}}, "invalidParams: normalize is off, peak or loudness"},
        {{{"targetLufs", "$nan"}}, "invalidParams: \u201CtargetLufs\u201D must be a number"},
        {{{"targetLufs", 1}}, "invalidParams: targetLufs is -40 to 0"},
        {{{"metadata", 3}}, "invalidParams: metadata is true, false, or {fields?, custom?}"},
        {{{"metadata", {{"fields", {{"nope", 1}}}}}},
         "invalidParams: There's no metadata field called \u201Cnope\u201D; project.metadataFields lists them"},
        {{{"end", audioStart}}, "invalidParams: end must be after start"},
        {{{"start", -1}}, "invalidParams: end must be after start"},
        {{{"path", out("notes.txt").string()}}, "invalidParams: \u201Cpath\u201D must end in .wav for this format"},
        {{{"path", out("song.wav").string()}, {"format", "aiff"}},
         "invalidParams: \u201Cpath\u201D must end in .aif or .aiff for this format"},
        {{{"path", out("folder.wav").string()}}, "invalidParams: \u201Cpath\u201D must end in .wav for this format"},
        {{{"format", "mp3"}, {"path", out("a.mp3").string()}},
         mp3 ? "" : "conflict: MP3 (.mp3) export needs libmp3lame, which this build doesn't have"},
    };
    for (const Case& c : cases) {
        if (c.message.empty()) continue;
        json call = params("song.wav");
        for (const auto& [key, value] : c.change.items()) call[key] = value;
        nanify(call);
        EXPECT_EQ(refusal("export.start", call), c.message) << c.change;
        EXPECT_FALSE(session->exportRunning());
    }
    EXPECT_FALSE(std::filesystem::exists(out("song.wav")));
    EXPECT_EQ(ok("export.status", json::object()).at("state"), "idle");
}

TEST_F(ExportMethods, AMixdownIsWrittenWithTheOptionsAndTagsAsked) {
    ok("project.setMetadata", {{"fields", {{"title", "Song"}}}});
    json call = params("Song.WAV");
    call["bitDepth"] = 16.7;
    call["sampleRate"] = 44100;
    call["metadata"] = {{"fields", {{"title", "For Radio"}}}};
    const json started = ok("export.start", call);
    EXPECT_EQ(started.at("files"), json::array({out("Song.WAV").string()}));
    EXPECT_EQ(refusal("export.start", params("Second.wav")), "conflict: An export is already running");
    ASSERT_TRUE(exportEnds());
    const json status = ok("export.status", json::object());
    ASSERT_EQ(status.at("state"), "finished") << status.dump();
    EXPECT_DOUBLE_EQ(status.at("seconds").get<double>(), 1.0);
    const std::string probed = probe(out("Song.WAV"));
    EXPECT_NE(probed.find("codec_name=pcm_s16le"), std::string::npos) << probed;
    EXPECT_NE(probed.find("sample_rate=44100"), std::string::npos) << probed;
    EXPECT_NE(probed.find("channels=2"), std::string::npos) << probed;
    EXPECT_NE(probed.find("duration=1.0"), std::string::npos) << probed;
    EXPECT_NE(probed.find("TAG:title=For Radio"), std::string::npos) << probed;
    // The song keeps its own title and the export sheet's remembered options are untouched.
    EXPECT_EQ(session->state().metadata.first("title"), "Song");
    EXPECT_EQ(quorl::studio::ExportSettings::saved(session->preferences()), quorl::studio::ExportSettings{});
}

TEST_F(ExportMethods, ALossyExportKeepsToItsRatesAndAnExportCanBeCancelled) {
    EXPECT_EQ(ok("export.cancel", json::object()).at("state"), "idle");
    json call = params("Song.m4a");
    call["format"] = "m4a";
    call["sampleRate"] = 96000;
    ok("export.start", call);
    ASSERT_TRUE(exportEnds());
    ASSERT_EQ(ok("export.status", json::object()).at("state"), "finished");
    EXPECT_NE(probe(out("Song.m4a")).find("sample_rate=48000"), std::string::npos) << probe(out("Song.m4a"));

    // The whole song with a long tail: long enough to stop part way.
    ok("export.start", {{"path", out("Long.wav").string()}, {"tail", {{"seconds", 90}, {"untilSilent", false}}}});
    ok("export.cancel", json::object());
    ASSERT_TRUE(exportEnds());
    EXPECT_EQ(ok("export.status", json::object()).at("state"), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(out("Long.wav")));
}

TEST_F(ExportMethods, StemsAndDeepFilesAreWrittenAtTheirDepthAndTheTailIsCapped) {
    // Stems at 24 bits: one file per track, each read back at that depth.
    json call = params("unused.wav");
    call.erase("path");
    call["stemsFolder"] = out("stems").string();
    call["bitDepth"] = 24;
    const json started = ok("export.start", call);
    ASSERT_TRUE(exportEnds());
    ASSERT_EQ(ok("export.status", json::object()).at("state"), "finished");
    const json files = started.at("files");
    ASSERT_GE(files.size(), 2U) << files.dump();
    for (const json& file : files) {
        const std::filesystem::path path = file.get<std::string>();
        EXPECT_EQ(path.parent_path(), out("stems")) << path;
        const std::string probed = probe(path);
        EXPECT_NE(probed.find("codec_name=pcm_s24le"), std::string::npos) << path << probed;
        EXPECT_NE(probed.find("duration=1.0"), std::string::npos) << path << probed;
    }

    // A 32-bit mixdown is floating point.
    call = params("Float.wav");
    call["bitDepth"] = 32;
    ok("export.start", call);
    ASSERT_TRUE(exportEnds());
    EXPECT_NE(probe(out("Float.wav")).find("codec_name=pcm_f32le"), std::string::npos) << probe(out("Float.wav"));

    // A tail longer than a minute is held to a minute.
    call = params("Tail.wav");
    call["tail"] = {{"seconds", 90}, {"untilSilent", false}};
    ok("export.start", call);
    ASSERT_TRUE(exportEnds());
    const json status = ok("export.status", json::object());
    ASSERT_EQ(status.at("state"), "finished") << status.dump();
    EXPECT_DOUBLE_EQ(status.at("seconds").get<double>(), 61.0);
}

} // namespace
} // namespace apitest

namespace apitest {
namespace {

TEST_F(ExportMethods, APairedRemoteExportsOnlyWhereExportsBelong) {
    ci->remote = quorl::studio::RemoteDevice{"r1", "Pad", {}};
    EXPECT_EQ(refusal("export.start", params("Song.wav")), "failed: Export to the music folder or the project's folder");
    EXPECT_FALSE(session->exportRunning());
    EXPECT_FALSE(std::filesystem::exists(out("")));  // not even its folder is made

    // Beside the saved project it may.
    const std::filesystem::path project = std::filesystem::path(socketFolder / "Song.quorl");
    ASSERT_TRUE(session->write(project.string()));
    json call = params("Song.wav");
    call["path"] = (project / "Mix.wav").string();
    ok("export.start", call);
    ASSERT_TRUE(exportEnds());
    EXPECT_EQ(ok("export.status", json::object()).at("state"), "finished");
    EXPECT_TRUE(std::filesystem::is_regular_file(project / "Mix.wav"));
}

} // namespace
} // namespace apitest
