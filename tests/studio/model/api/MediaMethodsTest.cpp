// Clip peaks, uploads and note audition over the real session and engine.

#include "tests/studio/model/api/ClipMethodsFixture.h"

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace apitest {
namespace {

using namespace std::chrono_literals;

// The length is passed explicitly so that zero bytes inside the data survive.
std::string base64(const std::string& bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}
// Qt's default decoding skips characters that are not Base64, so this suits reading replies but
// would not show that a text is valid.
std::string unbase64(const std::string& text) {
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}
// Stream-buffer iterators read raw bytes without skipping white space. A file that cannot be
// opened reads as an empty string.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class MediaMethods : public ClipMethodsFixture {
protected:
    json upload(const std::string& name, const std::string& bytes, std::int64_t offset) {
        return ok("audio.upload", {{"name", name}, {"data", base64(bytes)}, {"offset", offset}});
    }
    // The offset is taken as JSON, so that a test can also send values such as 1e30 that no
    // integer type here could hold.
    std::string uploadRefusal(const std::string& name, const std::string& bytes, json offset) {
        return refusal("audio.upload", {{"name", name}, {"data", base64(bytes)}, {"offset", offset}});
    }
    // A mono 16-bit file of `frames` frames at full scale, imported onto track B.
    static void writeShort(std::uint32_t frames, const std::filesystem::path& file) {
        std::ofstream out(file, std::ios::binary);
        // The bytes go out in the machine's own order, which matches WAV's little-endian fields on
        // a little-endian machine.
        const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus 2 per
        // frame, so 8 frames give 52.
        put32(36 + frames * 2);
        out.write("WAVEfmt ", 8);
        put32(16);
        // The format tag 1 means uncompressed PCM; the 1 after it is the channel count.
        put16(1);
        put16(1);
        put32(48000);
        // Bytes per second: 48000 frames of one 2-byte sample each.
        put32(96000);
        put16(2);
        put16(16);
        out.write("data", 4);
        put32(frames * 2);
        // The samples alternate between -32767 and 32767, so two neighbouring frames always hold
        // both extremes.
        for (std::uint32_t i = 0; i < frames; ++i) put16(std::uint16_t(std::int16_t(i % 2 ? 32767 : -32767)));
    }
    // Finds the new clip by comparing the ids from before and after the import. It returns an
    // empty string when none appeared, which callers must check; a fatal ASSERT cannot be used in
    // a function that returns a value.
    std::string placeShort(std::uint32_t frames, const std::filesystem::path& file) {
        writeShort(frames, file);
        const std::set<std::string> before = clipIDs();
        EXPECT_EQ(session->clips().importDecoded({file}, b, 0), 1) << noticeText();
        for (const std::string& id : clipIDs())
            if (!before.contains(id)) return id;
        return {};
    }
    std::set<std::string> clipIDs() const {
        std::set<std::string> ids;
        for (const auto& clip : session->state().audioClips.notes()) ids.insert(clip.id);
        return ids;
    }
};

TEST_F(MediaMethods, PeaksHoldThePointCountAndDrawTheTone) {
    struct Case {
        json points;
        int expected;
    };
    // The count is held between 16 and 2048 and loses its fraction, so 300.9 gives 300. The value
    // 1e300 must be limited before it becomes an integer, as it fits in none.
    for (const Case& c : {Case{10, 16}, Case{5000, 2048}, Case{300.9, 300}, Case{nullptr, 256}, Case{1e300, 2048}}) {
        json params{{"id", audio}};
        // A null row stands for leaving the parameter out, which gives the default of 256 points.
        if (!c.points.is_null()) params["points"] = c.points;
        const json reply = ok("clip.peaks", params);
        EXPECT_EQ(reply.at("id"), audio);
        EXPECT_EQ(reply.at("points"), c.expected) << c.points;
        const std::string bytes = unbase64(reply.at("data"));
        // Each point is two signed bytes, the lowest value and then the highest, so 300 points
        // take 600 bytes.
        ASSERT_EQ(bytes.size(), std::size_t(2 * c.expected)) << c.points;
        // A quarter-scale sine: every point spans many cycles, so each reaches about ±32.
        for (int i = 0; i < c.expected; ++i) {
            // A quarter of the full scale of 127 is 31.75, hence 32 with a tolerance of 1.
            EXPECT_NEAR(std::int8_t(bytes[2 * i]), -32, 1) << i << " of " << c.points;
            EXPECT_NEAR(std::int8_t(bytes[2 * i + 1]), 32, 1) << i;
        }
    }
    // rfind with position 0 can match only at the very start, so this checks the prefix and leaves
    // the rest of the message free.
    EXPECT_EQ(refusal("clip.peaks", {{"id", audio}, {"points", "$nan"}}).rfind("invalidParams", 0), 0u);
}

TEST_F(MediaMethods, PeaksOfAShortClipTakeOneFramePerPoint) {
    const std::string tiny = placeShort(8, socketFolder / "Tiny.wav");
    ASSERT_FALSE(tiny.empty());
    const std::string bytes = unbase64(ok("clip.peaks", {{"id", tiny}, {"points", 16}}).at("data"));
    ASSERT_EQ(bytes.size(), 32u);
    // Each point spans one frame at least, drawn from the finest level the session keeps.
    for (int i = 0; i < 16; ++i) {
        // A single frame holds one extreme only, yet each point shows both, so the finest level
        // must cover neighbouring frames together.
        EXPECT_EQ(std::int8_t(bytes[2 * i]), -127) << i;
        EXPECT_EQ(std::int8_t(bytes[2 * i + 1]), 127) << i;
    }
}

TEST_F(MediaMethods, PeaksRefuseWhatIsNotAPlacedAudioClip) {
    EXPECT_EQ(refusal("clip.peaks", {{"id", midi}}), "invalidParams: " + midi + " is a MIDI clip");
    EXPECT_EQ(refusal("clip.peaks", {{"id", "nope"}}), "notFound: Unknown clip nope");
}

TEST_F(MediaMethods, AnUploadInChunksIsTheSourceByteForByte) {
    std::string source;
    // 7 shares no factor with 256, so the source runs through every byte value, zero and those
    // above 127 included.
    for (int i = 0; i < 3000; ++i) source.push_back(char(i * 7 % 256));
    json reply;
    // Three chunks go out at offsets 0, 1000 and 2000, and the reply to the last one is kept for
    // the checks below.
    for (std::size_t at = 0; at < source.size(); at += 1000) reply = upload("a/b:c.wav", source.substr(at, 1000), at);
    EXPECT_EQ(reply.at("received"), 3000);
    EXPECT_EQ(reply.at("final"), false);
    const std::filesystem::path path = reply.at("path").get<std::string>();
    // The slash and the colon both become dashes, so the name cannot lead into another folder.
    EXPECT_EQ(path, takes() / "a-b-c.wav");
    EXPECT_EQ(contents(path), source);

    // A restart replaces the upload's own file; the old size is then out of order.
    EXPECT_EQ(upload("a/b:c.wav", "xy", 0).at("received"), 2);
    // The file now holds 2 bytes, so its former size is refused, and -1 does not count as a
    // restart.
    EXPECT_EQ(uploadRefusal("a/b:c.wav", "z", 3000), "invalidParams: Chunks arrive in order: expected offset 2");
    EXPECT_EQ(uploadRefusal("a/b:c.wav", "z", -1), "invalidParams: Chunks arrive in order: expected offset 2");
    // An empty last chunk closes the upload without adding bytes; the fractional offset is
    // accepted here.
    EXPECT_EQ(ok("audio.upload", {{"name", "a/b:c.wav"}, {"data", ""}, {"offset", 1.5}, {"final", true}}),
              (json{{"path", path.string()}, {"received", 2}, {"final", true}}));
    EXPECT_EQ(contents(path), "xy");

    // No such upload was begun, so there is nothing to continue at 4096.
    EXPECT_EQ(uploadRefusal("later.wav", "z", 4096).rfind("failed: ", 0), 0u);
    // Strict standard Base64: padding only at the end, nothing outside the alphabet.
    for (const std::string& bytes : {std::string("f"), std::string("fo"), std::string("foo"), std::string("\xFF\xFE\x00", 3)}) {
        // One, two and three bytes encode with two, one and no padding signs. The fourth value
        // encodes as "//4A", which covers the slash and a zero byte. Each upload starts at offset
        // 0 and so replaces the one before.
        const json reply = upload("b64.bin", bytes, 0);
        EXPECT_EQ(contents(reply.at("path").get<std::string>()), bytes) << base64(bytes);
    }
    // The texts cover short or excess padding, padding before the end, a trailing line break, and
    // the dash and underscore of the URL-safe alphabet.
    for (const char* text : {"Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "=AAA", "Zm9-", "Zm9v_A=="})
        EXPECT_EQ(refusal("audio.upload", {{"name", "b64.bin"}, {"data", text}, {"offset", 0}}),
                  "invalidParams: data must be base64")
            << text;
    EXPECT_EQ(refusal("audio.upload", {{"name", "x.wav"}, {"data", "not base64!"}, {"offset", 0}}),
              "invalidParams: data must be base64");
    // Data that is left out is refused, although an empty string was accepted above for the last
    // chunk.
    EXPECT_EQ(refusal("audio.upload", {{"name", "x.wav"}, {"offset", 0}}), "invalidParams: data must be base64");
    EXPECT_EQ(refusal("audio.upload", {{"name", "x.wav"}, {"data", ""}, {"offset", "$nan"}}).rfind("invalidParams", 0),
              0u);
}

TEST_F(MediaMethods, AnUploadNeverPassesTheLimit) {
    const std::filesystem::path path = upload("big.wav", "ab", 0).at("path").get<std::string>();
    // Sparse: the file claims nearly 512 MB without holding it.
    ASSERT_EQ(::truncate(path.c_str(), 536870910), 0);
    // The limit is 536870912 bytes and the file claims 2 fewer. Three more bytes would pass it by
    // one, and the size checked next shows that nothing was written.
    EXPECT_EQ(uploadRefusal("big.wav", "abc", 536870910), "invalidParams: At most 512 MB");
    EXPECT_EQ(std::filesystem::file_size(path), 536870910u);
    // Two bytes land exactly on the limit, which is still allowed.
    EXPECT_EQ(upload("big.wav", "ab", 536870910).at("received"), 536870912);
    EXPECT_EQ(uploadRefusal("big.wav", "abc", 1e30), "invalidParams: At most 512 MB");
    // 536870900 plus 16 is 4 over the limit, and the refusal must come before a file is created.
    EXPECT_EQ(uploadRefusal("huge.wav", std::string(16, 'x'), 536870900), "invalidParams: At most 512 MB");
    EXPECT_FALSE(std::filesystem::exists(takes() / "huge.wav"));
}

TEST_F(MediaMethods, AnUploadOnlyMakesOrReplacesItsOwnPlainFiles) {
    // The explicit length 3 keeps the zero byte inside the last name; without it the string would
    // end after "a" and be a valid name.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", ".hidden", std::string("a\0b", 3)})
        EXPECT_EQ(uploadRefusal(name, "x", 0), "invalidParams: name must be a plain file name") << name;
    // The slashes are replaced before the name is judged, so "//" becomes the plain name "--".
    EXPECT_EQ(upload("//", "x", 0).at("path"), (takes() / "--").string());

    // A take the project plays stays as it is, whether the upload starts or continues.
    std::filesystem::create_directories(takes());
    const std::string take = placeShort(8, takes() / "Played.wav");
    ASSERT_FALSE(take.empty());
    const std::string before = contents(takes() / "Played.wav");
    const std::string taken = "conflict: A file called Played.wav is already there; upload under another name";
    EXPECT_EQ(uploadRefusal("Played.wav", "RIFF", 0), taken);
    // An offset equal to the file's size would be a proper continuation, so this refusal comes
    // from whose file it is and not from the order of chunks.
    EXPECT_EQ(uploadRefusal("Played.wav", "RIFF", std::int64_t(before.size())), taken);
    EXPECT_EQ(contents(takes() / "Played.wav"), before);

    // A link in the folder is never followed, to a file of an upload either.
    const std::filesystem::path mine = upload("mine.wav", "abc", 0).at("path").get<std::string>();
    std::filesystem::create_symlink(mine, takes() / "link.wav");
    // An ordinary existence check follows links and reports a dangling one as absent, and writing
    // through it would create outside.wav. The link itself has to be noticed.
    std::filesystem::create_symlink(socketFolder / "outside.wav", takes() / "dangling.wav");
    EXPECT_EQ(uploadRefusal("link.wav", "x", 0).rfind("conflict: ", 0), 0u);
    // Offset 3 is the size of mine.wav, so if the link were followed this chunk would fit and be
    // appended.
    EXPECT_NE(uploadRefusal("link.wav", "x", 3).rfind("succeeded", 0), 0u);
    EXPECT_EQ(uploadRefusal("dangling.wav", "x", 0).rfind("conflict: ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(socketFolder / "outside.wav"));
    EXPECT_EQ(contents(mine), "abc");

    // A file of an upload that a source now plays is the project's.
    writeShort(8, socketFolder / "Sent.wav");
    const std::filesystem::path sent = upload("Sent.wav", contents(socketFolder / "Sent.wav"), 0).at("path").get<std::string>();
    ASSERT_EQ(session->clips().importDecoded({sent}, b, 960000), 1) << noticeText();
    // The same restart was allowed for a/b:c.wav in an earlier test; the import just above is what
    // makes the difference.
    EXPECT_EQ(uploadRefusal("Sent.wav", "x", 0),
              "conflict: A file called Sent.wav is already there; upload under another name");
    EXPECT_EQ(contents(sent), contents(socketFolder / "Sent.wav"));
}

TEST_F(MediaMethods, AuditionRoundsThePitchAndReleasesAfterItsTime) {
    // Other timers may already be waiting, so the checks count from this figure and not from zero.
    const std::size_t idle = timers.pendingTimers();
    EXPECT_EQ(ok("midi.audition", {{"trackId", keys}, {"pitch", 60.5}}), (json{{"pitch", 61}}));
    EXPECT_EQ(timers.pendingTimers(), idle + 1);
    // Without durationMs the note lasts 400 ms: it is still held at 399 and released one
    // millisecond later.
    timers.advance(399ms);
    EXPECT_EQ(timers.pendingTimers(), idle + 1);
    timers.advance(1ms);
    EXPECT_EQ(timers.pendingTimers(), idle);

    // Velocity is not rounded up as pitch is: 127.9 passes, though rounding would make it 128. A
    // duration of 0 releases the note without the clock moving.
    EXPECT_EQ(ok("midi.audition", {{"trackId", bus}, {"pitch", 0}, {"velocity", 127.9}, {"durationMs", 0}}),
              (json{{"pitch", 0}}));
    timers.runPending();
    EXPECT_EQ(timers.pendingTimers(), idle);
    // A huge duration is accepted, so it must be limited before it is turned into a timer's whole
    // milliseconds.
    EXPECT_EQ(ok("midi.audition", {{"trackId", keys}, {"pitch", 1}, {"durationMs", 1e300}}), (json{{"pitch", 1}}));

    const std::string range = "invalidParams: pitch is 0\u2013127, velocity 1\u2013127";
    // Pitch is rounded before its range is checked, so 127.5 becomes 128 and -0.6 becomes -1, both
    // outside. Velocity 0.9 is below 1 and is not rounded up to it.
    for (const json& params : {json{{"pitch", 127.5}}, json{{"pitch", 60}, {"velocity", 0.9}},
                               json{{"pitch", -0.6}}, json{{"pitch", 1e300}}, json{{"pitch", 60}, {"velocity", 128}}}) {
        json call = params;
        call["trackId"] = keys;
        EXPECT_EQ(refusal("midi.audition", call), range) << params;
    }
    EXPECT_EQ(refusal("midi.audition", {{"trackId", "@master"}, {"pitch", 60}}), "notFound: Unknown track @master");
    EXPECT_EQ(refusal("midi.audition", {{"trackId", keys}, {"pitch", "$nan"}}).rfind("invalidParams", 0), 0u);
}

TEST_F(MediaMethods, AReleaseAfterTheDocumentChangedGoesToTheNewEngine) {
    // The clock is virtual, so this release is still waiting when project.new replaces the
    // document and fires only at the advance below.
    ok("midi.audition", {{"trackId", keys}, {"pitch", 64}, {"durationMs", 50}});
    ASSERT_TRUE(session->write(std::filesystem::path(socketFolder / "Song.quorl").string()));
    ok("project.new", json::object());
    timers.advance(50ms); // the old engine is gone: a held one would be used after its end
    EXPECT_TRUE(session->state().tracks.notes().empty());
}

} // namespace
} // namespace apitest
