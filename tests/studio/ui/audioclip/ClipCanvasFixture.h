#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "studio/model/engine/Engine.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/audioclip/ClipEditorCanvas.h"
#include "tests/studio/model/session/editing/ClipAudioFixture.h"

using namespace quorl::studio;
using G = ClipEditorCanvas::Gestures;

// One 4-second click clip at sample 0 of a 120 BPM project (25 samples a tick), shown in a
// 1000 × 300 canvas at 0.005 points per sample from sample 0: source frame f sits at x = f / 200
// while the clip plays as recorded. The engine's onsets and spectra come from a small fake
// that counts its calls; the grid is off unless a case turns it on.
class ClipCanvasFixture : public ClipAudioFixture {
protected:
    void SetUp() override {
        ClipAudioFixture::SetUp();
        clipcanvas::OnsetCache::shared().clear(); // every case starts with nothing learned
        ThemeStore::shared().load(*preferences);
        ThemeStore::shared().select(ThemeID::ultramarine);
        clipID = place(clickTrack(120, 4));
        session->setGrid(GridDivision::off);
        session->notes().openEditor(clipID);
        canvas = makeCanvas(*session);
    }
    void TearDown() override {
        canvas.reset();
        ClipAudioFixture::TearDown();
    }

    std::unique_ptr<ClipEditorCanvas> makeCanvas(Session& on) {
        auto made = std::make_unique<ClipEditorCanvas>(on);
        made->analyses.onsets = [this](const std::string&, FrameRange) {
            ++onsetCalls;
            return fakeOnsets;
        };
        made->analyses.spectrogram = [this](const std::string&, FrameRange, std::int64_t columns,
                                            std::int64_t rows) -> std::optional<std::vector<float>> {
            ++spectrumCalls;
            if (!spectraAvailable) return std::nullopt;
            return std::vector<float>(std::size_t(columns * rows), -30.0f);
        };
        made->currentModifiers = [this] { return heldNow; };
        made->setClipID(clipID);
        made->resize(1000, 300);
        made->show();
        QCoreApplication::processEvents();
        if (made->displayLink != nullptr) made->displayLink->stop(); // frames are driven by hand
        made->fitted = true;
        made->pixelsPerSample = 0.005;
        made->originSample = 0;
        return made;
    }

    // Runs the background reads and delivers their answers.
    void settle() {
        background.runAll();
        QCoreApplication::processEvents();
    }

    void setMarkers(const std::vector<WarpMarker>& markers) {
        ASSERT_TRUE(session->commit("Set Markers", "ui", [&](std::uint64_t base) {
            return session->engine().setWarp(clipID, markers, base);
        })) << noticeText();
    }

    void send(QEvent::Type type, QPointF p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, p, canvas->mapToGlobal(p), button, held, mods);
        QApplication::sendEvent(canvas.get(), &event);
    }
    void press(QPointF p, Qt::KeyboardModifiers mods = {}) { send(QEvent::MouseButtonPress, p, mods); }
    void move(QPointF p, Qt::KeyboardModifiers mods = {}) { send(QEvent::MouseMove, p, mods); }
    void release(QPointF p) { send(QEvent::MouseButtonRelease, p); }
    void dragFrom(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}) {
        press(from, mods);
        move(to, mods);
        release(to);
    }
    void doubleClick(QPointF p) {
        press(p);
        release(p);
        send(QEvent::MouseButtonDblClick, p);
        release(p);
    }

    // A menu's item titles in order, "-" for a separator, "(x)" around a disabled one.
    static std::vector<std::string> titles(const QMenu& menu) {
        std::vector<std::string> out;
        for (QAction* a : menu.actions()) {
            const std::string t = a->text().toStdString();
            out.push_back(a->isSeparator() ? "-" : a->isEnabled() ? t : "(" + t + ")");
        }
        return out;
    }
    static void choose(QMenu& menu, const std::string& title) {
        for (QAction* a : menu.actions())
            if (a->text().toStdString() == title) return a->trigger();
        ADD_FAILURE() << "no item " << title;
    }

    const AudioClip& shown() const { return clip(clipID); }
    std::string newestLabel() const { return session->history().back().label; }

    std::string clipID;
    std::unique_ptr<ClipEditorCanvas> canvas;
    std::vector<std::int64_t> fakeOnsets;
    int onsetCalls = 0;
    int spectrumCalls = 0;
    bool spectraAvailable = true;
    Qt::KeyboardModifiers heldNow;
};
