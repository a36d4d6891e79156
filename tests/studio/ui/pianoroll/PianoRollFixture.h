#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QMouseEvent>
#include <QTimer>
#include <QKeyEvent>
#include <QMenu>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/session/Session.h"
#include "studio/ui/pianoroll/PianoRollCanvas.h"
#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;
using G = PianoRollCanvas::Gestures;

// The notes every case starts from, with the view fixed at 0.1 points per tick, top pitch 84 and
// 14-point rows, a sixteenth grid (240 ticks, 24 points). A x 154–201 row 72; B x 250–297 row
// 67; C x 346–393 row 64; D x 68–91 row 70.
inline constexpr double kRow72 = 199, kRow67 = 269, kRow70 = 227;

inline double xOf(std::int64_t tick) { return 58 + tick * 0.1; }

// A menu's item titles in order, "-" for a separator.
inline std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* a : menu.actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
}

// How far apart two colours are: the sum of the channel differences.
inline int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class PianoRollCanvasFixture : public SessionFixture {
protected:
    PianoRollCanvasFixture() {
        ThemeStore::shared().load(*preferences);
        make();
        track = session->tracks().addTrack(NewTrack::instrument).value_or("");
        clip = session->notes().createMidiClip(track, 0, 7680, false).value_or("");
        source = session->state().midiClip(clip)->sourceID;
        EXPECT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source,
                                                {{"A", 72, 100, 960, 480, std::nullopt},
                                                 {"B", 67, 100, 1920, 480, std::nullopt},
                                                 {"C", 64, 100, 2880, 480, std::nullopt},
                                                 {"D", 70, 100, 100, 240, std::nullopt}},
                                                {}, base);
        }));
        session->notes().openEditor(clip);
        session->setGrid(GridDivision::sixteenth);
        PianoRollViewport& v = session->pianoViewport();
        v.setPixelsPerTick(0.1);
        v.setOriginTick(0);
        v.setTopPitch(84);
        v.setNoteHeight(14);
        canvas = std::make_unique<PianoRollCanvas>(*session);
        canvas->laneHeight = 72;
        canvas->resize(1000, 400);
        canvas->show();
        QCoreApplication::processEvents();
        if (canvas->displayLink != nullptr) canvas->displayLink->stop(); // frames are driven by hand
    }

    void send(QEvent::Type type, QPointF p, Qt::KeyboardModifiers mods = {}) {
        const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        // A press comes 100 ms after the one before (a double click); its double-click event
        // carries the same time stamp, as Qt delivers it.
        if (press && type != QEvent::MouseButtonDblClick) clock += 100;
        QMouseEvent event(type, p, canvas->mapToGlobal(p), Qt::LeftButton, held, mods);
        event.setTimestamp(clock);
        QApplication::sendEvent(canvas.get(), &event);
    }
    void key(QEvent::Type type, Qt::Key k, Qt::KeyboardModifiers mods) {
        QKeyEvent event(type, k, mods);
        QApplication::sendEvent(canvas.get(), &event);
    }
    void select(std::set<std::string> ids) {
        Selection next = session->selection();
        next.noteIDs = std::move(ids);
        session->setSelection(next);
    }
    std::optional<MidiNote> find(const std::string& id) const {
        for (const MidiNote& n : session->notes().editorNotes())
            if (n.id == id) return n;
        return std::nullopt;
    }
    std::string newest() const { return session->history().back().label; }
    std::size_t steps() const { return session->history().size(); }
    // The engine's project moves on without the session: its next write is a revision conflict.
    void staleState() {
        session->refresh();
        quorl_result result{};
        const std::string key = "stale-" + std::to_string(++stale);
        ASSERT_EQ(quorl_project_set_tempo(handle(), session->state().revision, 120.0 + stale, key.c_str(), &result),
                  QUORL_STATUS_OK)
            << result.message;
    }
    int stale = 0;

    std::string track, clip, source;
    std::unique_ptr<PianoRollCanvas> canvas;
    std::uint64_t clock = 1000;
};
