#pragma once

#include "tests/studio/model/session/SessionFixture.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A session on a new empty project with helpers for checking what a command left behind:
// the labels of the history, the newest step, the notice.
class CommandFixture : public SessionFixture {
protected:
    using NewTrack = quorl::studio::NewTrack;

    void SetUp() override { make(); }

    // The labels of every step after the project's first commit.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (std::size_t i = 1; i < session->history().size(); ++i) out.push_back(session->history()[i].label);
        return out;
    }
    std::size_t steps() const { return session->history().size(); }
    const quorl::studio::HistoryEntry& newest() const { return session->history().back(); }

    // A track added through the session; fails the test when refused.
    std::string track(NewTrack kind = NewTrack::audio, const std::string& name = "") {
        const auto id = session->tracks().addTrack(kind, name.empty() ? std::nullopt : std::optional(name));
        EXPECT_TRUE(id.has_value()) << noticeText();
        return id.value_or("");
    }

    // An edit made on the engine behind the session's back: the session's revision is stale.
    void editBehindTheSession() {
        ASSERT_TRUE(session->engine().setTempo(97, session->state().revision).ok());
    }

    bool addSampler(const std::string& trackID, const std::string& id) {
        return session->commit("Add Sampler", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_sampler(handle(), revision, trackID.c_str(), id.c_str(), "Sampler",
                                                 "v=1;zone=src:@keys|root:60", key, result);
            });
        });
    }
    // A plug-in device record ("clap:effect:…" is an effect, "clap:instrument:…" an instrument);
    // no plug-in of that name exists, so nothing runs it.
    bool addPlugin(const std::string& trackID, const std::string& id, const std::string& identity) {
        return session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(handle(), revision, trackID.c_str(), id.c_str(), identity.c_str(),
                                                    id.c_str(), key, result);
            });
        });
    }
    const quorl::studio::Processor* device(const std::string& id) const {
        for (const auto& processor : session->state().processors.notes())
            if (processor.id == id) return &processor;
        return nullptr;
    }

    // A mono 16-bit 48 kHz WAV of `frames` frames of a quiet tone, in the fixture's folder.
    std::filesystem::path wav(const std::string& name, std::uint32_t frames = 4800) {
        const std::filesystem::path file = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream out(file, std::ios::binary);
        const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        put32(36 + frames * 2);
        out.write("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(1);
        put32(48000);
        put32(96000);
        put16(2);
        put16(16);
        out.write("data", 4);
        put32(frames * 2);
        for (std::uint32_t i = 0; i < frames; ++i) put16(std::uint16_t(std::int16_t((i % 48) * 100 - 2400)));
        return file;
    }
};
