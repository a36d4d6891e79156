#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/domain/ProjectState.h"
#include "core/media/writers/AudioFileWriter.h"
#include "core/media/writers/Mp3Encoder.h"
#include "core/tags/Embed.h"
#include "tests/core/tags/TagFixtures.h"

namespace quorl::tags {
namespace {

using media::AudioFileType;
using namespace quorl::tags::testing;

class ExportRoundTrip : public TagFolder {};

// Every export format goes through our own writer, then the tagger, then a decoder: the tags
// land where outside readers find them and the audio decodes to the same samples as before.
TEST_F(ExportRoundTrip, WriteTagAndDecodeEachFormat) {
    struct Case {
        const char* name;
        AudioFileType type;
        std::uint32_t depth;
        double rate;
        Container container;
    };
    const Case cases[] = {
        {"mix.wav", AudioFileType::wav, 24, 48000, Container::wav},
        {"mix.aiff", AudioFileType::aiff, 16, 44100, Container::aiff},
        {"mix.m4a", AudioFileType::aac, 0, 48000, Container::mp4},
        {"mix.mp3", AudioFileType::mp3, 0, 44100, Container::mp3},
    };
    std::vector<float> left(48000), right(48000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(0.4 * std::sin(2 * 3.14159265358979 * 440.0 * i / 48000.0));
        right[i] = static_cast<float>(0.3 * std::sin(2 * 3.14159265358979 * 660.0 * i / 48000.0));
    }
    domain::SongMetadata metadata;
    FileTags tags;
    tags.fields = resolve(metadata, "Round Trip", 120.0);
    tags.software = "Quorl";
    tags.lengthMs = 1000;

    for (const Case& c : cases) {
        if (c.type == AudioFileType::mp3 && !media::mp3EncoderAvailable()) continue;
        const fs::path path = file(c.name);
        media::AudioFileWriter writer;
        media::AudioFileFormat format;
        format.type = c.type;
        format.bitDepth = c.depth == 0 ? 24 : c.depth;
        format.sampleRate = c.rate;
        format.bitRate = 192;
        ASSERT_TRUE(writer.open(path, format, 48000.0)) << c.name << ": " << writer.error();
        ASSERT_TRUE(writer.write(left.data(), right.data(), static_cast<std::uint32_t>(left.size()))) << writer.error();
        ASSERT_TRUE(writer.close()) << c.name << ": " << writer.error();

        const std::string before = decodedPcm(path);
        ASSERT_FALSE(before.empty()) << c.name;
        EXPECT_EQ(embed(path, c.container, tags, {}), "") << c.name;
        EXPECT_EQ(decodedPcm(path), before) << c.name << ": tagging changed the audio";
        const auto probed = ffprobeTags(path);
        bool titled = false;
        for (const auto& [key, value] : probed)
            if (value == "Round Trip") titled = true;
        EXPECT_TRUE(titled) << c.name << ": ffprobe finds no title";
    }
}

} // namespace
} // namespace quorl::tags
