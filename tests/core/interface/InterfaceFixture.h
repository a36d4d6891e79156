#pragma once

// A handle with a commit helper and readers of its history through the public calls.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/interface/CommitPath.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::testing {

// Numbers every argument check must refuse.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A call the argument checks must refuse with this message.
struct CallCheck {
    const char* name;
    std::function<quorl_status()> run;
    const char* message;
};

// A publish hook that fails as a graph build would after the commit.
inline void failPublication() {
    throw std::runtime_error("publication failed");
}

// Destroys a handle that a public call opened.
struct DestroyProject {
    void operator()(quorl_project* project) const { quorl_project_destroy(project); }
};

inline std::string textOf(quorl_string_view view) {
    return view.data == nullptr ? std::string() : std::string(view.data, view.length);
}

class InterfaceFixture : public ::testing::Test {
protected:
    // Commits through the commit path as an edit call would; fails the test on refusal.
    void edit(domain::Command command, std::string origin = "native-ui.c-api") {
        std::vector<domain::Command> commands;
        commands.push_back(std::move(command));
        const quorl_status status = interface::commit(
            project, interface::transaction(project, project.service.revision(), "key-" + std::to_string(++keys),
                                            std::move(commands), std::move(origin)),
            &result);
        ASSERT_EQ(status, QUORL_STATUS_OK) << result.message;
    }
    void addTrack(const std::string& id) { edit(domain::AddTrack{domain::EntityId(id), "Track " + id}); }
    void gain(double db, std::string origin = "native-ui.c-api") {
        edit(domain::SetTrackGain{domain::EntityId("track-1"), db}, std::move(origin));
    }
    double currentGain() const {
        auto access = project.service.snapshot(project.principal);
        return access.snapshot.state.tracks.at(0).gainDB;
    }

    std::uint64_t entries() { return quorl_project_history_count(&project); }
    quorl_history_entry entry(std::uint64_t index) {
        quorl_history_entry out{};
        EXPECT_EQ(quorl_project_history_at(&project, index, &out), QUORL_STATUS_OK);
        return out;
    }
    std::string head() { return textOf(quorl_project_history_head(&project)); }
    std::string newestLabel() { return textOf(entry(entries() - 1).label); }

    quorl_project project;
    quorl_result result{};
    int keys = 0;
};

} // namespace quorl::testing
