#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "tests/core/adapters/ProjectTextFixtures.h"
#include "tests/core/adapters/ProjectTextTestSupport.h"
#include "tests/core/adapters/RandomProject.h"

using namespace quorl::domain;
using quorl::adapters::EncodeCache;
using quorl::adapters::ProjectFile;
using quorl::adapters::testing::everyRecordProject;
using quorl::application::ProjectSnapshot;

namespace {

// One random change of the kind edits make, applied to the state directly (the writer
// must give the same text for any state, accepted or not).
class RandomEdits {
public:
    explicit RandomEdits(std::uint64_t seed) : random_(seed) {}

    void apply(ProjectState& s) {
        switch (pick(13)) {
        case 0:
            if (!s.tracks.empty()) s.tracks[pick(s.tracks.size())].gainDB = -0.5 * static_cast<double>(pick(50));
            break;
        case 12:
            // Zeros of either sign: equal numbers, different texts.
            if (!s.tracks.empty()) s.tracks[pick(s.tracks.size())].pan = pick(2) ? 0.0 : -0.0;
            if (!s.regions.empty()) s.regions[pick(s.regions.size())].transpose = pick(2) ? 0.0 : -0.0;
            for (AutomationLane& lane : s.automation)
                if (!lane.points.empty()) lane.points.back().curve = pick(2) ? 0.0 : -0.0;
            break;
        case 1:
            if (!s.tracks.empty()) {
                Track& t = s.tracks[pick(s.tracks.size())];
                t.name += "x";
                t.muted = !t.muted;
                if (t.output) t.output.reset();
            }
            break;
        case 2:
            if (!s.regions.empty()) {
                AudioRegion& r = s.regions[pick(s.regions.size())];
                r.muted = !r.muted;
                r.gainDB = pick(2) ? 0.0 : -3.0;
            }
            break;
        case 3:
            if (!s.regions.empty()) s.regions.erase(s.regions.begin() + static_cast<std::ptrdiff_t>(pick(s.regions.size())));
            break;
        case 4:
            if (!s.regions.empty()) {
                AudioRegion copy = s.regions[pick(s.regions.size())];
                copy.id = EntityId("copied-region-" + std::to_string(++serial_));
                copy.start += 48000;
                s.regions.push_back(std::move(copy));
            }
            break;
        case 5:
            if (!s.midiSources.empty()) {
                MidiSource& source = s.midiSources[pick(s.midiSources.size())];
                auto& notes = source.notes.edit().notes;
                if (!notes.empty()) {
                    MidiNote& note = notes[pick(notes.size())];
                    note.muted = !note.muted;
                    note.velocity = static_cast<std::uint8_t>(1 + pick(127));
                }
            }
            break;
        case 6:
            if (!s.midiClips.empty()) {
                MidiClip& clip = s.midiClips[pick(s.midiClips.size())];
                clip.muted = !clip.muted;
                clip.startTicks += 960;
            }
            break;
        case 7:
            if (s.tracks.size() > 1) {
                s.tracks.move(0, s.tracks.size() - 1);
                s.tracks.move(s.tracks.size() - 2, 0);
            }
            break;
        case 8:
            for (AutomationLane& lane : s.automation)
                if (!lane.points.empty() && pick(2)) lane.points.front().value = 0.25;
            break;
        case 9:
            if (!s.processors.empty()) {
                ProcessorInstance& p = s.processors[pick(s.processors.size())];
                p.bypassed = !p.bypassed;
                if (!s.tracks.empty()) p.sidechains.push_back({s.tracks[0].id, 0});
            }
            break;
        case 10:
            // A second entity under an id already written: the memo must not mix them up.
            if (!s.assets.empty()) {
                AudioAsset twin = s.assets[0];
                twin.path += ".twin";
                s.assets.push_back(std::move(twin));
            }
            break;
        default:
            if (!s.macros.empty()) s.macros.pop_back();
            if (!s.sends.empty()) s.sends.front().gainDB -= 1.0;
            s.masterGainDB = s.masterGainDB == 0.0 ? -2.0 : 0.0;
            break;
        }
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    std::mt19937_64 random_;
    int serial_ = 0;
};

} // namespace

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kSmallest = std::numeric_limits<double>::min();

struct NumberCase {
    const char* field;
    std::function<void(ProjectState&, double)> set;
};

// Every floating-point field the writer writes, one setter each, on everyRecordProject().
const std::vector<NumberCase>& numberCases() {
    static const std::vector<NumberCase> cases = {
        {"track gain", [](ProjectState& s, double v) { s.tracks[1].gainDB = v; }},
        {"track pan", [](ProjectState& s, double v) { s.tracks[0].pan = v; }},
        {"send gain", [](ProjectState& s, double v) { s.sends[0].gainDB = v; }},
        {"region gain", [](ProjectState& s, double v) { s.regions[2].gainDB = v; }},
        {"region transpose", [](ProjectState& s, double v) { s.regions[2].transpose = v; }},
        {"warp marker tick", [](ProjectState& s, double v) { s.regions[2].warpMarkers[0].tick = v; }},
        {"pitch edit centre", [](ProjectState& s, double v) { s.regions[2].pitchEdits[1].centre = v; }},
        {"pitch edit shift", [](ProjectState& s, double v) { s.regions[2].pitchEdits[1].shift = v; }},
        {"pitch edit straighten", [](ProjectState& s, double v) { s.regions[2].pitchEdits[1].straighten = v; }},
        {"pitch edit vibrato", [](ProjectState& s, double v) { s.regions[2].pitchEdits[1].vibrato = v; }},
        {"bend semitones", [](ProjectState& s, double v) { s.midiSources[0].notes.edit().notes[0].bend[0].semitones = v; }},
        {"bend curve", [](ProjectState& s, double v) { s.midiSources[0].notes.edit().notes[0].bend[1].curve = v; }},
        {"controller curve", [](ProjectState& s, double v) { s.midiSources[0].controllers[0].points[1].curve = v; }},
        {"lane point value", [](ProjectState& s, double v) { s.automation[0].points[0].value = v; }},
        {"lane point curve", [](ProjectState& s, double v) { s.automation.back().points[0].curve = v; }},
        {"trim parameter", [](ProjectState& s, double v) { s.processors[0].parameters[0].value = v; }},
        {"macro value", [](ProjectState& s, double v) { s.macros[0].value = v; }},
        {"macro minimum", [](ProjectState& s, double v) { s.macros[0].targets[0].minimum = v; }},
        {"macro maximum", [](ProjectState& s, double v) { s.macros[0].targets[0].maximum = v; }},
        {"tempo", [](ProjectState& s, double v) { s.clock.tempo = v; }},
        {"tempo change", [](ProjectState& s, double v) { s.clock.tempoChanges[1].tempo = v; }},
        {"master gain", [](ProjectState& s, double v) { s.masterGainDB = v; }},
    };
    return cases;
}

// Each field walked through values that compare equal but are written apart (0 and -0)
// and finite extremes, each written through the memo after the one before: the memo must
// never keep a text a fresh write would not give.
TEST(ProjectFileIncremental, EveryNumberFieldIsWrittenAsAFreshWriteWritesIt) {
    const std::vector<double> values = {0.0, -0.0, 0.0, -0.0, kMax, -kMax, kTiny, -kTiny, kSmallest, -0.0, 0.0};
    for (const NumberCase& c : numberCases()) {
        ProjectState state = everyRecordProject();
        ASSERT_FALSE(state.macros.empty() || state.macros[0].targets.empty() || state.automation.empty());
        EncodeCache cache;
        std::uint64_t revision = 0;
        for (double value : values) {
            ProjectState next = state; // shares note lists, as a transaction's copy does
            c.set(next, value);
            state = std::move(next);
            const ProjectSnapshot snapshot{++revision, state};
            const std::string fresh = ProjectFile::encode(snapshot, nullptr);
            ASSERT_EQ(ProjectFile::encode(snapshot, &cache), fresh) << c.field << " = " << value;
        }
    }
}

// Two entities under one id (no accepted state has them, a hand-made one may): the second
// is written as itself, and a change to either leaves the other's text alone.
TEST(ProjectFileIncremental, ASecondEntityWithTheSameIdIsWrittenAsItself) {
    ProjectState state = everyRecordProject();
    EncodeCache cache;
    const auto check = [&](const char* step) {
        const ProjectSnapshot snapshot{1, state};
        ASSERT_EQ(ProjectFile::encode(snapshot, &cache), ProjectFile::encode(snapshot, nullptr)) << step;
    };
    check("before");
    Track twin = state.tracks[0];
    twin.gainDB = -0.0;
    state.tracks.push_back(twin);
    AudioRegion region = state.regions[2];
    region.gainDB = -0.0;
    state.regions.push_back(region);
    MidiSource source = state.midiSources[0];
    source.lengthTicks += 1;
    state.midiSources.push_back(source);
    state.automation.push_back(state.automation[0]);
    state.automation.back().points[0].value = -0.0;
    check("twins added");
    state.tracks[0].gainDB = 0.0;
    state.tracks.back().gainDB = 0.0;
    state.regions.back().gainDB = 0.0;
    state.automation.back().points[0].value = 0.0;
    check("twins equal to the first");
    state.tracks.back().gainDB = -0.0;
    state.midiSources.back().lengthTicks += 1;
    check("twins apart again");
    state.tracks.pop_back();
    state.midiSources.pop_back();
    check("twins gone");
}

// A sealed list changed at a few places from the one the memo wrote last is written by
// looking at those places alone; whatever the change, and with twins that share one
// memo entry, the text is the one a fresh write gives.
TEST(ProjectFileIncremental, AListChangedAtKnownPlacesIsWrittenAsAFreshWriteWritesIt) {
    using Change = void (*)(ProjectState&);
    const std::pair<const char*, Change> changes[] = {
        {"one track", [](ProjectState& s) { s.tracks[1].gainDB = -7.5; }},
        {"a zero of the other sign", [](ProjectState& s) { s.tracks[0].pan = -s.tracks[0].pan; }},
        {"changed and changed back", [](ProjectState& s) {
             const double was = s.tracks[1].gainDB;
             s.tracks[1].gainDB = was - 1.0;
             s.tracks[1].gainDB = was;
         }},
        {"the twin alone", [](ProjectState& s) { s.tracks.back().name += " twin"; }},
        {"both twins alike", [](ProjectState& s) {
             s.tracks.front().muted = !s.tracks.front().muted;
             s.tracks.back().muted = s.tracks.front().muted;
         }},
        {"more places than are kept", [](ProjectState& s) {
             for (std::size_t i = 0; i < s.tracks.size(); ++i) s.tracks[i].gainDB -= 1.0;
         }},
        {"a region and a lane", [](ProjectState& s) {
             s.regions[1].muted = !s.regions[1].muted;
             s.automation.back().points.front().value = -0.5;
         }},
        {"a device", [](ProjectState& s) { s.processors.front().bypassed = !s.processors.front().bypassed; }},
        {"a note of a source", [](ProjectState& s) {
             MidiNote note = s.midiSources[0].notes.notes()[1];
             note.velocity = 64;
             s.midiSources[0].notes.replaceAt(1, note);
         }},
        {"a note added to the empty source", [](ProjectState& s) {
             MidiNote note;
             note.id = EntityId{"added"};
             note.start = 480;
             note.length = 240;
             s.midiSources[1].notes.append(note);
         }},
    };
    for (const bool twins : {false, true}) {
        ProjectState base = everyRecordProject();
        ASSERT_GE(base.tracks.size(), 4u); // more than a list keeps places of
        ASSERT_GE(base.regions.size(), 2u);
        ASSERT_GE(base.midiSources.size(), 2u);
        ASSERT_GE(base.midiSources[0].notes.notes().size(), 2u);
        ASSERT_FALSE(base.automation.empty());
        ASSERT_FALSE(base.automation.back().points.empty());
        ASSERT_FALSE(base.processors.empty());
        // An equal twin of the first track is written from the first one's memo entry.
        if (twins) base.tracks.push_back(base.tracks.front());
        base.seal();
        for (const auto& [name, change] : changes) {
            EncodeCache cache;
            ProjectFile::encode({1, base}, &cache);
            ProjectState next = base;
            change(next);
            next.seal();
            const ProjectSnapshot snapshot{2, next};
            ASSERT_EQ(ProjectFile::encode(snapshot, &cache), ProjectFile::encode(snapshot, nullptr))
                << name << (twins ? ", with twins" : "");
            // And back to the state written first: its own text again.
            ASSERT_EQ(ProjectFile::encode({1, base}, &cache), ProjectFile::encode({1, base}, nullptr))
                << name << (twins ? ", with twins" : "") << ", back";
            // Forth again, then an edit of the state written first, not written itself in
            // between (an edit after an undo): the places of both steps are looked at.
            ASSERT_EQ(ProjectFile::encode(snapshot, &cache), ProjectFile::encode(snapshot, nullptr))
                << name << (twins ? ", with twins" : "") << ", forth";
            ProjectState after = base;
            after.tracks[2].gainDB = -2.25;
            after.regions[0].muted = !after.regions[0].muted;
            after.midiSources[0].lengthTicks += 960;
            after.seal();
            ASSERT_EQ(ProjectFile::encode({3, after}, &cache), ProjectFile::encode({3, after}, nullptr))
                << name << (twins ? ", with twins" : "") << ", an edit after going back";
        }
    }
}

// The memo only saves formatting: after any sequence of edits, the text written through
// it is the text written from scratch, byte for byte.
TEST(ProjectFileIncremental, TextEqualsFullTextOverRandomEditSequences) {
    const std::uint64_t seed = quorl::adapters::testing::testSeed("incremental encode");
    quorl::adapters::testing::RandomProject projects(seed);
    RandomEdits edits(seed + 1);
    for (int project = 0; project < 20; ++project) {
        ProjectState state = projects.next();
        EncodeCache cache;
        for (int step = 0; step < 60; ++step) {
            const ProjectSnapshot snapshot{static_cast<std::uint64_t>(step), state};
            ASSERT_EQ(ProjectFile::encode(snapshot, &cache), ProjectFile::encode(snapshot, nullptr))
                << "project " << project << " step " << step << " seed " << seed;
            // Half the time the next state is a copy that shares lists with this one, as
            // a transaction's is.
            ProjectState next = state;
            edits.apply(next);
            state = std::move(next);
        }
    }
}

// Sealed lists are written from the memo by their versions: walking back and forth among
// sealed states (as undo and redo do), and writing unsealed edits between them, still
// writes every state's own text.
TEST(ProjectFileIncremental, SealedStatesWalkedBackAndForthWriteTheirOwnText) {
    const std::uint64_t seed = quorl::adapters::testing::testSeed("sealed walk encode");
    quorl::adapters::testing::RandomProject projects(seed);
    RandomEdits edits(seed + 1);
    std::mt19937_64 pick(seed + 2);
    for (int project = 0; project < 10; ++project) {
        std::vector<ProjectState> seen{projects.next()};
        seen.back().seal();
        EncodeCache cache;
        for (int step = 0; step < 60; ++step) {
            const bool back = pick() % 3 == 0;
            const ProjectState& state = back ? seen[pick() % seen.size()] : seen.back();
            const ProjectSnapshot snapshot{static_cast<std::uint64_t>(step), state};
            ASSERT_EQ(ProjectFile::encode(snapshot, &cache), ProjectFile::encode(snapshot, nullptr))
                << "project " << project << " step " << step << (back ? " (back)" : "") << " seed " << seed;
            ProjectState next = seen.back();
            edits.apply(next);
            if (pick() % 4 == 0) {
                const ProjectSnapshot unsealed{0, next};
                ASSERT_EQ(ProjectFile::encode(unsealed, &cache), ProjectFile::encode(unsealed, nullptr))
                    << "unsealed, project " << project << " step " << step << " seed " << seed;
            }
            next.seal();
            seen.push_back(std::move(next));
        }
    }
}

namespace {

// The body of the state's text as the writer writes it: every line after the revision.
std::string writtenBody(const ProjectState& state) {
    const std::string text = ProjectFile::encode({1, state}, nullptr);
    return text.substr(text.find('\n', text.find('\n') + 1) + 1);
}

std::vector<EncodeCache::Piece> piecesOf(const EncodeCache::Body& body) {
    std::vector<EncodeCache::Piece> pieces;
    for (const auto& segment : body) pieces.insert(pieces.end(), segment->pieces.begin(), segment->pieces.end());
    return pieces;
}

std::string joined(const EncodeCache::Body& body) {
    std::string text;
    for (const EncodeCache::Piece& piece : piecesOf(body)) text += *piece.text;
    return text;
}

bool memoIsEmpty(const EncodeCache& cache) {
    return cache.body.empty() && cache.tracks.entries.empty() && cache.regions.entries.empty() &&
           cache.entries.empty() && cache.clock.text.empty() && cache.tracks.listVersion == 0;
}

} // namespace

// A memo filled from the written body is the memo an encode leaves: the same body, the
// same pieces named again by an encode of the unchanged state (so the first commit after
// an open compares no text), and after any edits the text a fresh write gives.
TEST(ProjectFileIncremental, AMemoPrimedFromTheWrittenBodyWritesAsAnEncodedOne) {
    const std::uint64_t seed = quorl::adapters::testing::testSeed("primed encode");
    quorl::adapters::testing::RandomProject projects(seed);
    RandomEdits edits(seed + 1);
    for (int project = 0; project < 21; ++project) {
        ProjectState state = project == 0 ? everyRecordProject() : projects.next();
        const std::string body = writtenBody(state);
        EncodeCache cache;
        ASSERT_TRUE(ProjectFile::primeBody(state, body, cache)) << "project " << project << " seed " << seed;
        ASSERT_EQ(joined(cache.body), body) << "project " << project;
        // A commit places its changed lines by these counts, which priming takes as it goes.
        for (const auto& segment : cache.body) {
            std::ptrdiff_t lines = 0;
            for (const EncodeCache::Piece& piece : segment->pieces) {
                ASSERT_EQ(static_cast<std::ptrdiff_t>(piece.lines),
                          std::count(piece.text->begin(), piece.text->end(), '\n'))
                    << "project " << project;
                lines += piece.lines;
            }
            ASSERT_EQ(static_cast<std::ptrdiff_t>(segment->lines), lines) << "project " << project;
        }
        const std::vector<EncodeCache::Piece> primed = piecesOf(cache.body);
        ASSERT_EQ(piecesOf(ProjectFile::encodeBody(state, cache)), primed) << "project " << project;
        for (int step = 0; step < 30; ++step) {
            ProjectState next = state;
            edits.apply(next);
            state = std::move(next);
            const ProjectSnapshot snapshot{static_cast<std::uint64_t>(step), state};
            ASSERT_EQ(ProjectFile::encode(snapshot, &cache), ProjectFile::encode(snapshot, nullptr))
                << "project " << project << " step " << step << " seed " << seed;
        }
    }
}

// A body laid out otherwise than the writer lays out this state (a record missing, one
// more, two swapped, another id, a cut last line) fills nothing: the memo is left empty,
// whatever it held, and the next write is a fresh one.
TEST(ProjectFileIncremental, ABodyLaidOutOtherwiseIsNotPrimed) {
    const ProjectState state = everyRecordProject();
    const std::string body = writtenBody(state);
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < body.size();) {
        const std::size_t feed = body.find('\n', from);
        lines.push_back(body.substr(from, feed + 1 - from));
        from = feed + 1;
    }
    const auto join = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += part;
        return text;
    };
    const auto firstOf = [&](std::string_view kind) {
        return static_cast<std::size_t>(std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                                            return line.starts_with(kind);
                                        }) - lines.begin());
    };
    std::vector<std::pair<const char*, std::string>> cases;
    {
        auto fewer = lines;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(firstOf("midi-note\t")));
        cases.emplace_back("a note record missing", join(fewer));
        auto more = lines;
        more.push_back(lines.back());
        cases.emplace_back("a record more", join(more));
        auto swapped = lines;
        const std::size_t track = firstOf("track\t");
        std::swap(swapped[track], swapped[track + 1]);
        cases.emplace_back("two track records swapped", join(swapped));
        auto renamed = lines;
        renamed[firstOf("asset\t")].replace(0, 9, "asset\ta9\t");
        cases.emplace_back("another id", join(renamed));
    }
    cases.emplace_back("the last line feed cut", body.substr(0, body.size() - 1));
    cases.emplace_back("nothing", "");
    ProjectState twins = state;
    twins.tracks.push_back(twins.tracks[0]);
    for (const auto& [name, text] : cases) {
        EncodeCache cache;
        ProjectFile::encodeBody(state, cache);
        EXPECT_FALSE(ProjectFile::primeBody(state, text, cache)) << name;
        EXPECT_TRUE(memoIsEmpty(cache)) << name;
        const ProjectSnapshot snapshot{1, state};
        EXPECT_EQ(ProjectFile::encode(snapshot, &cache), ProjectFile::encode(snapshot, nullptr)) << name;
    }
    EncodeCache cache;
    EXPECT_FALSE(ProjectFile::primeBody(twins, writtenBody(twins), cache)) << "a repeated id is left to the writer";
    EXPECT_TRUE(memoIsEmpty(cache));
}

// Only the very bytes the writer writes prove a body its own, whatever the size (a large
// one is compared in runs as it is written, so a change on either side of a run's end, or
// in a record longer than a run, is found too).
TEST(ProjectFileIncremental, OnlyTheBodyTheWriterWritesIsProvedItsOwn) {
    using quorl::adapters::testing::makeNote;
    using quorl::adapters::testing::makeSource;
    ProjectState large = everyRecordProject();
    for (int s = 0; s < 3; ++s) {
        const std::string id = "big" + std::to_string(s);
        MidiSource source = makeSource(id.c_str(), 1'000'000'000);
        auto& notes = source.notes.edit().notes;
        for (int n = 0; n < 1500 * (s + 1); ++n)
            notes.push_back(makeNote(("n" + std::to_string(n)).c_str(), 0, 60, 100, static_cast<std::uint64_t>(n) * 10, 10));
        large.midiSources.push_back(std::move(source));
    }
    large.seal();
    const std::uint64_t seed = quorl::adapters::testing::testSeed("proved body");
    quorl::adapters::testing::RandomProject projects(seed);
    std::vector<ProjectState> states{everyRecordProject(), large, ProjectState{}};
    for (int i = 0; i < 8; ++i) states.push_back(projects.next());
    for (std::size_t i = 0; i < states.size(); ++i) {
        const ProjectState& state = states[i];
        const std::string body = writtenBody(state);
        EXPECT_TRUE(ProjectFile::writesBody(state, body)) << "state " << i;
        std::vector<std::pair<std::string, std::string>> cases{
            {"a line feed more", body + "\n"},
            {"the last byte cut", body.substr(0, body.empty() ? 0 : body.size() - 1)},
            {"another state's body", writtenBody(states[(i + 1) % states.size()])},
        };
        // One byte changed at the start, the end, and on either side of each 16 KiB mark.
        std::vector<std::size_t> places{0, body.size() - 1};
        for (std::size_t mark = std::size_t{16} << 10; mark + 1 < body.size(); mark += std::size_t{16} << 10)
            places.insert(places.end(), {mark - 1, mark, mark + 1});
        for (const std::size_t at : places) {
            if (at >= body.size()) continue;
            std::string changed = body;
            changed[at] = changed[at] == 'x' ? 'y' : 'x';
            cases.emplace_back("byte " + std::to_string(at) + " changed", changed);
        }
        for (const auto& [name, text] : cases) {
            if (text != body) {
                EXPECT_FALSE(ProjectFile::writesBody(state, text)) << "state " << i << ": " << name;
            }
        }
    }
}
