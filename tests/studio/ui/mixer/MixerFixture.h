#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>

#include "studio/ui/theme/ThemeStore.h"
#include "tests/studio/model/session/SessionFixture.h"

// Mixer parts on a real session (null audio device, virtual time), each shown off-screen in a
// window of its own. Pointer input goes through the window, so it is delivered the way the
// platform delivers it: a control that lets the pointer through is really passed over.
class MixerFixture : public SessionFixture {
protected:
    MixerFixture() {
        quorl::studio::ThemeStore::shared().load(*preferences);
        make();
    }
    ~MixerFixture() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string add(quorl::studio::NewTrack kind = quorl::studio::NewTrack::audio,
                    std::optional<std::string> name = std::nullopt) {
        const auto id = session->tracks().addTrack(kind, name);
        EXPECT_TRUE(id.has_value()) << noticeText();
        settle();
        return id.value_or("");
    }
    const quorl::studio::Track& track(const std::string& id) const { return *session->state().track(id); }
    quorl::studio::TrackSlice slice(const std::string& id) const {
        const auto found = session->slices().find(id);
        return found != session->slices().end() ? found->second : quorl::studio::TrackSlice{};
    }
    std::size_t steps() const { return session->history().size(); }
    const quorl::studio::HistoryEntry& newest() const { return session->history().back(); }

    // Puts `view` in a fresh window of the given size and shows it.
    template <typename View>
    View* host(std::unique_ptr<View> view, QSize size) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        View* raw = view.release();
        raw->setParent(window.get());
        raw->setGeometry(QRect(QPoint(0, 0), size));
        window->show();
        settle();
        return raw;
    }
    // A point of `widget` in its window's coordinates.
    QPoint at(const QWidget& widget, QPoint local) const {
        return window->windowHandle()->mapFromGlobal(widget.mapToGlobal(local));
    }
    QWindow* qwindow() const { return window->windowHandle(); }
    void press(const QWidget& w, QPoint p, Qt::KeyboardModifiers m = {}) {
        QTest::mousePress(qwindow(), Qt::LeftButton, m, at(w, p));
    }
    void move(const QWidget& w, QPoint p) { QTest::mouseMove(qwindow(), at(w, p)); }
    void release(const QWidget& w, QPoint p, Qt::KeyboardModifiers m = {}) {
        QTest::mouseRelease(qwindow(), Qt::LeftButton, m, at(w, p));
        settle();
    }

    std::unique_ptr<QWidget> window;
};
