/*
 * Drives a session's engine from a hand-pumped audio device, so a test decides how many blocks are
 * rendered and when the transport is read. makeScripted has to run first: it builds the device,
 * passes it to the engine through the session's makeEngine service, starts the engine and hooks
 * the clock's transport source. After that, play and playWithInput pump blocks, advance the
 * virtual timers and tick the clock, and each reading the clock takes is also kept in lastReading.
 * The edit helpers commit through the session with the origin "ui".
 */
#pragma once

#include "core/interface/ProjectHandle.h"
#include "tests/support/ScriptedAudioDevice.h"

#include "tests/studio/model/session/SessionFixture.h"

#include <cmath>
#include <optional>
#include <vector>

// A session whose engine renders on a scripted audio device: the test pumps blocks, so time
// moves only when it says so.
class ScriptedSession : public SessionFixture {
protected:
    using Engine = quorl::studio::Engine;
    using FrameRange = quorl::studio::FrameRange;

    // With `input` the device has a mono 48 kHz default input, "Scripted input".
    void makeScripted(bool input = false) {
        auto scripted = std::make_unique<quorl::platform::ScriptedAudioDevice>();
        device = scripted.get();
        if (input) {
            device->setDefaultInput(quorl::platform::AudioDeviceIdentity{"scripted", "Scripted input"});
            device->setInputFormat({48000.0, 1});
        }
        // The shared holder keeps the lambda copyable, which a directly captured unique_ptr would
        // not. The first call moves the device out, so the factory can build one engine only.
        auto owned = std::make_shared<std::unique_ptr<quorl::platform::ScriptedAudioDevice>>(std::move(scripted));
        quorl::studio::SessionServices services{timers, timers, background, prompter, *preferences, runtime};
        services.makeEngine = [owned, input](quorl::studio::MainThreadScheduler& scheduler) -> quorl::studio::EngineResult<Engine> {
            // Fetched before the move below, which leaves the holder empty.
            auto* device = owned->get();
            Engine::Loaded loaded;
            loaded.handle.reset(new quorl_project(std::move(*owned)));
            if (input) loaded.handle->inputDevice = &device->input();
            auto opened = Engine::adopt(std::move(loaded), scheduler);
            if (!opened) return opened.error();
            return std::move(opened.value().engine);
        };
        // Audio is not started by the session here; the engine is started explicitly below, once
        // the session exists.
        session = std::make_unique<Session>(false, std::move(services));
        quorl::studio::LibraryPreview::follow(*session);
        quorl_result result{};
        ASSERT_EQ(quorl_project_engine_start(handle(), &result), QUORL_STATUS_OK) << result.message;
        // Keeps a copy of what the clock was given, so that play can return the same reading the
        // clock worked from.
        session->transportClock().sources.transport = [this] {
            lastReading = session->engine().readTransport();
            return lastReading;
        };
    }

    // Renders `blocks` blocks of 512 frames and lets the transport clock read them.
    std::optional<quorl::studio::TransportReading> play(int blocks = 1) {
        // The frames rendered depend on the block count alone: 188 blocks are 96256 frames, just
        // over one 96000-frame bar of a new project.
        for (int i = 0; i < blocks; ++i) EXPECT_TRUE(device->pump(512));
        timers.advance(std::chrono::milliseconds(40));
        session->transportClock().tick();
        return lastReading;
    }

    bool setTempo(double bpm) {
        return session->commit("Tempo", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_set_tempo(handle(), revision, bpm, key, result);
            });
        });
    }
    bool setMeter(int numerator, int denominator) {
        return session->commit("Time Signature", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_set_meter(handle(), revision, std::uint16_t(numerator),
                                               std::uint16_t(denominator), key, result);
            });
        });
    }
    bool addTrackOfKind(const std::string& id, std::uint32_t kind, const std::string& name) {
        return session->commit("Add Track", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_track_of_kind(handle(), revision, id.c_str(), name.c_str(), kind, key, result);
            });
        });
    }
    // The clip's source id is derived from its own, "source-m1" for clip "m1", so clips with
    // different ids get different sources.
    bool addMidiClip(const std::string& track, const std::string& id, std::uint64_t start, std::uint64_t length) {
        return session->commit("Add Clip", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_create_midi_clip(handle(), revision, track.c_str(), id.c_str(),
                                                      ("source-" + id).c_str(), start, length, key, result);
            });
        });
    }

    // Renders `blocks` blocks of 512 frames with a half-scale tone on the input as well.
    void playWithInput(int blocks) {
        std::vector<float> tone(512);
        for (int b = 0; b < blocks; ++b) {
            // The phase runs on across blocks, block 1 starting at sample 512, so the tone has no
            // jump at block edges. A new call starts again at sample 0.
            for (int i = 0; i < 512; ++i) tone[std::size_t(i)] = 0.5f * float(std::sin(0.05 * double(b * 512 + i)));
            device->pumpInput(tone.data(), nullptr, 512);
            EXPECT_TRUE(device->pump(512));
        }
        timers.advance(std::chrono::milliseconds(40));
        session->transportClock().tick();
    }

    // Not owned: the engine's project holds the device, so this is valid only while that project
    // lives, and null before makeScripted.
    quorl::platform::ScriptedAudioDevice* device = nullptr;
    std::optional<quorl::studio::TransportReading> lastReading;
};
