#pragma once

#include "tests/studio/model/session/editing/EditingFixture.h"

#include "studio/model/input/TrackpadPads.h"
#include "studio/ui/keys/KeyRouter.h"
#include "studio/ui/support/WindowRegistry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

// A focusable view that takes no keys itself and records the presses and releases that reach it.
class KeyCatcher final : public QWidget {
public:
    explicit KeyCatcher(QWidget* parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    std::vector<int> pressed, released;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        pressed.push_back(event->key());
        event->ignore();
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        released.push_back(event->key());
        event->ignore();
    }
};

// A view that records the clicks that reach it.
class ClickCatcher final : public QWidget {
public:
    using QWidget::QWidget;
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

// A session on the scripted engine with one instrument track selected as the live target, a
// shown top-level window named "studio" with a key catcher in focus, and the real key router.
class PerformanceFixture : public EditingFixture {
protected:
    void SetUp() override {
        EditingFixture::SetUp();
        target = track();
        quorl::studio::Selection selection;
        selection.trackIDs = {target};
        selection.primaryTrackID = target;
        session->setSelection(selection);
        studio = std::make_unique<QWidget>();
        studio->setObjectName("studio");
        studio->resize(900, 600);
        catcher = new KeyCatcher(studio.get());
        catcher->setGeometry(0, 0, 100, 100);
        quorl::studio::WindowRegistry::add(studio.get());
        studio->show();
        studio->activateWindow();
        QCoreApplication::processEvents(); // the activation arrives as a window-system event
        catcher->setFocus();
        router = std::make_unique<quorl::studio::KeyRouter>(*session, preferences.get());
        auditions();
    }
    void TearDown() override {
        router.reset();
        studio.reset();
    }

    // X keycodes are evdev numbers + 8; caps lock is X's lock bit of the native modifiers.
    static constexpr quint32 lockBit = 0x2;
    static quint32 scan(quint32 evdev) { return evdev + 8; }

    // A key as the platform delivers it, through the studio window's handle.
    void key(QEvent::Type type, Qt::Key qtKey, quint32 evdev, bool caps, bool repeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(type, qtKey, modifiers, evdev == 0 ? 0 : scan(evdev), 0, caps ? lockBit : 0, QString(), repeat);
        QCoreApplication::sendEvent(studio->windowHandle(), &event);
    }
    void press(Qt::Key qtKey, quint32 evdev, bool caps = true, bool repeat = false) {
        key(QEvent::KeyPress, qtKey, evdev, caps, repeat);
    }
    void release(Qt::Key qtKey, quint32 evdev, bool caps = true, bool repeat = false) {
        key(QEvent::KeyRelease, qtKey, evdev, caps, repeat);
    }

    std::string target;
    std::unique_ptr<QWidget> studio;
    KeyCatcher* catcher = nullptr;
    std::unique_ptr<quorl::studio::KeyRouter> router;
};
