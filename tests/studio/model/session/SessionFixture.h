#pragma once

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/library/LibraryPreview.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"

// One session on a new empty project, its preferences in a temporary file, time virtual.
class SessionFixture : public ::testing::Test {
protected:
    using Session = quorl::studio::Session;
    using Tone = quorl::studio::Notice::Tone;

    // The clock of a new project: 4/4 at 120 BPM, 48 kHz.
    static constexpr std::int64_t bar = 96000;  // frames in one bar
    static constexpr std::int64_t perTick = 25; // frames per tick

    SessionFixture() {
        preferences = std::make_unique<quorl::studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        // As the studio does, every device has a generic editor to open. Without the studio's
        // panels the host keeps headless ones that never touch it, so a stand-in does.
        using quorl::studio::PluginHost;
        PluginHost::parameterEditor = [](const std::string&) -> QWidget* {
            static char standIn = 0;
            return PluginHost::windowFactory == nullptr ? reinterpret_cast<QWidget*>(&standIn) : nullptr;
        };
    }
    ~SessionFixture() override { quorl::studio::PluginHost::parameterEditor = nullptr; }

    void make(bool startAudio = false) {
        session = std::make_unique<Session>(
            startAudio, quorl::studio::SessionServices{timers, timers, background, prompter, *preferences, runtime});
        // As the studio joins them: the audition player follows the session.
        quorl::studio::LibraryPreview::follow(*session);
    }

    quorl_project* handle() const { return session->engine().handle(); }

    // The labels of the steps after the project's first entry.
    static std::vector<std::string> labels(const Session& session) {
        std::vector<std::string> out;
        for (std::size_t i = 1; i < session.history().size(); ++i) out.push_back(session.history()[i].label);
        return out;
    }

    // One undoable step through the session, as a command would make it.
    bool addTrack(const std::string& id, const std::string& label = "Add Track") {
        return session->commit(label, "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_track_of_kind(handle(), revision, id.c_str(), ("Track " + id).c_str(), 1,
                                                       key, result);
            });
        });
    }
    bool renameTrack(const std::string& id, const std::string& name, const std::string& label = "Rename Track") {
        return session->commit(label, "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_rename_track(handle(), revision, id.c_str(), name.c_str(), key, result);
            });
        });
    }
    std::string noticeText() const { return session->notice() ? session->notice()->text : std::string("<none>"); }

    QTemporaryDir folder;
    quorl::studio::FakeTimerService timers;
    quorl::studio::ManualExecutor background;
    quorl::studio::ScriptedPrompter prompter;
    std::unique_ptr<quorl::studio::Preferences> preferences;
    quorl::studio::EngineRuntime runtime;
    std::unique_ptr<Session> session;
};
