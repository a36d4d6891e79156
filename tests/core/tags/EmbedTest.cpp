/*
 * Runs embed() on files in a temporary folder and judges it by its returned string, empty for
 * success, and by what the folder holds afterwards. Small RIFF, AIFF and MP3 inputs built by hand
 * are compared byte for byte with the output of the chunk builders. The failure tests expect an
 * unchanged input and no leftover file. The last group encodes real files with ffmpeg, tags them,
 * and reads them back with mutagen and ffprobe; it is skipped where those tools aren't installed.
 */
#include "core/tags/Embed.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "core/tags/Chunks.h"
#include "core/tags/Id3Tag.h"
#include "tests/core/tags/TagFixtures.h"

namespace quorl::tags {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;
using testing::decodedPcm;
using testing::ffprobeTags;
using testing::haveMutagen;
using testing::haveTool;
using testing::mutagenTags;
using testing::readFile;
using testing::runTool;
using testing::TagFolder;
using testing::writeFile;

constexpr std::string_view kNotTaggable = "It isn't a file the tags can go in";

std::string le32(std::uint32_t v) {
    std::string b;
    appendLittle(b, v, 4);
    return b;
}

// The size counts "WAVE" and the chunks but not the first eight bytes, so it equals the file size
// less 8. Chunks must arrive already padded.
std::string riff(const std::string& chunks) { return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks; }

// PCM, one channel, 48000 Hz (0xBB80), 96000 bytes a second (0x17700), 2 bytes a frame, 16 bits.
const std::string kFmt = littleChunk("fmt ", "\x01\x00\x01\x00\x80\xBB\x00\x00\x00\x77\x01\x00\x02\x00\x10\x00"s);

// One value for nearly every kind of tag, shared by the format tests, whose expected tables are
// worked out from it. A change here needs the same change in those tables.
FileTags fullTags() {
    FileTags tags;
    tags.fields = {{"title", {"Song"}},
                   {"artist", {"Ann", "Bo"}},
                   {"genre", {"Rock", "Pop"}},
                   {"trackNumber", {"3"}},
                   {"trackTotal", {"12"}},
                   {"bpm", {"120"}},
                   {"comment", {"Nice"}},
                   {"producer", {"Ann"}},
                   {"releaseDate", {"2024-05-01"}},
                   {"copyright", {"2024 Q"}},
                   {"lyrics", {"Hello\nWorld"}},
                   {"custom:Mood", {"calm"}}};
    tags.software = "Quorl";
    tags.date = "2024-03-05T14:07:09";
    tags.lengthMs = 1000;
    tags.timeReference = 96000;
    tags.loudness = Loudness{-14.0, -1.0};
    return tags;
}

class Embed : public TagFolder {
protected:
    // Tagging that fails must leave the input as it was and no temporary behind.
    void expectRefused(const fs::path& path, Container container, std::string_view message,
                       const FileTags& tags = FileTags{}, std::span<const Picture> pictures = {}) {
        const std::string before = readFile(path);
        // The listing is compared too, since a leftover temporary file wouldn't show in the
        // input's own bytes.
        const auto listing = names();
        EXPECT_EQ(embed(path, container, tags, pictures), path.filename().string() + " has no tags: " + std::string(message));
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(names(), listing);
    }
};

TEST_F(Embed, WavGetsBextAndInfoBeforeDataAndId3AfterIt) {
    // An odd "data" chunk whose pad byte the file lacks, and filler chunks to drop.
    const std::string input = riff(littleChunk("JUNK", std::string(28, '\0')) + kFmt + littleChunk("FLLR", "xx") +
                                   "data" + le32(3) + "abc");
    writeFile(file("a.wav"), input);
    FileTags tags;
    tags.fields = {{"title", {"T"}}};
    ASSERT_EQ(embed(file("a.wav"), Container::wav, tags, {}), "");
    const std::string out = readFile(file("a.wav"));
    // The data size stays 3 while the missing pad byte is added, so that the "id3 " chunk starts
    // at an even offset. JUNK and FLLR are gone, and the outer size is worked out anew.
    const std::string expected = riff(kFmt + littleChunk("bext", bextBody(tags)) + littleChunk("LIST", infoBody(tags)) +
                                      "data" + le32(3) + "abc\0"s + littleChunk("id3 ", id3Tag(tags, {}, 0)));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.substr(4, 4), le32(out.size() - 8));
    EXPECT_EQ(names(), std::vector<std::string>{"a.wav"});
}

TEST_F(Embed, MalformedRiffAndAiffFilesStayUntouched) {
    struct Case { const char* name; std::string bytes; Container container; };
    // The sizes are what matter here. The data chunk claims 100 bytes and holds 3, and the last
    // SSND claims 256 and holds 1, which is more than the lacking pad byte accepted above. The
    // AIFF without SSND is otherwise well formed: 4 + 10 + 8 = 22 (0x16).
    for (const Case& c : {
             Case{"short", "RIFF\0\0"s, Container::wav},
             Case{"no chunks", riff(""), Container::wav},
             Case{"no data", riff(kFmt), Container::wav},
             Case{"chunk past the end", riff(kFmt + "data" + le32(100) + "abc"), Container::wav},
             Case{"aiff without SSND", "FORM\0\0\0\x16" "AIFFCOMM\0\0\0\x02xxFLLR\0\0\0\x00"s, Container::aiff},
             Case{"aiff chunk past the end", "FORM\0\0\0\x20" "AIFF"s + "SSND\0\0\x01\0"s + "x", Container::aiff},
         }) {
        SCOPED_TRACE(c.name);
        writeFile(file("a.bin"), c.bytes);
        expectRefused(file("a.bin"), c.container, kNotTaggable);
    }
    // An input that can't be read gets a message of another form, and there are no bytes to
    // compare, so expectRefused doesn't fit.
    EXPECT_EQ(embed(file("missing.wav"), Container::wav, {}, {}), "Couldn't read missing.wav");
    // Linux lets a directory be opened for reading and fails only at the read, so a successful
    // open proves nothing.
    fs::create_directory(file("folder.wav"));
    EXPECT_EQ(embed(file("folder.wav"), Container::wav, {}, {}), "Couldn't read folder.wav");
}

TEST_F(Embed, RefusesTagsThatDoNotFitTheirSizes) {
    writeFile(file("a.wav"), riff(kFmt + "data" + le32(2) + "ab"));
    // The picture data alone takes kMaxSynchsafe bytes, so its frame header already pushes the tag
    // past the largest size ID3 can write.
    const std::vector<Picture> huge{{3, "image/png", "", std::string(kMaxSynchsafe, 'p')}};
    expectRefused(file("a.wav"), Container::wav, "The file is too large for tags", FileTags{}, huge);
    writeFile(file("a.mp3"), "\xFF\xFB" "mp3 frames"s);
    expectRefused(file("a.mp3"), Container::mp3, "The file is too large for tags", FileTags{}, huge);

    // A data chunk near 4 GiB leaves no room for the tags in the 32-bit RIFF size (sparse).
    const std::string head = "RIFF\xFF\xFF\xFF\xFF" "WAVE"s + kFmt + "data" + le32(0xFFFFFF00u);
    // The head is 44 bytes, so the RIFF size is already 0xFFFFFF00 + 36 = 0xFFFFFF24. That leaves
    // 219 bytes below the 32-bit limit, and the fixed part of "bext" alone takes 602.
    writeFile(file("big.wav"), head);
    fs::resize_file(file("big.wav"), head.size() + 0xFFFFFF00ull);
    const auto size = fs::file_size(file("big.wav"));
    // Called directly because expectRefused would read nearly 4 GiB into memory, twice. Comparing
    // the size is enough here.
    EXPECT_EQ(embed(file("big.wav"), Container::wav, {}, {}), "big.wav has no tags: The file is too large for tags");
    EXPECT_EQ(fs::file_size(file("big.wav")), size);
    fs::remove(file("big.wav"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a.mp3", "a.wav"}));
}

TEST_F(Embed, Mp3GetsThePaddedTagInFrontOfItsUnchangedBytes) {
    const std::string audio = "\xFF\xFB\x90\x64"s + std::string(5000, 'm');
    writeFile(file("a.mp3"), audio);
    const FileTags tags = fullTags();
    ASSERT_EQ(embed(file("a.mp3"), Container::mp3, tags, {}), "");
    // The 1024 asks for the padded tag; the WAV and AIFF tests pass 0, as their ID3 tag stands in
    // a chunk behind the audio.
    EXPECT_EQ(readFile(file("a.mp3")), id3Tag(tags, {}, 1024) + audio);
}

TEST_F(Embed, AiffGetsTextChunksBeforeSoundAndId3AfterIt) {
    const std::string comm = bigChunk("COMM", std::string(18, '\0'));
    // SSND data starts with two 4-byte numbers, offset and block size, and the samples come after
    // them.
    const std::string ssnd = bigChunk("SSND", std::string(8, '\0') + "abcd");
    std::string body = "AIFF" + comm + bigChunk("FLLR", "zz") + ssnd;
    std::string input = "FORM";
    appendBig(input, body.size(), 4);
    input += body;
    writeFile(file("a.aiff"), input);
    FileTags tags;
    tags.fields = {{"title", {"Odd"}}, {"artist", {"Ann", "Bo"}}};
    ASSERT_EQ(embed(file("a.aiff"), Container::aiff, tags, {}), "");
    const std::string out = readFile(file("a.aiff"));
    std::string size;
    appendBig(size, out.size() - 8, 4);
    // The FLLR chunk is dropped, while COMM and SSND are carried over byte for byte. The FORM size
    // is big-endian and again leaves out the first eight bytes.
    EXPECT_EQ(out, "FORM" + size + "AIFF" + comm + aiffTextChunks(tags) + ssnd + bigChunk("ID3 ", id3Tag(tags, {}, 0)));
}

TEST_F(Embed, KeepsPermissionsAndNeverFollowsALinkAtTheTemporaryName) {
    const std::string input = riff(kFmt + "data" + le32(2) + "ab");
    writeFile(file("a.wav"), input);
    // 0640 is neither the common default 0644 nor the 0600 of a private temporary, so finding it
    // afterwards shows that the mode was carried over.
    ASSERT_EQ(::chmod(file("a.wav").c_str(), 0640), 0);
    writeFile(file("victim"), "precious");
    // The link sits at the name embed uses for its temporary file. If it were opened as it stands,
    // the output would overwrite "victim"; the listing below shows that the link itself is gone
    // afterwards.
    fs::create_symlink(file("victim"), file("a.wav.tagging"));
    ASSERT_EQ(embed(file("a.wav"), Container::wav, {}, {}), "");
    EXPECT_EQ(readFile(file("victim")), "precious");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.wav", "victim"}));
    struct stat info {};
    ASSERT_EQ(::stat(file("a.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Guards against passing by doing nothing: without tags the file still gains chunks.
    EXPECT_NE(readFile(file("a.wav")), input);
}

TEST_F(Embed, AFullDiskLeavesTheInputAsItWas) {
    // A file-size limit in a child process stands for a full disk: writes past it fail.
    const std::string input = riff(kFmt + "data" + le32(3u << 20) + std::string(3u << 20, 's'));
    writeFile(file("a.wav"), input);
    // The same WAV bytes serve for both containers, since the MP3 path only puts a tag in front of
    // what it finds.
    for (const Container container : {Container::wav, Container::mp3}) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        // The limit has to be set in a child: it holds for a whole process, and a lowered hard
        // limit can't be raised again without privileges. The child leaves through _exit, so it
        // never runs the rest of the test program.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // The signal's default action would kill the child at the limit. Ignored, it lets the
            // write fail with an error that embed can report.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1u << 20, 1u << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The tags are far smaller than the 1 MiB limit and the audio is 3 MiB, so the failure
            // comes while the audio is being copied.
            const std::string message = embed(file("a.wav"), container, fullTags(), {});
            (void)!::write(pipeFds[1], message.data(), message.size());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        // The parent has closed its own write end by now. While that stayed open, the read loop
        // would never see the end of the pipe and would hang after the child had exited.
        std::string message;
        char buffer[512];
        ssize_t got = 0;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) message.append(buffer, std::size_t(got));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(message, "a.wav has no tags: Copying the audio failed");
        EXPECT_EQ(readFile(file("a.wav")), input);
        EXPECT_EQ(names(), std::vector<std::string>{"a.wav"});
    }
}

// The output is written behind in windows, and the windows further back are waited for; a
// file of more windows than are kept in flight, reached both through plain writes and
// through copies, must keep every byte of its audio.
TEST_F(Embed, AFileOfSeveralWriteBehindWindowsKeepsEveryAudioByte) {
    // One window more than may be in flight, plus a part of one. The 3 makes the length odd (for a
    // window size that is a multiple of four), which the single pad byte added to the chunk below
    // relies on.
    std::string audio((kWindowsInFlight + 1) * kWriteBehind + (kWriteBehind / 2) + 3, '\0');
    // A fixed seed repeats the same bytes in every run, and random content makes a lost, repeated
    // or shifted window show up.
    std::mt19937 random(7);
    for (char& c : audio) c = static_cast<char>(random());
    const std::string dataChunk = "data" + le32(static_cast<std::uint32_t>(audio.size())) + audio + '\0';
    writeFile(file("a.wav"), riff(kFmt + dataChunk));
    // A picture larger than one window makes the tag itself cross a window boundary through plain
    // writes.
    const std::vector<Picture> pictures{{3, "image/png", "", std::string(kWriteBehind + 5, 'p')}};
    ASSERT_EQ(embed(file("a.wav"), Container::wav, fullTags(), pictures), "");
    const std::string tagged = readFile(file("a.wav"));
    // The first 64 bytes are the 8-byte header and 56 random audio bytes, enough not to match by
    // chance elsewhere in the file.
    const std::size_t at = tagged.find(dataChunk.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    // Compared inside EXPECT_TRUE so that a failure doesn't print the whole audio.
    EXPECT_TRUE(tagged.compare(at, dataChunk.size(), dataChunk) == 0);
    EXPECT_EQ(names(), std::vector<std::string>{"a.wav"});
}

// The replaced file is closed away from the caller; its descriptor must still be closed, or
// the old file's blocks would stay taken for as long as the program runs. A second name of
// the old file keeps its content: only the tagged name is replaced.
using EmbedThreads = Embed;

// The alias gives this test a suite name of its own, which a test filter can select, with the same
// fixture.
TEST_F(EmbedThreads, TheReplacedFileIsClosedAndAnotherNameOfItKeepsItsBytes) {
    const std::string input = riff(kFmt + littleChunk("data", std::string(4000, 'a')));
    writeFile(file("a.wav"), input);
    // Besides being checked itself, the second name keeps the old inode in use. Its number can't
    // go to a new file meanwhile, so matching device and inode below finds the old file only.
    fs::create_hard_link(file("a.wav"), file("b.wav"));
    struct stat old {};
    ASSERT_EQ(::stat(file("b.wav").c_str(), &old), 0);
    // Whether any descriptor of this process still opens the old file. Only that file is
    // looked for: other threads of the test program may open and close descriptors of their own.
    const auto oldFileOpen = [&old] {
        // Each entry is a link to an open file, and stat follows it. An entry that vanishes during
        // the walk makes stat fail and is passed over.
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            struct stat opened {};
            if (::stat(entry.path().c_str(), &opened) == 0 && opened.st_dev == old.st_dev && opened.st_ino == old.st_ino)
                return true;
        }
        return false;
    };
    // Shows that the old file isn't open beforehand, so a hit after embed can only come from
    // embed.
    ASSERT_FALSE(oldFileOpen());
    ASSERT_EQ(embed(file("a.wav"), Container::wav, fullTags(), {}), "");
    // The close may come after embed has returned, so it is polled for. The 20 seconds only bound
    // a failing run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (oldFileOpen() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_FALSE(oldFileOpen());
    EXPECT_EQ(readFile(file("b.wav")), input);
    EXPECT_NE(readFile(file("a.wav")), input);
}

// Where the output cannot be written behind (not a file), it is simply written.
TEST(EmbedOutput, WritesPastTheWindowsToWhatCannotBeWrittenBehind) {
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Output out(fd);
    // The odd length keeps blocks and windows from lining up: two blocks pass the first window by
    // 14 bytes, and all six come to three windows and 42 bytes.
    const std::string block(kWriteBehind / 2 + 7, 'x');
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(out.write(block)) << i;
    EXPECT_FALSE(out.failed());
    ::close(fd);
}

// Files made by the outside encoders, tagged, then read back by outside readers; the
// audio must decode to the same samples before and after.
struct FormatCase {
    const char* name;
    const char* file;
    Container container;
    std::vector<std::string> codec;
};

// TagFolder already brings the gtest base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class EmbedFormats : public TagFolder, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(EmbedFormats, TagsReadBackAndAudioDecodesTheSame) {
    if (!haveTool("ffmpeg") || !haveTool("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    if (!haveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    const FormatCase& c = GetParam();
    const fs::path path = file(c.file);
    // The bitexact flag keeps build-dependent data such as ffmpeg's version text out of the file,
    // so it can't be mistaken for a tag written by embed.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                     "-ac", "2", "-fflags", "+bitexact"};
    // ffmpeg applies options to the next file named, so the codec has to come before the output
    // path.
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(path.string());
    ASSERT_TRUE(runTool(args));
    ASSERT_TRUE(runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=16x16",
                         "-frames:v", "1", "-update", "1", file("cover.png").string()}));
    ASSERT_TRUE(runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=16x16",
                         "-frames:v", "1", "-update", "1", "-pix_fmt", "yuvj420p", file("cover.jpg").string()}));
    std::vector<Picture> pictures;
    // The back cover is listed first on purpose: the MP4 table below expects the front cover (type
    // 3) ahead of it.
    const std::vector<domain::MetadataPicture> list{{file("cover.png").string(), "image/png", 4, "Back"},
                                                    {file("cover.jpg").string(), "image/jpeg", 3, "Cover"}};
    ASSERT_EQ(loadPictures(list, pictures), "");
    // Decoded before tagging. The check that it isn't empty matters, because two failed decodes
    // would otherwise compare as equal.
    const std::string pcm = decodedPcm(path);
    ASSERT_FALSE(pcm.empty());

    const FileTags tags = fullTags();
    ASSERT_EQ(embed(path, c.container, tags, pictures), "");
    EXPECT_EQ(decodedPcm(path), pcm) << "the audio changed";
    std::vector<std::string> files{"cover.jpg", "cover.png", c.file};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(names(), files);

    const auto read = mutagenTags(path);
    const auto probe = ffprobeTags(path);
    const std::string png = std::to_string(pictures[0].data.size());
    const std::string jpg = std::to_string(pictures[1].data.size());
    if (c.container == Container::mp4) {
        // The gain is -18 - (-14) = -4 dB and the peak 10^(-1/20) = 0.891251. In "covr", 13 marks
        // JPEG and 14 PNG. Some keys are split after \xA9 because a following A, c or d would be
        // read as another hex digit.
        const std::map<std::string, std::string> expected{
            {"\xC2\xA9nam", "Song"},
            {"\xC2\xA9" "ART", "Ann, Bo"},
            {"----:com.apple.iTunes:ARTISTS", "Ann|Bo"},
            {"\xC2\xA9gen", "Rock, Pop"},
            {"trkn", "3/12"},
            {"tmpo", "120"},
            {"\xC2\xA9" "cmt", "Nice"},
            {"\xC2\xA9" "day", "2024-05-01"},
            {"\xC2\xA9too", "Quorl"},
            {"\xC2\xA9lyr", "Hello\\nWorld"},
            {"cprt", "2024 Q"},
            {"----:com.apple.iTunes:Mood", "calm"},
            {"----:com.apple.iTunes:PRODUCER", "Ann"},
            {"----:com.apple.iTunes:RELEASEDATE", "2024-05-01"},
            {"----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN", "-4.00 dB"},
            {"----:com.apple.iTunes:REPLAYGAIN_TRACK_PEAK", "0.891251"},
            {"covr", "cover13:" + jpg + "|cover14:" + png},
        };
        // A key that wasn't read shows up as "(missing)" in the failure, where at() alone would
        // throw and hide the remaining keys.
        for (const auto& [key, value] : expected) {
            EXPECT_EQ(read.contains(key) ? read.at(key) : "(missing)", value) << key;
        }
        EXPECT_EQ(probe.contains("TAG:title") ? probe.at("TAG:title") : "", "Song");
    } else {
        // fullTags sets only a release date, yet TDRC is expected to carry it too, as the fallback
        // for the recording date. TDEN comes from the separate date field.
        const std::map<std::string, std::string> expected{
            {"version", "2.4.0"},
            {"TIT2", "Song"},
            {"TPE1", "Ann, Bo"},
            {"TXXX:ARTISTS", "Ann|Bo"},
            {"TCON", "Rock|Pop"},
            {"TRCK", "3/12"},
            {"TBPM", "120"},
            {"COMM::und", "und;Nice"},
            {"TIPL", "producer:Ann"},
            {"TDRL", "2024-05-01"},
            {"TDRC", "2024-05-01"},
            {"TCOP", "2024 Q"},
            {"USLT::und", "und;Hello\\nWorld"},
            {"TXXX:Mood", "calm"},
            {"TSSE", "Quorl"},
            {"TDEN", "2024-03-05 14:07:09"},
            {"TLEN", "1000"},
            {"TXXX:REPLAYGAIN_TRACK_GAIN", "-4.00 dB"},
            {"TXXX:REPLAYGAIN_TRACK_PEAK", "0.891251"},
            {"TXXX:REPLAYGAIN_REFERENCE_LOUDNESS", "-18.00 LUFS"},
            {"APIC:Back", "image/png,4,Back," + png},
            {"APIC:Cover", "image/jpeg,3,Cover," + jpg},
        };
        for (const auto& [key, value] : expected) {
            EXPECT_EQ(read.contains(key) ? read.at(key) : "(missing)", value) << key;
        }
    }
    if (c.container == Container::wav) {
        // Only WAV has these "bext" and INFO values. encoded_by shows the artists because no
        // originator is set.
        const std::map<std::string, std::string> expected{
            {"TAG:title", "Song"},
            {"TAG:artist", "Ann, Bo"},
            {"TAG:genre", "Rock, Pop"},
            {"TAG:copyright", "2024 Q"},
            {"TAG:encoder", "Quorl"},
            // FFmpeg's names for the "bext" Originator and OriginationTime fields.
            {"TAG:encoded_by", "Ann, Bo"},
            {"TAG:creation_time", "14:07:09"},
            {"TAG:time_reference", "96000"},
            {"TAG:coding_history", "A=PCM,F=48000,W=24,M=stereo,T=Quorl"},
        };
        for (const auto& [key, value] : expected) {
            // Searched for rather than compared, since a value can hold more than the expected
            // text: the coding history ends in a line break.
            EXPECT_NE((probe.contains(key) ? probe.at(key) : "").find(value), std::string::npos) << key;
        }
    }
    if (c.container == Container::mp3 || c.container == Container::mp4) {
        // The audio stream has this flag as well, set to 0, so a 1 anywhere in the value is what
        // proves a picture stream.
        EXPECT_NE(probe.contains("DISPOSITION:attached_pic") ? probe.at("DISPOSITION:attached_pic").find('1')
                                                              : std::string::npos,
                  std::string::npos)
            << "no attached picture stream";
    }
}

// MP4 sample offsets count from the start of the file. With the movie atom first, tags that
// outgrow the free space move the audio, and stale offsets would then fail the decode comparison;
// with the atom last, the audio can stay in place. Hence two M4A cases, which need different names
// because gtest wants them unique.
INSTANTIATE_TEST_SUITE_P(
    Encoders, EmbedFormats,
    ::testing::Values(FormatCase{"Wav", "a.wav", Container::wav, {"-c:a", "pcm_s24le"}},
                      FormatCase{"Aiff", "a.aiff", Container::aiff, {"-c:a", "pcm_s16be"}},
                      FormatCase{"Mp3", "a.mp3", Container::mp3, {"-c:a", "libmp3lame", "-b:a", "192k"}},
                      // FFmpeg's default M4A: "free" before "mdat", the movie atom after it.
                      FormatCase{"M4a", "a.m4a", Container::mp4, {"-c:a", "aac", "-b:a", "128k"}},
                      // The movie atom first and a "free" atom between it and "mdat".
                      FormatCase{"M4aFastStart", "a.m4a", Container::mp4,
                                 {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorl::tags
