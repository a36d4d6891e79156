#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "studio/ui/support/EditorViews.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/harmony/TonnetzCanvas.h"
#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;

// A real session on the null device with one instrument track and a two-bar clip at the song's
// start: C major (60, 64, 67) in bar 1 and A minor (57, 60, 64) in bar 2. The canvas is 600 × 400
// (spacing 110, origin (245, 210)); its frames are driven by hand on an injected clock.
class TonnetzCanvasFixture : public SessionFixture {
protected:
    static constexpr std::int64_t barTicks = 3840;

    TonnetzCanvasFixture() {
        ThemeStore::shared().load(*preferences);
        EditorViews::shared().setHarmonyStep(EditorViews::HarmonyStep::bar);
        EditorViews::shared().setHarmonyClick(EditorViews::HarmonyClick::write);
        make();
        track = session->tracks().addTrack(NewTrack::instrument).value_or("");
        clip = session->notes().createMidiClip(track, 0, 2 * barTicks, false).value_or("");
        source = session->state().midiClip(clip)->sourceID;
        write({{"c1", 60, 100, 0, 3840, std::nullopt},
               {"c2", 64, 100, 0, 3840, std::nullopt},
               {"c3", 67, 100, 0, 3840, std::nullopt},
               {"a1", 57, 100, 3840, 3840, std::nullopt},
               {"a2", 60, 100, 3840, 3840, std::nullopt},
               {"a3", 64, 100, 3840, 3840, std::nullopt}});
        session->notes().openEditor(clip);
        canvas = std::make_unique<TonnetzCanvas>(*session);
        canvas->now = [this] { return seconds; };
        canvas->resize(600, 400);
        canvas->show();
        QCoreApplication::processEvents();
        canvas->displayLink->stop(); // frames are driven by hand
    }
    ~TonnetzCanvasFixture() override {
        canvas.reset();
        session->keyboard().setSounding({});
    }

    void write(const std::vector<NoteWrite>& notes) {
        ASSERT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source, notes, {}, base);
        }));
    }
    // The transport as a test scripts it: playing at a tick, or stopped with the playhead there.
    void playAt(std::int64_t tick) {
        session->transportClock().setPlaying(true);
        session->transportClock().livePosition = session->state().clock.samplesForTicks(tick);
    }
    void stopAt(std::int64_t tick) {
        session->transportClock().setPlaying(false);
        session->transportClock().seek(session->state().clock.samplesForTicks(tick));
    }

    std::string track, clip, source;
    std::unique_ptr<TonnetzCanvas> canvas;
    double seconds = 100.0;
};
