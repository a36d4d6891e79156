// The fast history walk (the ledger's step-by-step head body and the cache of visited
// states) against the slow path: the ledger text decoded from scratch, the commit's body
// rebuilt from its keyframe and its project text decoded again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"
#include "bench/ScaledProjects.h"
#include "tests/core/adapters/PlainLedgerId.h"
#include "tests/core/adapters/ProjectTextTestSupport.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using namespace quorl;
using adapters::ProjectLedger;

using quorl::testing::DestroyProject;
using Handle = std::unique_ptr<quorl_project, DestroyProject>;

// One run of the head body a walk replaced, copied out of its report: `before` gave way
// to `after`.
struct LineChange {
    std::vector<std::string> before;
    std::vector<std::string> after;
};

// The ledger's moveHead, with the runs it reports copied out, so a check can outlive the
// next move.
bool moveHeadCopying(ProjectLedger& ledger, std::string_view id, std::optional<std::vector<LineChange>>& changes,
                     std::size_t maxLines) {
    changes.reset();
    std::optional<ProjectLedger::LineChanges> replaced;
    if (!ledger.moveHead(id, replaced, maxLines)) return false;
    if (!replaced) return true;
    changes.emplace();
    auto before = replaced->before.begin();
    auto after = replaced->after.begin();
    for (const ProjectLedger::LineChanges::Run& run : replaced->runs) {
        LineChange& change = changes->emplace_back();
        change.before.assign(before, before + static_cast<std::ptrdiff_t>(run.before));
        change.after.assign(after, after + static_cast<std::ptrdiff_t>(run.after));
        before += static_cast<std::ptrdiff_t>(run.before);
        after += static_cast<std::ptrdiff_t>(run.after);
    }
    return true;
}

std::string textOf(const domain::ProjectState& state) {
    return adapters::ProjectFile::encode(application::ProjectSnapshot{0, state}, nullptr);
}

std::string currentText(quorl_project& project) {
    return textOf(project.service.snapshot(project.principal).snapshot.state);
}

// The head's project text the slow way: a fresh ledger read from the ledger text, its
// head body rebuilt from the nearest keyframe, decoded and encoded again.
std::string slowHeadText(const quorl_project& project) {
    std::string error;
    std::optional<ProjectLedger> fresh = ProjectLedger::decode(project.ledger->encode(), error);
    EXPECT_TRUE(fresh) << error;
    if (!fresh) return {};
    std::optional<std::vector<std::string>> body = fresh->bodyAt(project.ledger->head);
    EXPECT_TRUE(body);
    if (!body) return {};
    adapters::ProjectLoadResult decoded = adapters::ProjectFile::decode(ProjectLedger::projectText(*body));
    EXPECT_TRUE(decoded.ok) << decoded.message;
    return textOf(decoded.state);
}

class Walker {
public:
    explicit Walker(std::uint64_t seed) : random_(seed) {
        quorl_create_options options{8, 1};
        quorl_project* out = nullptr;
        EXPECT_EQ(quorl_project_create(&options, &out, &result_), QUORL_STATUS_OK);
        project_.reset(out);
    }

    quorl_project& project() { return *project_; }

    void commitSomething() {
        auto& project = *project_;
        const auto& tracks = project.service.snapshot(project.principal).snapshot.state.tracks;
        std::vector<domain::Command> commands;
        const int pick = tracks.empty() ? 0 : static_cast<int>(random_() % 6);
        const auto anyTrack = [&]() { return tracks[random_() % tracks.size()].id; };
        switch (pick) {
        case 0:
            if (tracks.size() < 24) {
                commands.push_back(domain::AddTrack{domain::EntityId("track-" + std::to_string(++tracksMade_)),
                                                    "Track " + std::to_string(tracksMade_)});
                break;
            }
            [[fallthrough]];
        case 1: commands.push_back(domain::SetTrackGain{anyTrack(), -0.5 * double(random_() % 40)}); break;
        case 2: commands.push_back(domain::SetTrackPan{anyTrack(), 0.1 * double(int(random_() % 21) - 10)}); break;
        case 3: commands.push_back(domain::RenameTrack{anyTrack(), "Name " + std::to_string(random_() % 1000)}); break;
        case 4: commands.push_back(domain::RemoveTrack{anyTrack()}); break;
        default:
            // A change in two places of the body at once.
            commands.push_back(domain::SetTrackGain{tracks.front().id, -0.25 * double(random_() % 40)});
            commands.push_back(domain::SetTrackGain{tracks.back().id, -0.75 * double(random_() % 40)});
            break;
        }
        const quorl_status status = interface::commit(
            project,
            interface::transaction(project, project.service.revision(), "walk-" + std::to_string(++keys_),
                                   std::move(commands), interface::kDefaultOrigin),
            &result_);
        EXPECT_TRUE(status == QUORL_STATUS_OK || status == QUORL_STATUS_INVALID_ARGUMENT) << result_.message;
    }

    void undo() { expectMoved(quorl_project_undo(project_.get(), &result_)); }
    void redo() { expectMoved(quorl_project_redo(project_.get(), &result_)); }

    // A commit a few parent or child steps away, or any commit at all.
    void checkout(bool near) {
        auto& ledger = *project_->ledger;
        std::string target;
        if (near) {
            const adapters::LedgerCommit* at = ledger.find(ledger.head);
            for (int steps = 1 + int(random_() % 4); steps > 0 && at && !at->parent.empty(); --steps)
                at = ledger.find(at->parent);
            if (random_() % 2 == 0) {
                // and down a sibling branch
                for (int steps = int(random_() % 3); steps > 0; --steps) {
                    std::vector<const adapters::LedgerCommit*> children;
                    for (const auto& commit : ledger.commits)
                        if (commit.parent == at->id) children.push_back(&commit);
                    if (children.empty()) break;
                    at = children[random_() % children.size()];
                }
            }
            target = at->id;
        } else {
            target = ledger.commits[random_() % ledger.commits.size()].id;
        }
        const quorl_status status = quorl_project_history_checkout(project_.get(), target.c_str(), &result_);
        EXPECT_EQ(status, QUORL_STATUS_OK) << result_.message;
        EXPECT_EQ(project_->ledger->head, target);
    }

    void saveAndReload(const std::filesystem::path& path) {
        ASSERT_EQ(quorl_project_save(project_.get(), path.c_str(), &result_), QUORL_STATUS_OK) << result_.message;
        const std::string before = currentText(*project_);
        const std::string head = project_->ledger->head;
        quorl_create_options options{8, 1};
        quorl_project* out = nullptr;
        ASSERT_EQ(quorl_project_load(&options, path.c_str(), &out, &result_), QUORL_STATUS_OK) << result_.message;
        project_.reset(out);
        EXPECT_EQ(project_->ledger->head, head);
        EXPECT_EQ(currentText(*project_), before);
    }

    std::mt19937_64& random() { return random_; }

private:
    void expectMoved(quorl_status status) {
        EXPECT_TRUE(status == QUORL_STATUS_OK || status == QUORL_STATUS_UNAVAILABLE) << result_.message;
    }

    Handle project_;
    std::mt19937_64 random_;
    quorl_result result_{};
    int keys_ = 0;
    int tracksMade_ = 0;
};

TEST(HistoryWalk, EveryStateReachedMatchesTheLedgerDecodedFromScratch) {
    const std::uint64_t seed = adapters::testing::testSeed("HistoryWalk");
    quorl::testing::TempFolder folder;
    Walker walker(seed);
    // Long enough to cross keyframes (every 50 commits along a path) and evict from the
    // caches, short enough for the sanitizer build.
    constexpr int kSteps = 700;
    for (int step = 0; step < kSteps; ++step) {
        const unsigned pick = static_cast<unsigned>(walker.random()() % 100);
        if (pick < 50) {
            walker.commitSomething();
        } else if (pick < 65) {
            walker.undo();
        } else if (pick < 78) {
            walker.redo();
        } else if (pick < 90) {
            walker.checkout(true);
        } else if (pick < 98) {
            walker.checkout(false);
        } else {
            walker.saveAndReload(folder / ("walk-" + std::to_string(step) + ".quorl"));
        }
        quorl_project& project = walker.project();
        const std::string fast = currentText(project);
        ASSERT_EQ(ProjectLedger::projectText(project.ledger->headBody), fast) << "step " << step << ", seed " << seed;
        ASSERT_EQ(slowHeadText(project), fast) << "step " << step << ", seed " << seed;
        if (::testing::Test::HasFailure()) FAIL() << "step " << step << ", seed " << seed;
    }
    EXPECT_GT(walker.project().ledger->commits.size(), 100u);
}

// A history of every kind of change: tracks, clips, notes, automation, devices and the
// song's settings, each commit picked at random and any refusal simply skipped.
// Every member, not only what the text shows.
bool sameState(const domain::ProjectState& a, const domain::ProjectState& b) {
    return a.clock == b.clock && a.masterGainDB == b.masterGainDB && a.tracks == b.tracks && a.assets == b.assets &&
           a.regions == b.regions && a.midiSources == b.midiSources && a.midiClips == b.midiClips &&
           a.processors == b.processors && a.automation == b.automation && a.sends == b.sends &&
           a.macros == b.macros && a.metadata == b.metadata;
}

class MixedHistory {
public:
    explicit MixedHistory(std::uint64_t seed) : random_(seed) {
        quorl_create_options options{8, 1};
        quorl_project* out = nullptr;
        EXPECT_EQ(quorl_project_create(&options, &out, &result_), QUORL_STATUS_OK);
        project_.reset(out);
        for (int t = 0; t < 3; ++t) commit({addTrack()});
    }

    quorl_project& project() { return *project_; }
    std::mt19937_64& random() { return random_; }

    void commitSomething() {
        const domain::ProjectState state = project_->service.snapshot(project_->principal).snapshot.state;
        std::vector<domain::Command> commands;
        const auto pickTrack = [&]() { return state.tracks[random_() % state.tracks.size()].id; };
        const auto pickSource = [&]() { return state.midiSources[random_() % state.midiSources.size()].id; };
        const unsigned kind = state.tracks.empty() ? 0u : static_cast<unsigned>(random_() % 14);
        const std::string n = std::to_string(++made_);
        switch (kind) {
        case 0: commands.push_back(addTrack()); break;
        case 1: commands.push_back(domain::SetTrackGain{pickTrack(), -0.5 * double(random_() % 40)}); break;
        case 2:
            commands.push_back(domain::SetTrackPan{pickTrack(), 0.1 * double(int(random_() % 21) - 10)});
            commands.push_back(domain::SetTrackMute{pickTrack(), random_() % 2 == 0});
            commands.push_back(domain::SetTrackSolo{pickTrack(), random_() % 2 == 0});
            break;
        case 3: commands.push_back(domain::RenameTrack{pickTrack(), "Name " + n}); break;
        case 4: {
            domain::MidiSource source;
            source.id = domain::EntityId("source-" + n);
            source.lengthTicks = 3840;
            commands.push_back(domain::AddMidiSource{source});
            commands.push_back(domain::AddMidiClip{domain::MidiClip{domain::EntityId("clip-" + n), pickTrack(),
                                                                    source.id, 960 * (random_() % 8), 0, 3840}});
            break;
        }
        case 5:
            if (state.midiSources.empty()) return commitSomethingSimple();
            for (int i = 0; i < 1 + int(random_() % 3); ++i) {
                domain::MidiNote note;
                note.id = domain::EntityId("note-" + n + "-" + std::to_string(i));
                note.pitch = static_cast<std::uint8_t>(36 + random_() % 48);
                note.start = 120 * (random_() % 30);
                note.length = 120;
                commands.push_back(domain::AddMidiNote{pickSource(), note});
            }
            break;
        case 6: {
            if (state.midiSources.empty()) return commitSomethingSimple();
            const domain::MidiSource& source = state.midiSources[random_() % state.midiSources.size()];
            const auto& notes = source.notes.notes();
            if (notes.empty()) return commitSomethingSimple();
            domain::MidiNote note = notes[random_() % notes.size()];
            if (random_() % 2 == 0) {
                commands.push_back(domain::RemoveMidiNote{source.id, note.id});
            } else {
                note.velocity = static_cast<std::uint8_t>(1 + random_() % 127);
                commands.push_back(domain::UpdateMidiNote{source.id, note});
            }
            break;
        }
        case 7: {
            domain::AutomationLane lane;
            lane.id = domain::EntityId("lane-" + std::to_string(random_() % 4));
            lane.trackId = pickTrack();
            lane.kind = domain::kLaneTrackGain;
            lane.points = {{0, -3.0, 0.0}, {960 * (1 + random_() % 4), -double(random_() % 12), 0.0}};
            commands.push_back(domain::SetAutomationLane{lane});
            break;
        }
        case 8: {
            domain::ProcessorInstance trim;
            trim.id = domain::EntityId("trim-" + n);
            trim.trackId = pickTrack();
            trim.kind = domain::kProcessorKindTrim;
            trim.name = "Trim";
            trim.parameters.push_back({domain::EntityId("trim-" + n + "-gain"), "gain_db", -3.0});
            commands.push_back(domain::AddProcessor{trim});
            break;
        }
        case 9: {
            if (state.processors.empty()) return commitSomethingSimple();
            const domain::ProcessorInstance& device = state.processors[random_() % state.processors.size()];
            if (device.parameters.empty() || random_() % 3 == 0) {
                commands.push_back(domain::SetProcessorBypass{device.id, !device.bypassed});
            } else {
                commands.push_back(domain::SetProcessorParameter{device.id, device.parameters.front().id,
                                                                 -double(random_() % 24)});
            }
            break;
        }
        case 10:
            switch (random_() % 3) {
            case 0: commands.push_back(domain::SetTempo{90.0 + double(random_() % 60)}); break;
            case 1: commands.push_back(domain::SetMeter{static_cast<std::uint16_t>(2 + random_() % 5), 4}); break;
            default: commands.push_back(domain::SetMasterGain{-0.5 * double(random_() % 20)}); break;
            }
            break;
        case 11: {
            // A clip moved or resized in place.
            if (state.midiClips.empty()) return commitSomethingSimple();
            domain::MidiClip clip = state.midiClips[random_() % state.midiClips.size()];
            clip.startTicks = 960 * (random_() % 8);
            clip.lengthTicks = 960 * (1 + random_() % 4);
            commands.push_back(domain::UpdateMidiClip{clip});
            break;
        }
        case 12: {
            // An audio clip added (its file is not on disk: it plays silence), or one changed in place.
            if (state.regions.empty() || random_() % 3 == 0) {
                const domain::EntityId asset("asset-" + n);
                commands.push_back(domain::ImportAudioAsset{{asset, "/missing/take-" + n + ".wav", 48000, 2, 480000}});
                domain::AudioRegion region;
                region.id = domain::EntityId("region-" + n);
                region.trackId = pickTrack();
                region.assetId = asset;
                region.start = 4800 * (random_() % 10);
                region.length = 48000;
                commands.push_back(domain::AddAudioRegion{region});
            } else {
                domain::AudioRegion region = state.regions[random_() % state.regions.size()];
                region.start = 4800 * (random_() % 10);
                region.gainDB = -double(random_() % 12);
                region.fadeIn = 480 * (random_() % 4);
                commands.push_back(domain::UpdateAudioRegion{region});
            }
            break;
        }
        default:
            if (state.tracks.size() > 2) {
                commands.push_back(domain::RemoveTrack{pickTrack()});
            } else {
                commands.push_back(addTrack());
            }
            break;
        }
        commit(std::move(commands));
    }

private:
    void commitSomethingSimple() {
        const auto& tracks = project_->service.snapshot(project_->principal).snapshot.state.tracks;
        commit({domain::SetTrackGain{tracks[random_() % tracks.size()].id, -0.25 * double(random_() % 40)}});
    }
    domain::Command addTrack() {
        const std::string n = std::to_string(++made_);
        return domain::AddTrack{domain::EntityId("track-" + n), "Track " + n};
    }
    void commit(std::vector<domain::Command> commands) {
        quorl_project& project = *project_;
        const quorl_status status = interface::commit(
            project,
            interface::transaction(project, project.service.revision(), "mixed-" + std::to_string(++keys_),
                                   std::move(commands), interface::kDefaultOrigin),
            &result_);
        EXPECT_TRUE(status == QUORL_STATUS_OK || status == QUORL_STATUS_INVALID_ARGUMENT) << result_.message;
    }

    Handle project_;
    std::mt19937_64 random_;
    quorl_result result_{};
    int keys_ = 0;
    int made_ = 0;
};

// Every state a walk reaches, however it got there (the cache, the walk from a nearby
// state, a decode), is the state a full decode of that commit's text gives. The second
// run forgets every cached state before each move, so nothing comes from the cache.
TEST(HistoryWalk, MixedHistoryWalkMatchesAFullDecodeOfEveryCommit) {
    for (const bool evictEveryStep : {false, true}) {
        SCOPED_TRACE(evictEveryStep ? "evicting every cached state" : "with the state cache");
        const std::uint64_t seed = adapters::testing::testSeed("MixedHistoryWalk");
        MixedHistory history(seed);
        for (int n = 0; n < 120; ++n) history.commitSomething();
        quorl_project& project = history.project();
        quorl_result result{};
        for (int step = 0; step < 300; ++step) {
            if (evictEveryStep) project.historyStates.clear();
            const unsigned pick = static_cast<unsigned>(history.random()() % 100);
            auto& ledger = *project.ledger;
            if (pick < 20) {
                history.commitSomething();
            } else if (pick < 50) {
                quorl_project_undo(&project, &result);
            } else if (pick < 75) {
                quorl_project_redo(&project, &result);
            } else {
                const std::string target = ledger.commits[history.random()() % ledger.commits.size()].id;
                ASSERT_EQ(quorl_project_history_checkout(&project, target.c_str(), &result), QUORL_STATUS_OK)
                    << result.message;
            }
            const domain::ProjectState state = project.service.snapshot(project.principal).snapshot.state;
            const std::optional<std::vector<std::string>> body = project.ledger->bodyAt(project.ledger->head);
            ASSERT_TRUE(body);
            adapters::ProjectLoadResult decoded = adapters::ProjectFile::decode(ProjectLedger::projectText(*body));
            ASSERT_TRUE(decoded.ok) << decoded.message;
            ASSERT_EQ(textOf(state), textOf(decoded.state)) << "step " << step << ", seed " << seed;
            ASSERT_TRUE(sameState(state, decoded.state)) << "step " << step << ", seed " << seed;
        }
        // The history holds every kind of record the commits make.
        std::string kinds;
        for (const adapters::LedgerCommit& commit : project.ledger->commits)
            for (const adapters::LedgerHunk& hunk : commit.hunks)
                for (const std::string& line : hunk.lines) kinds += line.substr(0, line.find('\t')) + " ";
        for (const char* kind :
             {"track ", "midi-clip ", "midi-note ", "region ", "automation ", "processor ", "clock ", "master "})
            EXPECT_NE(kinds.find(kind), std::string::npos) << kind;
        EXPECT_GT(project.ledger->commits.size(), 150u);
    }
}

// A project of sixteen tracks, and commits that each change one line in place (a gain no
// commit gave before) on one of `trackCount` tracks from `firstTrack` on, so every walk
// between them can be re-read record by record.
Handle sixteenTracks() {
    quorl_create_options options{8, 1};
    quorl_project* out = nullptr;
    quorl_result result{};
    EXPECT_EQ(quorl_project_create(&options, &out, &result), QUORL_STATUS_OK);
    Handle project(out);
    std::vector<domain::Command> tracks;
    for (int n = 1; n <= 16; ++n)
        tracks.push_back(domain::AddTrack{domain::EntityId("track-" + std::to_string(n)), "Track " + std::to_string(n)});
    EXPECT_EQ(interface::commit(*project,
                                interface::transaction(*project, project->service.revision(), "tracks",
                                                       std::move(tracks), interface::kDefaultOrigin),
                                &result),
              QUORL_STATUS_OK)
        << result.message;
    return project;
}

std::vector<std::string> commitGains(quorl_project& project, std::size_t count, std::size_t firstTrack = 0,
                                     std::size_t trackCount = 16) {
    std::vector<std::string> made;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = project.ledger->commits.size();
        const auto& tracks = project.service.snapshot(project.principal).snapshot.state.tracks;
        quorl_result result{};
        const quorl_status status = interface::commit(
            project,
            interface::transaction(project, project.service.revision(), "gain-" + std::to_string(n),
                                   {domain::SetTrackGain{tracks[firstTrack + i % trackCount].id, -0.125 * double(n)}},
                                   interface::kDefaultOrigin),
            &result);
        EXPECT_EQ(status, QUORL_STATUS_OK) << result.message;
        made.push_back(project.ledger->head);
    }
    return made;
}

// The head's project text from its body rebuilt by the ledger at hand, decoded and encoded.
std::string decodedHeadText(const quorl_project& project) {
    const std::optional<std::vector<std::string>> body = project.ledger->bodyAt(project.ledger->head);
    EXPECT_TRUE(body);
    if (!body) return {};
    adapters::ProjectLoadResult decoded = adapters::ProjectFile::decode(ProjectLedger::projectText(*body));
    EXPECT_TRUE(decoded.ok) << decoded.message;
    return textOf(decoded.state);
}

quorl_status checkoutTo(quorl_project& project, const std::string& id) {
    quorl_result result{};
    return quorl_project_history_checkout(&project, id.c_str(), &result);
}

// A checkout whose own state is not cached starts from the cached state fewest commits
// away: the one just left, one on another branch than the head, never one evicted. Each
// reached state is a full decode of its commit, which a walk re-reading over the wrong
// lines (those from the head, or from a state no longer held) would not give.
TEST(HistoryWalk, CheckoutFromANearCachedStateMatchesAFullDecode) {
    const Handle handle = sixteenTracks();
    quorl_project& project = *handle;
    // The main line and the branch change tracks of their own, so a state on one differs
    // from the other's in lines a walk between the two need not touch.
    const std::vector<std::string> main = commitGains(project, 40, 0, 8);
    const std::string tip = main.back();
    // Off the main line at main[5]: the tip is cached as the state just left, then a branch.
    ASSERT_EQ(checkoutTo(project, main[5]), QUORL_STATUS_OK);
    const std::vector<std::string> branch = commitGains(project, 10, 8, 8);
    ASSERT_TRUE(project.historyStates.contains(tip));

    struct Case {
        const char* what;
        std::string target;
        std::vector<std::string> evict; // cached states dropped first
        std::string base;               // the cached state the walk must start from, if any
    };
    const std::vector<Case> cases = {
        {"the tip, left a while ago, with the head far off on the branch", main[37],
         {main[35], main[36], main[37], main[38]}, tip},
        {"a neighbour on the branch, with the head on the main line", branch[4], {branch[4]}, branch[5]},
        {"the state just left", main[36], {}, main[37]},
        {"the nearest evicted: from the next nearest held", main[33], {main[32], main[33], main[34]}, main[31]},
        {"every state evicted", main[1], {"*"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& id : c.evict) {
            if (id == "*") project.historyStates.clear();
            else (void)project.historyStates.take(id);
        }
        ASSERT_FALSE(project.historyStates.contains(c.target));
        if (!c.base.empty()) {
            ASSERT_TRUE(project.historyStates.contains(c.base));
        }
        ASSERT_EQ(checkoutTo(project, c.target), QUORL_STATUS_OK);
        EXPECT_EQ(project.ledger->head, c.target);
        EXPECT_EQ(project.ledger->headBody, *project.ledger->bodyAt(c.target));
        EXPECT_EQ(currentText(project), decodedHeadText(project));
        // The base's state became the current one.
        if (!c.base.empty()) {
            EXPECT_FALSE(project.historyStates.contains(c.base));
        }
    }
}

// Ways a stored commit can be broken, and the status a walk over it then gives.
struct Fault {
    const char* what;
    quorl_status status;
    void (*apply)(adapters::LedgerHunk&);
};
const Fault kWalkFaults[] = {
    {"a change outside the body", QUORL_STATUS_NOT_FOUND, [](adapters::LedgerHunk& hunk) { hunk.start = 1u << 30; }},
    {"a record that does not read", QUORL_STATUS_INTERNAL,
     [](adapters::LedgerHunk& hunk) {
         for (std::string& line : hunk.lines) line = "track\tbroken";
     }},
};

void breakCommit(quorl_project& project, const std::string& id, const Fault& fault) {
    adapters::LedgerCommit& broken = project.ledger->commits[project.ledger->index.at(id)];
    ASSERT_FALSE(broken.keyframe);
    ASSERT_FALSE(broken.hunks.empty());
    fault.apply(broken.hunks.front());
}

std::vector<std::string> idsOf(const std::vector<std::string_view>& views) {
    return std::vector<std::string>(views.begin(), views.end());
}

// The state a walk from `base` starts over: the cached one, else the held one.
const domain::ProjectState* baseOf(const quorl_project& project, const std::string& base) {
    const domain::ProjectState* cached = project.historyStates.find(base);
    return cached != nullptr ? cached : project.historyStates.held(base);
}

// Drops the recently used states but those of `keep`, leaving the held ones.
void forgetRecent(quorl_project& project, const std::vector<std::string>& keep = {}) {
    for (const std::string& id : idsOf(project.historyStates.recent(SIZE_MAX)))
        if (std::find(keep.begin(), keep.end(), id) == keep.end()) (void)project.historyStates.take(id);
}

// A walk bound to fail once `broken` is: to `target`, from the state of `base`; `after` is
// a commit the history still walks to.
struct FailingWalk {
    std::string broken, target, base, after;
};

// A leaf beside the main line at main[8], left for the tip; its own state evicted, so the
// walk to it starts from main[8]'s, recently used.
FailingWalk fromARecentState(quorl_project& project) {
    const std::vector<std::string> main = commitGains(project, 20);
    EXPECT_EQ(checkoutTo(project, main[8]), QUORL_STATUS_OK);
    const std::string leaf = commitGains(project, 1).front();
    EXPECT_EQ(checkoutTo(project, main.back()), QUORL_STATUS_OK);
    (void)project.historyStates.take(leaf);
    EXPECT_TRUE(project.historyStates.contains(main[8]));
    return {leaf, leaf, main[8], main[7]};
}

// main[i] is at depth i + 2: main[98] is the keyframe at depth 100, held. The head is on a
// branch off main[90], which the broken main[100] is no ancestor of (the walk back to the
// head must rebuild it), and only the branch's recently used states are left.
FailingWalk fromAHeldState(quorl_project& project) {
    const std::vector<std::string> main = commitGains(project, 130);
    EXPECT_NE(project.historyStates.held(main[98]), nullptr);
    EXPECT_EQ(checkoutTo(project, main[90]), QUORL_STATUS_OK);
    const std::vector<std::string> branch = commitGains(project, 40, 8, 8);
    forgetRecent(project, branch);
    EXPECT_FALSE(project.historyStates.contains(main[98]));
    EXPECT_FALSE(project.historyStates.recent(1).empty());
    return {main[100], main[101], main[98], main[97]};
}

// A walk from a cached state, recently used or held, that fails on the way (a commit whose
// change does not fit, one whose record does not read) leaves the head, the current state
// and every cached and held state as they were, and the history still walks afterwards.
TEST(HistoryWalk, FailedCheckoutFromACachedStateLeavesHeadStateAndCache) {
    const struct {
        const char* what;
        FailingWalk (*prepare)(quorl_project&);
    } setups[] = {{"from a recently used state", fromARecentState}, {"from a held state", fromAHeldState}};
    for (const auto& setup : setups) {
        for (const Fault& fault : kWalkFaults) {
            SCOPED_TRACE(std::string(setup.what) + ", " + fault.what);
            const Handle handle = sixteenTracks();
            quorl_project& project = *handle;
            const FailingWalk walk = setup.prepare(project);
            breakCommit(project, walk.broken, fault);
            ASSERT_FALSE(::testing::Test::HasFailure());

            const std::string head = project.ledger->head;
            const std::string text = currentText(project);
            const std::string baseText = textOf(*baseOf(project, walk.base));
            const std::vector<std::string> cached = idsOf(project.historyStates.recent(SIZE_MAX));
            const std::vector<std::string> held = idsOf(project.historyStates.heldIds());
            const std::uint64_t bytes = project.historyStates.bytes();

            EXPECT_EQ(checkoutTo(project, walk.target), fault.status);
            EXPECT_EQ(project.ledger->head, head);
            EXPECT_EQ(project.ledger->headBody, *project.ledger->bodyAt(head));
            EXPECT_EQ(currentText(project), text);
            EXPECT_EQ(idsOf(project.historyStates.recent(SIZE_MAX)), cached);
            EXPECT_EQ(idsOf(project.historyStates.heldIds()), held);
            EXPECT_EQ(project.historyStates.bytes(), bytes);
            ASSERT_NE(baseOf(project, walk.base), nullptr);
            EXPECT_EQ(textOf(*baseOf(project, walk.base)), baseText);

            ASSERT_EQ(checkoutTo(project, walk.after), QUORL_STATUS_OK);
            EXPECT_EQ(currentText(project), decodedHeadText(project));
        }
    }
}

std::uint32_t depthOf(const quorl_project& project, const std::string& id) {
    return project.ledger->find(id)->depth;
}

// A state of `tracks` tracks, each list sealed as the project service stores it.
domain::ProjectState stateOfTracks(int tracks, double gain) {
    domain::ProjectState state;
    for (int n = 0; n < tracks; ++n) {
        domain::Track track;
        track.id = domain::EntityId("track-" + std::to_string(n));
        track.gainDB = gain;
        state.tracks.push_back(track);
    }
    state.seal();
    return state;
}

// Held states offered at keyframe positions (a straight history, branches made later at
// positions in between, the same one offered twice, keyframes returned to later) stay at
// most 16, keep the earliest, and stay spread: gaps within twice each other, and the
// newest position offered never more than one gap past the last held.
TEST(HistoryWalk, HeldStatesStayBoundedAndSpreadAsTheyThin) {
    std::vector<std::size_t> straight;
    for (std::size_t p = 0; p < 2000; p += 50) straight.push_back(p);
    std::vector<std::size_t> branching;
    for (std::size_t p = 0; p < 1600; p += 50) {
        branching.push_back(p);
        // A branch's keyframes lie wherever its commits were appended.
        if (p % 200 == 150) branching.push_back(p + 17);
        if (p % 300 == 0) branching.push_back(p); // the same keyframe left again
    }
    // A keyframe is offered when a child of it is recorded: one left as the tip and
    // returned to later comes after keyframes made since.
    std::vector<std::size_t> late;
    std::vector<std::size_t> returnedTo;
    for (std::size_t p = 0; p < 2000; p += 50) (p % 200 == 100 ? returnedTo : late).push_back(p);
    late.insert(late.end(), returnedTo.begin(), returnedTo.end());
    const struct {
        const char* what;
        std::vector<std::size_t> positions;
    } cases[] = {{"straight", straight}, {"branching", branching}, {"out of order", late}};
    // A straight history's keyframes every 50 commits up to 1 950, thinned twice.
    const std::vector<std::string> straightHeld = {"commit-0",    "commit-200",  "commit-400",  "commit-600",
                                                   "commit-800",  "commit-1000", "commit-1200", "commit-1400",
                                                   "commit-1600", "commit-1800"};

    const domain::ProjectState state = stateOfTracks(4, 0.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        interface::HistoryStates states;
        std::map<std::string, std::size_t> positionOf;
        std::size_t newest = 0;
        for (const std::size_t position : c.positions) {
            const std::string id = "commit-" + std::to_string(position);
            positionOf[id] = position;
            newest = std::max(newest, position);
            states.hold(id, position, state);
            ASSERT_LE(states.heldCount(), interface::HistoryStates::kMostHeld);
            const std::vector<std::string> held = idsOf(states.heldIds());
            ASSERT_EQ(held.front(), "commit-0");
            std::size_t most = 0;
            for (std::size_t i = 1; i < held.size(); ++i) {
                ASSERT_LT(positionOf[held[i - 1]], positionOf[held[i]]);
                most = std::max(most, positionOf[held[i]] - positionOf[held[i - 1]]);
            }
            ASSERT_NE(states.held(held.back()), nullptr);
            if (held.size() < 2) continue;
            // No hole wider than twice the mean gap, and none past the last held.
            const std::size_t span = positionOf[held.back()];
            ASSERT_LE(most * (held.size() - 1), 2 * span) << "at " << position;
            ASSERT_LE(newest - span, 2 * most) << "at " << position;
        }
        EXPECT_GE(states.heldCount(), interface::HistoryStates::kMostHeld / 4);
        if (&c == &cases[0]) {
            EXPECT_EQ(idsOf(states.heldIds()), straightHeld);
        }
        states.clear();
        EXPECT_EQ(states.heldCount(), 0u);
        EXPECT_EQ(states.heldBytes(), 0u);
        EXPECT_EQ(states.held("commit-0"), nullptr);
    }
}

// The held states' bytes count what each holds apart from the next one: lists (and a
// source's notes) shared cost nothing, and past their share of the budget they thin, the
// earliest kept.
// A cached state's estimate is kept by list version: a state whose devices and lanes grew
// counts them, and one whose lists were counted before counts the same again.
TEST(HistoryWalk, CachedStatesCountTheDevicesAndLanesTheyHold) {
    domain::ProjectState small = stateOfTracks(4, 0.0);
    small.seal();
    domain::ProjectState large = small;
    domain::ProcessorInstance device;
    device.id = domain::EntityId("device");
    device.trackId = std::as_const(large.tracks)[0].id;
    device.state = std::string(100000, 'x');
    large.processors.push_back(device);
    domain::AutomationLane lane;
    lane.id = domain::EntityId("lane");
    lane.trackId = device.trackId;
    lane.points.resize(1000);
    large.automation.push_back(lane);
    large.seal();

    interface::HistoryStates states;
    states.put("a", small);
    const std::uint64_t first = states.bytes();
    states.put("b", large);
    const std::uint64_t second = states.bytes() - first;
    states.put("c", small);
    EXPECT_EQ(states.bytes() - first - second, first);
    EXPECT_GE(second, first + 100000 + 1000 * sizeof(domain::AutomationPoint));
    states.put("d", large);
    EXPECT_EQ(states.bytes() - 2 * first - second, second);
}

// The estimate carried from one state to the next a step away, in either direction or
// after a jump, is the one a count from scratch gives: a drift would let the cache grow past
// its budget or drop states an undo then decodes again.
TEST(HistoryWalk, CachedEstimatesCarriedAcrossStepsMatchAFullCount) {
    domain::ProjectState root = stateOfTracks(4, 0.0);
    for (int r = 0; r < 300; ++r) {
        domain::AudioRegion region;
        region.id = domain::EntityId("region-" + std::to_string(r));
        region.trackId = std::as_const(root.tracks)[0].id;
        root.regions.push_back(region);
    }
    root.seal();
    // Each state one step from the one before: a region at a new place grows its lists.
    std::vector<domain::ProjectState> line{root};
    for (std::size_t step = 1; step < 5; ++step) {
        domain::ProjectState next = line.back();
        next.regions[step * 37].pitchEdits.resize(step * 10);
        next.regions[step * 11].warpMarkers.resize(step * 3);
        next.seal();
        line.push_back(std::move(next));
    }
    struct Case {
        const char* name;
        std::vector<std::size_t> order;
    };
    const Case cases[] = {
        {"forward", {0, 1, 2, 3, 4}},
        {"back", {4, 3, 2, 1, 0}},
        {"back and forth", {2, 1, 2, 3, 2, 1}},
        {"jumps", {0, 3, 1, 4, 0, 2}},
    };
    for (const Case& c : cases) {
        interface::HistoryStates states;
        std::int64_t overhead = -1;
        for (std::size_t k = 0; k < c.order.size(); ++k) {
            const domain::ProjectState& state = line[c.order[k]];
            const std::uint64_t before = states.bytes();
            states.put("s" + std::to_string(k), state); // ids of one length: the same overhead
            const auto added = static_cast<std::int64_t>(states.bytes() - before);
            const auto counted = static_cast<std::int64_t>(interface::HistoryStates::estimateBytes(state));
            if (overhead < 0) overhead = added - counted;
            EXPECT_EQ(added - counted, overhead) << c.name << ", put " << k;
        }
    }
}

TEST(HistoryWalk, HeldStatesCountOnlyWhatTheyDoNotShare) {
    domain::ProjectState first = stateOfTracks(200, 0.0);
    domain::MidiSource source;
    source.id = domain::EntityId("source");
    for (int n = 0; n < 500; ++n) {
        domain::MidiNote note;
        note.id = domain::EntityId("note-" + std::to_string(n));
        source.notes.edit().notes.push_back(note);
    }
    first.midiSources.push_back(source);
    first.seal();
    const std::uint64_t oneTrackList = 200 * sizeof(domain::Track);
    const std::uint64_t oneNoteList = 500 * sizeof(domain::MidiNote);

    interface::HistoryStates states;
    states.hold("a", 0, first);
    domain::ProjectState same = first;
    states.hold("b", 50, same);
    EXPECT_EQ(states.heldBytes(), 0u);

    // A source list of its own whose source still shares its notes.
    domain::ProjectState renamed = same;
    renamed.midiSources[0].lengthTicks = 960;
    renamed.seal();
    states.hold("c", 100, renamed);
    EXPECT_GT(states.heldBytes(), 0u);
    EXPECT_LT(states.heldBytes(), oneNoteList);

    // A note list of its own, and a track list of its own that shares all but one track:
    // that track counts, the other 199 do not.
    domain::ProjectState edited = renamed;
    edited.midiSources[0].notes.edit().notes.front().velocity = 1;
    edited.tracks[0].gainDB = -3.0;
    edited.seal();
    states.hold("d", 150, edited);
    EXPECT_GE(states.heldBytes(), oneNoteList + sizeof(domain::Track));
    EXPECT_LT(states.heldBytes(), oneNoteList + oneTrackList / 2);
    EXPECT_EQ(states.heldCount(), 4u);

    // Every state with track lists of its own: a small budget keeps only a few, the first
    // among them.
    const std::uint64_t budget = 3 * (oneTrackList + 32 * 200) * interface::HistoryStates::kHeldShare;
    interface::HistoryStates small(budget);
    for (int n = 0; n < 12; ++n) {
        small.hold("commit-" + std::to_string(n), std::size_t(n) * 50, stateOfTracks(200, -double(n)));
        ASSERT_LE(small.heldBytes(), budget / interface::HistoryStates::kHeldShare) << n;
        ASSERT_EQ(idsOf(small.heldIds()).front(), "commit-0");
    }
    EXPECT_GE(small.heldCount(), 2u);
    EXPECT_LE(small.heldCount(), 4u);
}

// Far from the head and from every recently used state, a checkout starts from a state
// held along the history, which stays held (a copy is walked, sharing its lists), also
// after the held states thinned and on a branch made later. Each reached state is a full
// decode of its commit, which a re-read over the wrong held state or the wrong lines
// would not give.
TEST(HistoryWalk, FarCheckoutFromAHeldStateMatchesAFullDecode) {
    const Handle handle = sixteenTracks();
    quorl_project& project = *handle;
    const std::vector<std::string> main = commitGains(project, 900, 0, 8);
    ASSERT_EQ(checkoutTo(project, main[140]), QUORL_STATUS_OK);
    const std::vector<std::string> branch = commitGains(project, 130, 8, 8);
    ASSERT_EQ(checkoutTo(project, main.back()), QUORL_STATUS_OK);

    const std::string root = project.ledger->commits[0].id;
    const std::vector<std::string> held = idsOf(project.historyStates.heldIds());
    ASSERT_LE(held.size(), interface::HistoryStates::kMostHeld);
    ASSERT_EQ(held.front(), root);
    // Thinned: fewer held than the keyframes the main line crossed.
    ASSERT_LT(held.size(), 900u / 50);
    // Some keyframe on the branch, on its own line, is held.
    const auto onBranch = [&](const std::string& id) {
        return std::find(branch.begin(), branch.end(), id) != branch.end();
    };
    const auto heldOnBranch = std::find_if(held.begin(), held.end(), onBranch);
    ASSERT_NE(heldOnBranch, held.end());
    const auto heldOnMain = std::find_if(held.begin() + 1, held.end(), [&](const std::string& id) {
        return !onBranch(id) && depthOf(project, id) > 300;
    });
    ASSERT_NE(heldOnMain, held.end());
    const std::size_t mainKeyframe = depthOf(project, *heldOnMain) - 2; // main[i] is at depth i + 2
    const std::size_t branchKeyframe = depthOf(project, *heldOnBranch) - 143; // branch[0] at depth 143

    struct Case {
        const char* what;
        std::string target;
        bool heldItself;
    };
    const std::vector<Case> cases = {
        {"the root's child, from the tip", project.ledger->commits[1].id, false},
        {"a held keyframe on the main line", *heldOnMain, true},
        {"past a held keyframe on the main line", main[mainKeyframe + 9], false},
        {"before a held keyframe on the main line", main[mainKeyframe - 7], false},
        {"on the branch, past its held keyframe", branch[branchKeyframe + 6], false},
        {"the root itself", root, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every recently used state gone, and the head far off.
        ASSERT_EQ(checkoutTo(project, main.back()), QUORL_STATUS_OK);
        forgetRecent(project);
        ASSERT_GT(project.ledger->stepsBetween(project.ledger->head, c.target, SIZE_MAX).value_or(0), 256u);
        ASSERT_EQ(checkoutTo(project, c.target), QUORL_STATUS_OK);
        EXPECT_EQ(project.ledger->head, c.target);
        EXPECT_EQ(project.ledger->headBody, *project.ledger->bodyAt(c.target));
        EXPECT_EQ(currentText(project), decodedHeadText(project));
        EXPECT_EQ(idsOf(project.historyStates.heldIds()), held);
        if (c.heldItself) {
            // The held state's own lists became current: no decode and no walk made them.
            const domain::ProjectState current = project.service.snapshot(project.principal).snapshot.state;
            EXPECT_TRUE(current.tracks.sharesElementsWith(project.historyStates.held(c.target)->tracks));
        }
    }
}

// The walk's own steps, checked against rebuilds on a ledger alone: branches, keyframes
// and a far jump, and a copy (which remembers nothing) walking the same way.
TEST(HistoryWalk, LedgerMoveHeadMatchesRebuildAcrossBranchesAndKeyframes) {
    std::mt19937_64 random(adapters::testing::testSeed("LedgerMoveHead"));
    std::vector<std::string> body;
    for (int i = 0; i < 40; ++i) body.push_back("line\t" + std::to_string(i));
    ProjectLedger ledger(body, "root", "test", 0);
    for (int n = 0; n < 400; ++n) {
        if (random() % 4 == 0) {
            const auto& commit = ledger.commits[random() % ledger.commits.size()];
            const std::string id = commit.id;
            ASSERT_TRUE(ledger.moveHead(id));
        }
        std::vector<std::string> next = ledger.headBody.toVector();
        const std::size_t at = random() % (next.size() + 1);
        switch (random() % 3) {
        case 0: next.insert(next.begin() + std::ptrdiff_t(at), "added\t" + std::to_string(n)); break;
        case 1:
            if (at < next.size()) next.erase(next.begin() + std::ptrdiff_t(at));
            break;
        default:
            if (at < next.size()) next[at] = "changed\t" + std::to_string(n);
            break;
        }
        ledger.commit(std::move(next), "edit", "test", n);
    }
    ProjectLedger copy = ledger;
    for (int n = 0; n < 300; ++n) {
        const std::string id = ledger.commits[random() % ledger.commits.size()].id;
        ASSERT_TRUE(ledger.moveHead(id));
        ASSERT_TRUE(copy.moveHead(id));
        const std::optional<std::vector<std::string>> rebuilt = ledger.bodyAt(id);
        ASSERT_TRUE(rebuilt);
        std::string error;
        const std::optional<ProjectLedger> fresh = ProjectLedger::decode(ledger.encode(), error);
        ASSERT_TRUE(fresh) << error;
        ASSERT_EQ(ledger.headBody, *fresh->bodyAt(id)) << "step " << n;
        ASSERT_EQ(copy.headBody, ledger.headBody) << "step " << n;
    }
    EXPECT_FALSE(ledger.moveHead("000000000000"));
}

// Steps between two commits along the tree: up to their common ancestor and down again.
std::size_t pathLength(const ProjectLedger& ledger, std::string a, std::string b) {
    std::size_t steps = 0;
    while (a != b) {
        const adapters::LedgerCommit* x = ledger.find(a);
        const adapters::LedgerCommit* y = ledger.find(b);
        if (x->depth >= y->depth) a = x->parent;
        else b = y->parent;
        ++steps;
    }
    return steps;
}

// Histories of lines replaced one for one (fader moves and the like) on a body of many
// chunks, with branches, and with one step that inserts a line: every move lands on the
// body a rebuild gives, a far move reports exactly the lines that differ place by place,
// and a copy (which remembers nothing) and a ledger read from its text walk alike. Edits
// spread over the whole body leave keyframes sharing few chunks, so a far move compares
// only what the commits between the two changed.
TEST(HistoryWalk, FarMovesOverOneForOneStepsGiveTheRebuiltBodyAndEveryChangedLine) {
    struct Case {
        const char* name;
        bool branches;
        int insertAt; // the step that inserts a line, or -1
        bool spread;  // every step's line anywhere in the body
    };
    for (const Case& c : {Case{"straight", false, -1, false}, Case{"branching", true, -1, false},
                          Case{"one insertion", true, 170, false}, Case{"spread, straight", false, -1, true},
                          Case{"spread, branching", true, -1, true}}) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(adapters::testing::testSeed(c.name));
        std::vector<std::string> body;
        for (int i = 0; i < 3000; ++i) body.push_back("line\t" + std::to_string(i));
        ProjectLedger ledger(body, "root", "test", 0);
        for (int n = 0; n < 420; ++n) {
            if (c.branches && random() % 40 == 0) {
                ASSERT_TRUE(ledger.moveHead(ledger.commits[random() % ledger.commits.size()].id));
            }
            std::vector<std::string> next = ledger.headBody.toVector();
            if (n == c.insertAt) {
                next.insert(next.begin() + 5, "inserted");
            } else {
                // Mostly near the start, as a session works on a few tracks, so keyframes
                // share the other chunks; now and then a second line anywhere.
                next[random() % (c.spread ? next.size() : 640)] = "changed\t" + std::to_string(n);
                if (n % 45 == 0) next[random() % next.size()] = "also\t" + std::to_string(n);
            }
            ASSERT_TRUE(ledger.commit(std::move(next), "edit", "test", n));
        }
        ProjectLedger copy = ledger;
        std::string error;
        std::optional<ProjectLedger> read = ProjectLedger::decode(ledger.encode(), error);
        ASSERT_TRUE(read) << error;
        std::size_t farMoves = 0;
        for (int n = 0; n < 160; ++n) {
            const std::string id = ledger.commits[random() % ledger.commits.size()].id;
            const std::vector<std::string> before = ledger.headBody.toVector();
            const bool far = pathLength(ledger, ledger.head, id) > 100;
            std::optional<std::vector<LineChange>> changes;
            ASSERT_TRUE(moveHeadCopying(ledger, id, changes, before.size()));
            const std::optional<std::vector<std::string>> rebuilt = ledger.bodyAt(id);
            ASSERT_TRUE(rebuilt);
            ASSERT_EQ(ledger.headBody, *rebuilt) << "move " << n;
            ASSERT_TRUE(copy.moveHead(id));
            ASSERT_EQ(copy.headBody, *rebuilt) << "move " << n;
            ASSERT_TRUE(read->moveHead(id));
            ASSERT_EQ(read->headBody, *rebuilt) << "move " << n;
            if (!far || before.size() != rebuilt->size()) continue;
            ++farMoves;
            ASSERT_TRUE(changes) << "move " << n;
            std::vector<LineChange> expected;
            for (std::size_t i = 0; i < before.size(); ++i)
                if (before[i] != (*rebuilt)[i]) expected.push_back({{before[i]}, {(*rebuilt)[i]}});
            ASSERT_EQ(changes->size(), expected.size()) << "move " << n;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ((*changes)[i].before, expected[i].before) << "move " << n;
                EXPECT_EQ((*changes)[i].after, expected[i].after) << "move " << n;
            }
        }
        EXPECT_GT(farMoves, 10u);
    }
}

// A ledger that never walked (a copy, or one read from its text) steps back over deltas
// and keyframes alike from what the commits hold, and every step lands on the body a
// rebuild gives.
TEST(HistoryWalk, StepsBackNeverWalkedMatchRebuildsAcrossKeyframes) {
    std::vector<std::string> body;
    for (int i = 0; i < 30; ++i) body.push_back("line\t" + std::to_string(i));
    ProjectLedger ledger(body, "root", "test", 0);
    for (int n = 0; n < 130; ++n) {
        std::vector<std::string> next = ledger.headBody.toVector();
        if (n % 3 == 0) next.insert(next.begin() + n % 7, "added\t" + std::to_string(n));
        else if (n % 3 == 1) next.erase(next.begin() + n % 5);
        else next[static_cast<std::size_t>(n % 11)] = "changed\t" + std::to_string(n);
        ASSERT_TRUE(ledger.commit(std::move(next), "edit", "test", n));
    }
    ProjectLedger copy = ledger;
    std::size_t keyframesCrossed = 0;
    for (std::optional<std::string> parent = copy.parentOfHead(); parent; parent = copy.parentOfHead()) {
        keyframesCrossed += copy.find(copy.head)->keyframe ? 1 : 0;
        std::optional<std::vector<LineChange>> changes;
        ASSERT_TRUE(moveHeadCopying(copy, *parent, changes, 64));
        // Walked, not rebuilt: the runs it replaced are known.
        ASSERT_TRUE(changes) << copy.head;
        ASSERT_EQ(copy.headBody, *ledger.bodyAt(*parent)) << copy.head;
    }
    EXPECT_EQ(keyframesCrossed, 2u);
}

// The lines a walk reports are views: at lines the walk took out of the head body, which
// the report holds, or at lines the commits store. Later commits and walks rewrite the
// head body but leave both alone, and moving the report keeps what it holds in place, so
// every view still reads what it read. Lines short enough to sit inside their string and
// long ones alike, over each kind of move: rebuilt in place, stepped over deltas, over a
// keyframe forward and back.
TEST(HistoryWalk, ReportedLinesOutliveLaterCommitsAndWalks) {
    std::vector<std::string> body;
    for (int i = 0; i < 200; ++i)
        body.push_back((i % 2 ? "s\t" : "a line too long to sit inside its string\t") + std::to_string(i));
    ProjectLedger ledger(body, "root", "test", 0);
    std::vector<std::string> ids{ledger.head};
    for (int n = 1; n <= 160; ++n) {
        std::vector<std::string> next = ledger.headBody.toVector();
        next[static_cast<std::size_t>(n * 37) % next.size()] =
            (n % 2 ? "c\t" : "a changed line too long to sit inside its string\t") + std::to_string(n);
        ASSERT_TRUE(ledger.commit(std::move(next), "edit", "test", n));
        ids.push_back(ledger.head);
    }
    struct Taken {
        std::optional<ProjectLedger::LineChanges> changes;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    std::vector<Taken> taken;
    const auto take = [&](ProjectLedger& from, std::size_t to) {
        Taken move;
        ASSERT_TRUE(from.moveHead(ids[to], move.changes, body.size()));
        ASSERT_TRUE(move.changes) << "to " << to;
        ASSERT_FALSE(move.changes->runs.empty()) << "to " << to;
        move.before.assign(move.changes->before.begin(), move.changes->before.end());
        move.after.assign(move.changes->after.begin(), move.changes->after.end());
        taken.push_back(std::move(move));
    };
    // A copy remembers no step, so its steps back are traced for the walk alone.
    ProjectLedger copy = ledger;
    take(copy, 145);
    for (const std::size_t to : {0u, 120u, 160u, 140u, 155u}) take(ledger, to);
    for (ProjectLedger* walked : {&ledger, &copy}) {
        std::vector<std::string> next = walked->headBody.toVector();
        next[3] = "committed after the walks";
        ASSERT_TRUE(walked->commit(std::move(next), "edit", "test", 161));
        ASSERT_TRUE(walked->moveHead(ids[0]));
        ASSERT_TRUE(walked->moveHead(ids[150]));
    }
    for (std::size_t m = 0; m < taken.size(); ++m) {
        const ProjectLedger::LineChanges& changes = *taken[m].changes;
        ASSERT_EQ(changes.before.size(), taken[m].before.size()) << "move " << m;
        ASSERT_EQ(changes.after.size(), taken[m].after.size()) << "move " << m;
        for (std::size_t i = 0; i < changes.before.size(); ++i) EXPECT_EQ(changes.before[i], taken[m].before[i]);
        for (std::size_t i = 0; i < changes.after.size(); ++i) EXPECT_EQ(changes.after[i], taken[m].after[i]);
    }
}

// The values a walk must come back to at a commit: the four tracks the history edits and
// the notes of every source.
struct StepValues {
    std::vector<double> gains;
    std::size_t notes = 0;
    friend bool operator==(const StepValues&, const StepValues&) = default;
};

StepValues valuesOf(quorl_project& project) {
    StepValues values;
    project.service.read(project.principal, [&](const domain::ProjectState& state, std::uint64_t) {
        for (std::size_t t = 0; t < 4; ++t) values.gains.push_back(state.tracks[t].gainDB);
        for (const domain::MidiSource& source : state.midiSources) values.notes += source.notes.notes().size();
    });
    return values;
}

// Step n: a gain on one of the first four tracks, or from `notesFrom` on, every third step
// a note added to the first source (every ninth, the one added three steps before removed),
// which moves the lines after it.
bool commitStep(quorl_project& project, int n, int notesFrom, quorl_result& result) {
    domain::Command command;
    project.service.read(project.principal, [&](const domain::ProjectState& state, std::uint64_t) {
        const domain::EntityId& source = state.midiSources.front().id;
        if (n >= notesFrom && n % 9 == 0) {
            command = domain::RemoveMidiNote{source, domain::EntityId("added-" + std::to_string(n - 3))};
        } else if (n >= notesFrom && n % 3 == 0) {
            domain::MidiNote note;
            note.id = domain::EntityId("added-" + std::to_string(n));
            note.start = 7 * static_cast<std::uint64_t>(n);
            note.length = 120;
            command = domain::AddMidiNote{source, note};
        } else {
            command = domain::SetTrackGain{state.tracks[static_cast<std::size_t>(n) % 4].id, -0.01 * n};
        }
    });
    return interface::commit(project,
                             interface::transaction(project, project.service.revision(), "step-" + std::to_string(n),
                                                    std::move(command)),
                             &result) == QUORL_STATUS_OK;
}

// A project opened from its save, before anything of its history was walked or hashed in
// this process: every undo and redo of a walk over the whole history, checkouts from one
// far end to the other and commits made at once all give the values committed at that
// step, and every commit keeps the id a plain hash of its fields and lines gives; the open
// returns with the head keyframe's hash tables filled. The first two keyframe intervals
// change lines one for one, the third adds and removes notes.
TEST(HistoryWalk, AProjectJustOpenedWalksCheckoutsAndCommitsAsItsHistoryRecorded) {
    constexpr int kSteps = 160;
    constexpr int kNotesFrom = 101;
    const domain::ProjectState state = bench::scaledProject({"16 tracks", 16, 1});
    quorl::testing::TempFolder folder;
    const std::string path = (folder.path() / "Song.quorl").string();
    std::map<std::string, StepValues> committed;
    std::vector<std::string> ids;
    {
        quorl_project project(application::ProjectSnapshot{0, state});
        project.ledger.emplace(project.currentBody(), "Loaded", "system", 0);
        ids.push_back(project.ledger->head);
        committed[project.ledger->head] = valuesOf(project);
        quorl_result result{};
        for (int n = 1; n <= kSteps; ++n) {
            ASSERT_TRUE(commitStep(project, n, kNotesFrom, result)) << "step " << n << ": " << result.message;
            ids.push_back(project.ledger->head);
            committed[project.ledger->head] = valuesOf(project);
        }
        ASSERT_EQ(quorl_project_save(&project, path.c_str(), &result), QUORL_STATUS_OK) << result.message;
    }
    const auto open = [&]() {
        quorl_create_options options{8, 1};
        quorl_project* out = nullptr;
        quorl_result result{};
        EXPECT_EQ(quorl_project_load(&options, path.c_str(), &out, &result), QUORL_STATUS_OK) << result.message;
        return Handle(out);
    };
    quorl_result result{};

    Handle walked = open();
    ASSERT_TRUE(walked);
    ASSERT_EQ(walked->ledger->commits.size(), ids.size());
    for (const adapters::LedgerCommit& commit : walked->ledger->commits)
        ASSERT_EQ(commit.id, quorl::adapters::testing::plainId(commit));
    for (int n = kSteps - 1; n >= 0; --n) {
        ASSERT_EQ(quorl_project_undo(walked.get(), &result), QUORL_STATUS_OK) << "undo to " << n << ": " << result.message;
        ASSERT_EQ(walked->ledger->head, ids[static_cast<std::size_t>(n)]);
        ASSERT_EQ(valuesOf(*walked), committed[ids[static_cast<std::size_t>(n)]]) << "undo to " << n;
    }
    for (int n = 1; n <= kSteps; ++n) {
        ASSERT_EQ(quorl_project_redo(walked.get(), &result), QUORL_STATUS_OK) << "redo to " << n << ": " << result.message;
        ASSERT_EQ(walked->ledger->head, ids[static_cast<std::size_t>(n)]);
        ASSERT_EQ(valuesOf(*walked), committed[ids[static_cast<std::size_t>(n)]]) << "redo to " << n;
    }

    Handle checkedOut = open();
    ASSERT_TRUE(checkedOut);
    for (std::size_t i = 0; i < 40; ++i) {
        const std::size_t at = (i % 2 == 0 ? i / 2 : 39 - i / 2) * (ids.size() - 1) / 39;
        ASSERT_EQ(quorl_project_history_checkout(checkedOut.get(), ids[at].c_str(), &result), QUORL_STATUS_OK)
            << result.message;
        ASSERT_EQ(valuesOf(*checkedOut), committed[ids[at]]) << "checkout of step " << at;
    }

    Handle committing = open();
    ASSERT_TRUE(committing);
    // The open ends with the tables of the head's keyframe filled, whose lines the next
    // keyframes share: none of them hashes the whole body plainly.
    {
        const adapters::LedgerCommit* keyframe = committing->ledger->find(committing->ledger->head);
        while (keyframe != nullptr && !keyframe->keyframe) keyframe = committing->ledger->find(keyframe->parent);
        ASSERT_NE(keyframe, nullptr);
        EXPECT_TRUE(keyframe->lines.tabled());
    }
    for (int n = kSteps + 1; n <= kSteps + 110; ++n) {
        const StepValues before = valuesOf(*committing);
        ASSERT_TRUE(commitStep(*committing, n, kNotesFrom, result)) << "step " << n << ": " << result.message;
        const adapters::LedgerCommit& made = committing->ledger->commits.back();
        ASSERT_EQ(made.id, quorl::adapters::testing::plainId(made)) << "step " << n;
        ASSERT_NE(valuesOf(*committing), before) << "step " << n;
        ASSERT_EQ(quorl_project_undo(committing.get(), &result), QUORL_STATUS_OK) << result.message;
        ASSERT_EQ(valuesOf(*committing), before) << "undo of step " << n;
        ASSERT_EQ(quorl_project_redo(committing.get(), &result), QUORL_STATUS_OK) << result.message;
    }
}

} // namespace
