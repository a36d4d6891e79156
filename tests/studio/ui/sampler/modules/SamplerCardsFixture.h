/*
 * Lets card tests edit a sampler patch through a real session without building a panel. The
 * constructor adds the track and the sampler, and host() hands out callbacks that work on this
 * object's own draft and selection. An edit goes to the draft and to the device as a preview; a
 * commit empties the draft into the session under a label. The callbacks hold a pointer to the
 * fixture, so a host must not be used after it is gone.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QAction>
#include <QMenu>

#include <algorithm>

#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/sampler/SamplerCardHost.h"
#include "tests/studio/model/session/SessionFixture.h"

// A real session on the null device with one instrument track holding a sampler, and a host
// that edits the sampler's patch as the sampler panel does: a draft previewed live, committed
// with a label, the committed patch shown when there is no draft. Whatever presents the patch
// (`present`) is called after every preview, commit and refresh of the session.
class SamplerCardsFixture : public SessionFixture {
protected:
    using SamplerPatch = quorl::studio::SamplerPatch;
    using Zone = SamplerPatch::Zone;

    SamplerCardsFixture() {
        quorl::studio::ThemeStore::shared().load(*preferences);
        make();
        track = session->tracks().addTrack(quorl::studio::NewTrack::instrument).value_or("");
        device = session->devices().addSampler(track, SamplerPatch{}, false).value_or("");
        EXPECT_FALSE(device.empty()) << noticeText();
        QObject::connect(session.get(), &Session::stateChanged, [this] { show(); });
    }

    // Looks the device up afresh in the session's state on each call, so undone or replaced
    // patches show at once. If the device is not found, the result is a default patch and not a
    // failure.
    SamplerPatch committed() const {
        for (const auto& p : session->state().processors.notes())
            if (p.id == device) return session->devices().samplerPatch(p);
        return {};
    }
    SamplerPatch shown() const { return draft ? *draft : committed(); }
    // The size becomes an int before 1 is taken off, so an empty patch gives max(-1, 0) = 0 and a
    // valid clamp range. With 3 zones and selected = 7 the result is 2.
    int zoneIndex() const { return std::clamp(selected, 0, std::max(int(shown().zones.size()) - 1, 0)); }
    void show() {
        if (present) present(shown(), selected);
    }
    // Commits a patch as a step of its own, as a preset load would.
    void setPatch(const SamplerPatch& patch) { session->devices().setSamplerPatch(device, patch, "Set Up"); }

    quorl::studio::SamplerCardHost host() {
        quorl::studio::SamplerCardHost h;
        h.session = session.get();
        h.processorID = device;
        h.trackID = track;
        h.color = QColor(220, 120, 40);
        h.shown = [this] { return shown(); };
        h.zoneIndex = [this] { return selected; };
        h.selectZone = [this](int i) {
            selected = i;
            show();
        };
        // Edits build on one another: each starts from shown(), which is the earlier draft if
        // there is one.
        h.preview = [this](const quorl::studio::SamplerCardHost::Edit& edit) {
            SamplerPatch next = shown();
            edit(next);
            draft = next;
            ++previews;
            session->devices().previewSamplerPatch(device, next);
            show();
        };
        // Without a draft nothing is committed, so a click that changed nothing adds no step.
        h.commit = [this](const QString& label) {
            if (!draft) return;
            const SamplerPatch next = *draft;
            // The draft goes first, because the commit can call show() through stateChanged, and
            // shown() would still prefer the old draft.
            draft.reset();
            session->devices().setSamplerPatch(device, next, label.toStdString());
            show();
        };
        return h;
    }

    std::vector<std::string> steps() const { return labels(*session); }
    // Writes a 16-bit mono file at 48 kHz, two bytes a frame. For 100 frames the data takes 200
    // bytes and the RIFF size field holds 236, the header bytes after that field plus the data.
    std::string writeWav(const std::string& name, std::int64_t frames) {
        const std::string file = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream out(file, std::ios::binary);
        // Puts the lowest byte first, as WAV requires, whatever the byte order of the machine.
        const auto word = [&](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) out.put(char((value >> (8 * i)) & 0xff));
        };
        const auto dataBytes = std::uint32_t(frames * 2);
        out.write("RIFF", 4);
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
        for (std::int64_t i = 0; i < frames; ++i)
            word(std::uint32_t(std::int16_t(3000.0 * std::sin(0.03 * double(i)))) & 0xffff, 2);
        return file;
    }
    static std::vector<std::string> titles(QMenu& menu) {
        std::vector<std::string> out;
        for (auto* a : menu.actions()) out.push_back(a->isSeparator() ? "---" : a->text().toStdString());
        return out;
    }
    // A missing title fails the test but does not stop it, so callers must expect a null result.
    static QAction* item(QMenu& menu, const std::string& title) {
        for (auto* a : menu.actions())
            if (a->text().toStdString() == title) return a;
        ADD_FAILURE() << "no item " << title;
        return nullptr;
    }

    std::string track, device;
    std::optional<SamplerPatch> draft;
    int selected = 0;
    int previews = 0;
    std::function<void(const SamplerPatch&, int)> present;
};
