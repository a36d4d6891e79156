// The fast history walk (the ledger's step-by-step head body and the cache of visited
// states) against the slow path: the ledger text decoded from scratch, the commit's body
// rebuilt from its keyframe and its project text decoded again.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ProjectLedger.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"
#include "tests/core/adapters/ProjectTextTestSupport.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using namespace quorl;
using adapters::ProjectLedger;

using quorl::testing::DestroyProject;
using Handle = std::unique_ptr<quorl_project, DestroyProject>;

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
        std::vector<std::string> next = ledger.headBody;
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

} // namespace
