/*
 * Builds a session with one track and a drum kit for a test, writes small sounds for it and shows
 * the kit's panel in a plain host window. SetUp keeps the ids of the track, the kit and the
 * imported sound, and show() needs them to make the panel. The lookups for the kit, its patch and
 * its pads read the session's state at the time of the call, so they give what is stored and not a
 * draft pending in the panel. Tests compare the history's length before and after an action to see
 * whether it made a step.
 */
#pragma once

#include <QAccessible>
#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/sampler/drumkit/DrumKitPanel.h"
#include "studio/ui/sampler/drumkit/PadCell.h"
#include "tests/studio/model/session/SessionFixture.h"

// A real session on the null audio device with one instrument track holding an empty drum
// kit, a short "kick.wav" imported into the pool, and the kit's panel shown off-screen.
class DrumKitFixture : public SessionFixture {
protected:
    using DrumKitPanel = quorl::studio::DrumKitPanel;
    using PadCell = quorl::studio::PadCell;
    using SamplerPatch = quorl::studio::SamplerPatch;

    void SetUp() override {
        quorl::studio::ThemeStore::shared().load(*preferences);
        make();
        const auto added = session->tracks().addTrack(quorl::studio::NewTrack::instrument, std::string("Drums"));
        ASSERT_TRUE(added) << noticeText();
        trackID = *added;
        const auto kit = session->devices().addDrumKit(trackID, false);
        ASSERT_TRUE(kit) << noticeText();
        kitID = *kit;
        const auto source = session->importSource(writeWav("kick.wav", 4800));
        ASSERT_TRUE(source) << noticeText();
        kickID = *source;
    }
    void TearDown() override {
        // The panel holds a reference to the session, so its window goes first, and settle() then
        // finishes deferred deletions while the session still exists.
        window.reset();
        settle();
    }
    static void settle() {
        QCoreApplication::processEvents();
        // Deferred deletions wait for an event loop that the tests do not run, so processEvents
        // alone would leave them pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A 16-bit mono WAV of a decaying sine in the test's folder.
    std::string writeWav(const std::string& name, std::int64_t frames) {
        const std::string file = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream out(file, std::ios::binary);
        // Writes the low byte first, as WAV needs: 48000 is 0xBB80 and goes out in four bytes as
        // 80 BB 00 00.
        const auto word = [&](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) out.put(char((value >> (8 * i)) & 0xff));
        };
        const auto dataBytes = std::uint32_t(frames * 2);
        out.write("RIFF", 4);
        // The size counts what follows the first 8 bytes: 36 bytes of header and the data. For
        // 4800 frames that is 36 + 9600 = 9636.
        word(36 + dataBytes, 4);
        out.write("WAVEfmt ", 8);
        word(16, 4);
        word(1, 2);
        word(1, 2);
        word(48000, 4);
        word(96000, 4);
        word(2, 2);
        word(16, 2);
        out.write("data", 4);
        word(dataBytes, 4);
        // The peak of 20000 stays within 16 bits. The level falls by a factor of e in 800 frames,
        // so 4800 frames end near 50.
        for (std::int64_t i = 0; i < frames; ++i)
            word(std::uint32_t(std::int16_t(20000.0 * std::exp(-double(i) / 800.0) * std::sin(0.05 * double(i)))) &
                     0xffff,
                 2);
        // The stream closes as the function returns, so the file is complete when the caller
        // imports it.
        return file;
    }

    DrumKitPanel* show(bool inWindow = false, QSize size = {1000, 520}) {
        // A second call replaces the window and deletes the earlier panel with it, so pointers
        // from the first call must not be used again.
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* panel = new DrumKitPanel(*session, kitID, trackID, inWindow, window.get());
        panel->setGeometry(QRect(QPoint(0, 0), size));
        window->show();
        // On an X server the window is mapped and exposed later; until then nothing paints.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        return panel;
    }

    const quorl::studio::Processor* kit() const {
        for (const auto& p : session->state().processors.notes())
            if (p.id == kitID) return &p;
        return nullptr;
    }
    SamplerPatch patch() const { return kit() != nullptr ? session->devices().samplerPatch(*kit()) : SamplerPatch{}; }
    // Takes the zero-based pad index and returns a copy of its zone, or nothing when no zone
    // counts as that pad.
    std::optional<SamplerPatch::Zone> pad(int index) const {
        const SamplerPatch p = patch();
        const auto at = quorl::studio::Devices::padZone(p, index);
        if (!at) return std::nullopt;
        return p.zones[*at];
    }
    std::vector<std::string> labels() const { return SessionFixture::labels(*session); }
    std::size_t steps() const { return session->history().size(); }

    std::string trackID, kitID, kickID;
    std::unique_ptr<QWidget> window;
};
