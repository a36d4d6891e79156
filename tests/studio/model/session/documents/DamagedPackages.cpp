/*
 * Builds one valid project package through the C API and derives a set of broken copies from it,
 * one for each kind of damage. writeHealthy has to succeed in a folder before writeDamaged runs
 * there, since the latter copies Healthy.quorl and returns an empty set when its state file is
 * absent. Each copy starts in variant, which duplicates the package and may pass its state file,
 * as lines, through an edit; damage that a text edit cannot express is done to the copied files
 * afterwards. The edits treat the state as tab-separated records under bracketed section lines.
 */
#include "tests/studio/model/session/documents/DamagedPackages.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/interface/include/quorl/quorl.h"

namespace quorl::testing::damaged {

namespace fs = std::filesystem;

namespace damaged_detail {

// Lets a unique_ptr own the C handle, so that each return from writeHealthy after creation
// destroys the project.
struct CloseProject {
    void operator()(quorl_project* project) const { quorl_project_destroy(project); }
};

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The length comes from the string, so NUL bytes inside it are written like any others.
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Appends the lowest bytes of the value, least significant first, as WAV headers need whatever the
// host's byte order. 48000 is 0xBB80, so four bytes come out as 80 BB 00 00.
void little(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// Half a second of a quiet tone, mono 16-bit at 48 kHz.
std::string toneWav() {
    constexpr std::uint32_t frames = 24000;
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 gives 36, plus
    // 48,000 bytes of samples, makes 48,036.
    little(out, 36 + frames * 2, 4);
    out += "WAVEfmt ";
    little(out, 16, 4);
    // Format 1 is plain PCM, followed by one channel.
    little(out, 1, 2);
    little(out, 1, 2);
    little(out, 48000, 4);
    // Bytes per second, 48000 frames of 2 bytes; the next field is those 2 bytes per frame. Both
    // must change along with the rate, the channels or the sample width.
    little(out, 96000, 4);
    little(out, 2, 2);
    little(out, 16, 2);
    out += "data";
    little(out, frames * 2, 4);
    // A negative sample widens to 32 bits with its sign, and the mask brings it back to 16: -1
    // becomes 0xFFFFFFFF, then 0xFFFF, written as FF FF.
    for (std::uint32_t i = 0; i < frames; ++i)
        little(out, std::uint32_t(std::int16_t(4000.0 * std::sin(double(i) * 0.05))) & 0xFFFF, 2);
    return out;
}

// Splits at newlines and drops them. A newline at the very end adds no empty line, so joined
// restores a text that ended in one.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Each line gets a newline, the last one included, even where the text it came from had none.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

// Splits at every tab and keeps empty fields, so positions stay true: "a", two tabs and "b" give
// three fields, the middle one empty. An empty line gives one empty field, so the result is never
// empty.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

// The inverse of fieldsOf: tabs go between fields only, so an unedited line comes back unchanged.
std::string withFields(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "\t" : "") + fields[i];
    return line;
}

// The lines of the state file between "[state]" and the next section line, by index.
std::vector<std::size_t> stateLines(const std::vector<std::string>& lines) {
    std::vector<std::size_t> out;
    bool inState = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line starting with a bracket switches the section on or off and is not itself listed.
        // Lines before the first section are skipped as well.
        if (!lines[i].empty() && lines[i].front() == '[') inState = lines[i] == "[state]";
        else if (inState) out.push_back(i);
    }
    return out;
}

// A copy of the healthy package named `name`, its state file passed through `edit`.
fs::path variant(const fs::path& folder, const fs::path& healthy, const std::string& name,
                 const std::function<void(std::vector<std::string>&)>& edit) {
    const fs::path package = folder / (name + ".quorl");
    // Clears what an earlier run left under this name, which may hold pipes or folders where the
    // copy needs to put files.
    fs::remove_all(package);
    fs::copy(healthy, package, fs::copy_options::recursive);
    // With no edit the state file stays a byte-for-byte copy, ready for the caller to damage
    // directly.
    if (edit) {
        auto lines = linesOf(readAll(package / "project.state"));
        edit(lines);
        writeAll(package / "project.state", joined(lines));
    }
    return package;
}

// The record lines whose first field is `word`, within the state section.
std::vector<std::size_t> records(const std::vector<std::string>& lines, const std::string& word) {
    std::vector<std::size_t> out;
    // The tab is part of the prefix, so a word matches as a whole field and each line found has at
    // least two fields. The indexes hold only until a line is inserted or removed.
    for (const std::size_t i : stateLines(lines))
        if (lines[i].rfind(word + "\t", 0) == 0) out.push_back(i);
    return out;
}

// Replaces every field of the state section's `word` records that reads as a number with `text`.
void everyNumber(std::vector<std::string>& lines, const std::string& word, const std::string& text) {
    for (const std::size_t i : records(lines, word)) {
        auto fields = fieldsOf(lines[i]);
        // Starts after the record's word. A field counts as a number when it has only digits, dots
        // and minus signs: 480 or -3.5 is replaced, while an ID such as n1 is kept for its letter.
        // Where no record has the word, nothing changes.
        for (std::size_t f = 1; f < fields.size(); ++f) {
            const std::string& field = fields[f];
            if (!field.empty() && field.find_first_not_of("0123456789.-") == std::string::npos) fields[f] = text;
        }
        lines[i] = withFields(fields);
    }
}

// The second field (the name, after the id) of the first record of `word` set to `name`.
void renameFirst(std::vector<std::string>& lines, const std::string& word, const std::string& name) {
    const auto found = records(lines, word);
    if (found.empty()) return;
    auto fields = fieldsOf(lines[found.front()]);
    // Field 0 is the word and field 1 the ID, so the name is field 2; a shorter record is left
    // alone.
    if (fields.size() > 2) fields[2] = name;
    lines[found.front()] = withFields(fields);
}

std::vector<fs::path> mediaFiles(const fs::path& package) {
    std::vector<fs::path> out;
    std::error_code error;
    // With the error code a missing media folder gives an empty list instead of an exception.
    // Paths are gathered before the caller acts, so files can be removed or replaced without
    // disturbing the walk.
    for (const auto& entry : fs::directory_iterator(package / "media", error))
        if (entry.is_regular_file()) out.push_back(entry.path());
    return out;
}

} // namespace damaged_detail

// Makes a small song with an audio track, a MIDI track, a name outside ASCII and a changed gain,
// then saves it. Returns the package's path, or an empty path when creating, building or saving
// fails. The source Tone.wav stays in the folder beside the package.
fs::path writeHealthy(const fs::path& folder) {
    using namespace damaged_detail;
    const fs::path package = folder / "Healthy.quorl";
    const fs::path source = folder / "Tone.wav";
    writeAll(source, toneWav());

    const quorl_create_options options{8, 1};
    quorl_project* made = nullptr;
    quorl_result result{};
    if (quorl_project_create(&options, &made, &result) != QUORL_STATUS_OK) return {};
    std::unique_ptr<quorl_project, CloseProject> project(made);
    std::uint64_t revision = result.revision;
    int step = 0;
    // Each call gets a key of its own, from damaged-set-1 to damaged-set-5 when all the steps run.
    auto key = [&] { return "damaged-set-" + std::to_string(++step); };
    // Every edit names the revision it builds on, so a success has to store the new one before the
    // next call is made. A failure leaves it alone and ends the chain below.
    const auto next = [&](quorl_status status) {
        if (status == QUORL_STATUS_OK) revision = result.revision;
        return status == QUORL_STATUS_OK;
    };
    const quorl_midi_note_input notes[] = {{"n1", 60, 100, 0, 480}, {"n2", 64, 90, 480, 480}, {"n3", 67, 80, 960, 960}};
    // The order matters: a track has to exist before a clip is put on it or it is renamed or given
    // a gain. The first failure skips the rest. The 3 after the notes is the length of the array
    // above and has to follow it.
    const bool built =
        next(quorl_project_import_audio_new_track(project.get(), revision, "voice", "Voice", source.c_str(), 0,
                                                  key().c_str(), &result)) &&
        next(quorl_project_add_track_of_kind(project.get(), revision, "keys", "Keys", 2, key().c_str(), &result)) &&
        next(quorl_project_create_midi_clip_with_take(project.get(), revision, "keys", "riff", "riff-notes", 0, 3840,
                                                      notes, 3, nullptr, 0, key().c_str(), &result)) &&
        next(quorl_project_rename_track(project.get(), revision, "keys", "Keys \u00E9t\u00E9", key().c_str(), &result)) &&
        next(quorl_project_set_track_gain(project.get(), revision, "voice", -3.5, key().c_str(), &result));
    if (!built) return {};
    quorl_project_set_setting(project.get(), "view.zoom", "1.5");
    if (quorl_project_save(project.get(), package.c_str(), &result) != QUORL_STATUS_OK) return {};
    return package;
}

// Writes the copies beside the healthy package and returns the name and path of each, in the order
// made. Existing copies of the same names are replaced.
std::vector<DamagedPackage> writeDamaged(const fs::path& folder) {
    using namespace damaged_detail;
    const fs::path healthy = folder / "Healthy.quorl";
    std::vector<DamagedPackage> set;
    if (!fs::exists(healthy / "project.state")) return set;
    // The unedited text, kept for the one edit that cuts by bytes rather than by lines.
    const std::string state = readAll(healthy / "project.state");
    // Makes the copy and lists it at once. The path is returned by value, so it stays good while
    // later calls make the list grow.
    const auto add = [&](const std::string& name, const std::function<void(std::vector<std::string>&)>& edit) {
        set.push_back({name, variant(folder, healthy, name, edit)});
        return set.back().path;
    };

    // The body cut short, as a full disk or a killed copy leaves it.
    add("truncated-body", [&](std::vector<std::string>& lines) {
        // Starts from the raw text instead of the lines given. A state of 1000 bytes keeps its
        // first 500, and the last line left is then halved, so that the cut falls inside a record
        // even if the first one hit a line's end.
        lines = linesOf(state.substr(0, state.size() / 2));
        if (!lines.empty()) lines.back().resize(lines.back().size() / 2);
    });
    // Keeps the first line alone, without any section after it.
    add("header-only", [](std::vector<std::string>& lines) { lines.resize(1); });
    writeAll(add("zero-length-state", nullptr) / "project.state", "");
    writeAll(add("binary-noise", nullptr) / "project.state", [] {
        // A proper header and section line come first, so a reader gets past them and meets the
        // noise as state records.
        std::string noise = "QUORL_PACKAGE\t1\n[state]\n";
        // The fixed seed gives the same bytes on each run, so a failure can be repeated. The
        // arithmetic wraps at 32 bits, and the top byte of each step is taken.
        std::uint32_t seed = 7;
        for (int i = 0; i < 65536; ++i) {
            seed = seed * 1664525u + 1013904223u;
            noise.push_back(char(seed >> 24));
        }
        return noise;
    }());
    // Just the header changes; the body beneath stays as it was copied.
    add("newer-version", [](std::vector<std::string>& lines) { lines.front() = "QUORL_PACKAGE\t9"; });
    // Lands right after the header, where no section has been opened yet.
    add("lines-before-a-section", [](std::vector<std::string>& lines) { lines.insert(lines.begin() + 1, "stray"); });

    // Texts no editor would write.
    add("bad-utf8-name", [](std::vector<std::string>& lines) { renameFirst(lines, "track", "Keys \xFF\xFE\xC3( \xED\xA0\x80"); });
    add("sixteen-mib-name", [](std::vector<std::string>& lines) {
        std::string huge;
        // 16 << 20 is 16,777,216 bytes; reserving them first spares the loop from moving the
        // growing text again and again.
        huge.reserve(std::size_t{16} << 20);
        while (huge.size() < (std::size_t{16} << 20)) huge += "Stem \u00E9t\u00E9 ";
        renameFirst(lines, "track", huge);
    });
    add("nul-and-control-bytes", [](std::vector<std::string>& lines) {
        // The length is given because a plain literal would end at the NUL. The 10 counts every
        // byte up to the final n, with the backslash before it as a character of its own, and has
        // to follow any change to the text.
        renameFirst(lines, "track", std::string("a\0b\x01\x1B[2J\\n", 10));
    });
    add("a-line-of-many-fields", [](std::vector<std::string>& lines) {
        const auto tracks = records(lines, "track");
        // Each added tab opens one more empty field, so the record grows by 200,000 fields on a
        // single line.
        if (!tracks.empty()) lines[tracks.front()] += std::string(200000, '\t');
    });

    // Numbers out of every range.
    add("huge-numbers", [](std::vector<std::string>& lines) {
        // 1e308 still fits a double, whose limit is about 1.8e308, but no integer type, and
        // multiplying it by ten gives infinity.
        for (const char* word : {"track", "region", "midi-clip", "midi-note", "midi-source"}) everyNumber(lines, word, "1e308");
    });
    add("nan-and-infinity", [](std::vector<std::string>& lines) {
        // Words that C's own number parsing accepts as floating-point values, so a check that the
        // text parses does not stop them.
        everyNumber(lines, "track", "nan");
        everyNumber(lines, "region", "inf");
        everyNumber(lines, "midi-note", "-nan");
    });
    add("nan-tempo", [](std::vector<std::string>& lines) { everyNumber(lines, "clock", "nan"); });
    add("overflowing-integers", [](std::vector<std::string>& lines) {
        // Twenty-six digits, where the largest unsigned 64-bit integer has twenty.
        for (const char* word : {"region", "midi-clip", "midi-note", "asset", "midi-source"})
            everyNumber(lines, word, "99999999999999999999999999");
    });
    add("negative-lengths", [](std::vector<std::string>& lines) {
        // Read as signed this is below zero; C's unsigned parsing would turn it into the largest
        // value instead.
        for (const char* word : {"region", "midi-clip", "midi-note", "asset", "midi-source"}) everyNumber(lines, word, "-1");
    });
    add("largest-integers", [](std::vector<std::string>& lines) {
        // In range for the decoder, and as far from a sensible song as it gets.
        for (const char* word : {"region", "midi-clip", "midi-note", "asset", "midi-source"})
            everyNumber(lines, word, "18446744073709551615");
    });

    // Accepted by the decoder, and still nothing a song can play: a clip and a MIDI clip ages
    // away, an asset of no rate and no channels, one of thousands of channels.
    add("far-positions", [](std::vector<std::string>& lines) {
        for (const std::size_t i : records(lines, "region")) {
            auto fields = fieldsOf(lines[i]);
            // 4611686018427387904 is 2 to the 62nd: it fits a signed 64-bit integer, but doubling
            // it does not.
            if (fields.size() > 4) fields[4] = "4611686018427387904"; // where it starts
            lines[i] = withFields(fields);
        }
        for (const std::size_t i : records(lines, "midi-clip")) {
            auto fields = fieldsOf(lines[i]);
            if (fields.size() > 4) fields[4] = "4611686018427387904"; // where it starts
            lines[i] = withFields(fields);
        }
    });
    add("asset-without-rate-or-channels", [](std::vector<std::string>& lines) {
        for (const std::size_t i : records(lines, "asset")) {
            auto fields = fieldsOf(lines[i]);
            // Starts at field 3 to keep the word, the ID and the path, so the asset still leads to
            // its real media file.
            for (std::size_t f = 3; f < fields.size(); ++f) fields[f] = "0";
            lines[i] = withFields(fields);
        }
    });
    add("asset-of-many-channels", [](std::vector<std::string>& lines) {
        for (const std::size_t i : records(lines, "asset")) {
            auto fields = fieldsOf(lines[i]);
            if (fields.size() > 5) {
                // The largest unsigned 32-bit and 16-bit values, so each fits a field of that
                // width.
                fields[3] = "4294967295";
                fields[4] = "65535";
            }
            lines[i] = withFields(fields);
        }
    });

    // Entities that contradict each other.
    add("duplicate-ids", [](std::vector<std::string>& lines) {
        for (const char* word : {"track", "region", "midi-note", "asset", "midi-clip"}) {
            // Looked up anew for each word, because every insertion moves the lines after it. The
            // copy goes right behind its original, and inserting an element of the vector into
            // itself is allowed by the standard.
            const auto found = records(lines, word);
            if (!found.empty()) lines.insert(lines.begin() + std::ptrdiff_t(found.front()) + 1, lines[found.front()]);
        }
    });
    add("dangling-references", [](std::vector<std::string>& lines) {
        for (const std::size_t i : records(lines, "track")) {
            auto fields = fieldsOf(lines[i]);
            // A record always has a field 1, since records matches the word together with its tab.
            // Only the track's own line changes.
            fields[1] = "renamed-" + fields[1]; // clips, notes and routing now name tracks that aren't there
            lines[i] = withFields(fields);
        }
    });

    // A history that cannot be walked: each commit's parent made the next one, so following
    // parents never reaches the start; and a head that names no commit.
    add("cyclic-ledger-parents", [](std::vector<std::string>& lines) {
        std::vector<std::size_t> commits;
        // records covers the state section alone, so the ledger's commits are gathered here in the
        // same way.
        bool inLedger = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i].empty() && lines[i].front() == '[') inLedger = lines[i] == "[ledger]";
            else if (inLedger && lines[i].rfind("commit\t", 0) == 0) commits.push_back(i);
        }
        // With a single commit there is no next one to point at; the copy then stays undamaged.
        if (commits.size() < 2) return;
        std::vector<std::string> ids;
        for (const std::size_t i : commits) ids.push_back(fieldsOf(lines[i])[1]);
        for (std::size_t k = 0; k < commits.size(); ++k) {
            auto fields = fieldsOf(lines[commits[k]]);
            // The remainder closes the ring: of three commits, 0 names 1, 1 names 2 and 2 names 0.
            if (fields.size() > 2) fields[2] = ids[(k + 1) % ids.size()];
            lines[commits[k]] = withFields(fields);
        }
    });
    add("ledger-head-unknown", [](std::vector<std::string>& lines) {
        // Looks through all sections, as the prefix with its tab is enough to find the line.
        for (std::string& line : lines)
            if (line.rfind("head\t", 0) == 0) line = "head\tno-such-commit";
    });

    // Media that is gone, empty, not a file at all, or far away.
    {
        // These copies leave the state file alone, so it still names media that the steps below
        // remove or replace.
        const fs::path missing = add("missing-media", nullptr);
        for (const fs::path& file : mediaFiles(missing)) fs::remove(file);
        const fs::path empty = add("zero-length-media", nullptr);
        for (const fs::path& file : mediaFiles(empty)) writeAll(file, "");
        // Opening a pipe to read waits until somebody opens it to write, so a reader that takes it
        // for a file would hang.
        const fs::path fifo = add("fifo-media", nullptr);
        for (const fs::path& file : mediaFiles(fifo)) {
            fs::remove(file);
            ::mkfifo(file.c_str(), 0600);
        }
        const fs::path socketMedia = add("socket-media", nullptr);
        for (const fs::path& file : mediaFiles(socketMedia)) {
            fs::remove(file);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // A socket address has room for a short path only. Where the path is too long, no
            // socket is made and the media file is simply gone.
            if (file.native().size() < sizeof address.sun_path) {
                // The address starts zeroed and the copy stops one byte short, so the path always
                // ends in a NUL.
                std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd >= 0) {
                    (void)::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                    ::close(fd); // the socket file stays with nobody listening
                }
            }
        }
        const fs::path loop = add("looping-media-link", nullptr);
        for (const fs::path& file : mediaFiles(loop)) {
            fs::remove(file);
            // The target is the bare file name, which resolves within the link's own folder and so
            // leads back to the link.
            fs::create_symlink(file.filename(), file); // points at itself
        }
    }
    add("deeply-nested-media-path", [](std::vector<std::string>& lines) {
        std::string deep;
        // Seven characters 20,000 times over put 140,000 in front of the real path. Each round
        // steps into a, back out and into b, so even with the dots resolved 20,000 levels remain.
        for (int i = 0; i < 20000; ++i) deep += "a/../b/";
        for (const std::size_t i : records(lines, "asset")) {
            auto fields = fieldsOf(lines[i]);
            if (fields.size() > 3) fields[2] = deep + fields[2];
            lines[i] = withFields(fields);
        }
    });
    add("media-path-outside", [](std::vector<std::string>& lines) {
        for (const std::size_t i : records(lines, "asset")) {
            auto fields = fieldsOf(lines[i]);
            // A relative path that climbs eight levels out of the media's place. /dev/zero never
            // reaches an end, so reading it whole would not finish.
            if (fields.size() > 3) fields[2] = "../../../../../../../../dev/zero";
            lines[i] = withFields(fields);
        }
    });

    // Pipes where a save leaves its leftovers and beside the media: nothing may open them.
    {
        // The state and the real media stay as copied; only extra entries appear around them.
        const fs::path pipes = add("fifos-in-package", nullptr);
        ::mkfifo((pipes / "project.state.4711-1.tmp").c_str(), 0600);
        ::mkfifo((pipes / "media" / "Unused.wav").c_str(), 0600);
        ::mkfifo((pipes / "media" / "Tone.wav.partial").c_str(), 0600);
    }

    // The state file itself not a file: a pipe nobody writes to, and a folder.
    {
        const fs::path pipe = add("fifo-state", nullptr);
        // The copied file has to go first, as mkfifo refuses a name that is already taken.
        fs::remove(pipe / "project.state");
        ::mkfifo((pipe / "project.state").c_str(), 0600);
        const fs::path folderState = add("folder-state", nullptr);
        fs::remove(folderState / "project.state");
        // The folder inside keeps project.state from being empty, so a plain remove or a rename
        // over it fails.
        fs::create_directories(folderState / "project.state" / "inside");
    }
    return set;
}

} // namespace quorl::testing::damaged
