/*
 * Turns the trackpad into playable pads by laying an invisible panel over the studio window and
 * treating what lands there as notes. TrackpadPads calls start() and stop() through its onCapture
 * callback. start() builds, shows and raises the panel before its view grabs the mouse; stop()
 * ends all notes before it gives up the grab, the focus and the pointer. In the view, fingers_
 * holds the touches that sound, waiting_ a touch that still needs its click, and litPitch_ the
 * pitch behind each lit pad.
 */
#include "studio/ui/performance/TrackpadPadCapture.h"

#include "studio/model/input/TrackpadPads.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/drag/PointerLock.h"
#include "studio/ui/support/Attachment.h"

#include <QGuiApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>

namespace quorl::studio {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- PadPanel

PadPanel::PadPanel(QWidget& studio) : QWidget(&studio) {
    setObjectName(QStringLiteral("studio-pads"));
    // Nothing is drawn: the window shows through, and every hit still lands here.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // The panel takes the keyboard focus itself, since the view inside it refuses focus.
    setFocusPolicy(Qt::StrongFocus);
    // The parent's resizes and new children are seen through this filter; fit() and keepOnTop()
    // depend on it.
    studio.installEventFilter(this);
}

void PadPanel::fit() {
    if (QWidget* studio = parentWidget()) setGeometry(studio->rect());
    if (content_ != nullptr) content_->setGeometry(rect());
}

// Puts the panel above its siblings, then lifts those that let the pointer through above it again.
// The performance cards thus stay in sight while every hit still reaches the panel. Separate
// windows have a stacking of their own and are skipped.
void PadPanel::keepOnTop() {
    raise();
    QWidget* studio = parentWidget();
    if (studio == nullptr) return;
    // A copy: raising reorders the children. Raising in stacking order keeps their own order.
    const QObjectList children = studio->children();
    for (QObject* child : children) {
        auto* view = qobject_cast<QWidget*>(child);
        if (view != nullptr && view != this && !view->isWindow() &&
            view->testAttribute(Qt::WA_TransparentForMouseEvents))
            view->raise();
    }
}

bool PadPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        // ChildAdded comes while the child is still being constructed, before its own constructor
        // can set the pointer attribute. ChildPolished comes later and sorts it again with its
        // final attributes.
        if (event->type() == QEvent::Resize) fit();
        // A child added after the panel would otherwise cover it.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) keepOnTop();
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- PadCaptureView

PadCaptureView::PadCaptureView(Session& session, QWidget& parent) : QWidget(&parent), session_(&session) {
    setObjectName(QStringLiteral("padCaptureView"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Keys stay with the studio window's key routing.
    setFocusPolicy(Qt::NoFocus);
}

// `x` and `y` run from 0 to 1 with `y` growing upwards, and `time` is in seconds. Depending on the
// strike mode the touch sounds at once or is only remembered for click().
void PadCaptureView::touchBegan(int finger, double x, double y, double time) {
    if (!session_) return;
    TrackpadPads& pads = TrackpadPads::of(*session_);
    const int count = pads.count();
    const int index = TrackpadPads::padAt({x, y}, count);
    // The pads are asked for at every touch, so a new target or kit bank applies at once.
    const auto offered = session_->devices().currentPads();
    // A touch that hits no offered pad is not recorded, so its lift later finds nothing to end.
    if (index >= count || index >= int(offered.size())) return;
    const int pitch = offered[std::size_t(index)].pitch;
    if (pads.strike() == TrackpadPads::Strike::press) {
        // There is room for one waiting touch: a second finger landing before the click takes the
        // place of the first.
        waiting_ = Waiting{finger, index, pitch, time};
        return;
    }
    fingers_[finger] = Finger{index, pitch};
    // Kept at 1 or more because a MIDI note-on with velocity 0 means note-off.
    const int velocity = std::clamp(pads.velocity({x, y}, index), 1, 127);
    session_->transport().liveNote(pitch, velocity, true, 0, std::nullopt);
    litPitch_[index] = pitch;
    pads.light(index);
}

// The click strikes the waiting touch, and the time since it landed sets the velocity: landed at
// 5.000 and clicked at 5.040 passes 0.040 to pressVelocity(). The touch then moves to fingers_, so
// the note lasts until the finger lifts, not until the button is released.
void PadCaptureView::click(double time) {
    if (!session_ || !waiting_) return;
    TrackpadPads& pads = TrackpadPads::of(*session_);
    if (pads.strike() != TrackpadPads::Strike::press) return;
    const Waiting struck = *waiting_;
    waiting_.reset();
    fingers_[struck.finger] = Finger{struck.pad, struck.pitch};
    const int velocity = std::clamp(TrackpadPads::pressVelocity(time - struck.landed), 1, 127);
    session_->transport().liveNote(struck.pitch, velocity, true, 0, std::nullopt);
    litPitch_[struck.pad] = struck.pitch;
    pads.light(struck.pad);
}

// Both callers take the finger out of fingers_ beforehand, or the search below would count it as
// still holding its pad. Example: pads 0 and 4 share pitch 60 and both are held. Lifting from pad
// 0 sends nothing and leaves its light on; lifting from pad 4 then ends the note, and the loop
// darkens pad 0 too.
void PadCaptureView::end(const Finger& finger) {
    if (!session_) return;
    session_->transport().liveNote(finger.pitch, 0, false, 0, std::nullopt);
    TrackpadPads& pads = TrackpadPads::of(*session_);
    pads.unlight(finger.pad);
    litPitch_.erase(finger.pad);
    // Every other pad lit for this pitch goes dark with it, unless a finger still holds it.
    for (auto it = litPitch_.begin(); it != litPitch_.end();) {
        const int pad = it->first;
        const bool held = std::any_of(fingers_.begin(), fingers_.end(), [&](const auto& f) { return f.second.pad == pad; });
        if (it->second == finger.pitch && !held) {
            pads.unlight(pad);
            it = litPitch_.erase(it);
        } else {
            ++it;
        }
    }
}

void PadCaptureView::touchEnded(int finger, double) {
    // A finger lifted before its click never sounds.
    if (waiting_ && waiting_->finger == finger) waiting_.reset();
    const auto found = fingers_.find(finger);
    if (found == fingers_.end()) return;
    const Finger lifted = found->second;
    fingers_.erase(found);
    // Two fingers can hold one pitch through different pads, so the note-off waits for the last of
    // them.
    const bool stillHeld = std::any_of(fingers_.begin(), fingers_.end(),
                                       [&](const auto& f) { return f.second.pitch == lifted.pitch; });
    if (!stillHeld) end(lifted);
}

void PadCaptureView::releaseAll() {
    // Emptying fingers_ before the loop lets end() find no pad held, so all the lights go out. The
    // explicit clear is needed because a moved-from map has no guaranteed content.
    const auto sounding = std::move(fingers_);
    fingers_.clear();
    waiting_.reset();
    // One note-off per finger, also where two fingers share a pitch.
    for (const auto& [id, finger] : sounding) end(finger);
    litPitch_.clear();
}

bool PadCaptureView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // Only the trackpad plays; a touch screen's touches end here unplayed.
        const bool trackpad = touch->device() != nullptr && touch->device()->type() == QInputDevice::DeviceType::TouchPad;
        // Qt's timestamps are in milliseconds. Touches and clicks are converted alike, so click()
        // can subtract one from the other.
        const double time = double(touch->timestamp()) / 1000.0;
        if (trackpad)
            for (const QEventPoint& point : touch->points()) {
                // A cancelled sequence ends all its points, whatever their state. Moves are not
                // handled, so a finger that slides keeps the pad it landed on.
                if (event->type() == QEvent::TouchCancel || point.state() == QEventPoint::Released) {
                    touchEnded(point.id(), time);
                } else if (point.state() == QEventPoint::Pressed) {
                    // The normalised position covers the whole trackpad with 0 at the top. It is
                    // flipped here, so a touch near the bottom at 0.9 becomes 0.1.
                    const QPointF at = point.normalizedPosition();
                    touchBegan(point.id(), at.x(), 1.0 - at.y(), time);
                }
            }
        // Accepted for every device: Qt sends no updates or end for a touch whose begin was
        // refused.
        event->accept();
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) click(double(mouse->timestamp()) / 1000.0);
        event->accept();
        return true;
    }
    // Everything else the pointer does ends here.
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        event->accept();
        return true;
    default: return QWidget::event(event);
    }
}

// ---------------------------------------------------------------- the monitor of other windows

namespace {

// While capturing, clicks, drags, wheels and gestures aimed anywhere but the panel are dropped.
// Keys pass: the key routing treats the panel as the studio window.
class MouseMonitor final : public QObject {
public:
    // Installed on the application, where it sees events before their receivers do.
    explicit MouseMonitor(PadPanel& panel) : panel_(&panel) {
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }
    ~MouseMonitor() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove:
            // Moves with no button down pass; with a button held they are drags and are handled
            // like clicks.
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) return false;
            [[fallthrough]];
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::NativeGesture: break;
        default: return false;
        }
        if (!panel_) return false;
        // Returning true drops the event. The panel and its descendants are spared.
        if (auto* widget = qobject_cast<QWidget*>(watched)) return widget != panel_ && !panel_->isAncestorOf(widget);
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            const QWidget* studio = panel_->parentWidget();
            // Qt hands a pointer event to the native window before any widget, so the studio's own
            // window must let it pass or the panel would never receive it.
            return studio == nullptr || studio->window()->windowHandle() != window;
        }
        return false;
    }

private:
    QPointer<PadPanel> panel_;
};

} // namespace

// ---------------------------------------------------------------- TrackpadPadCapture

TrackpadPadCapture::TrackpadPadCapture(Session& session) : session_(&session) {
    // The callback is stored outside this object, so it holds a guarded pointer. The destructor
    // also clears it.
    QPointer<TrackpadPadCapture> self(this);
    TrackpadPads::of(session).onCapture = [self](bool on) {
        if (!self) return;
        if (on) (void)self->start(true);
        else self->stop();
    };
}

TrackpadPadCapture::~TrackpadPadCapture() {
    stop();
    if (session_) TrackpadPads::of(*session_).onCapture = nullptr;
}

PadPanel* TrackpadPadCapture::start(bool freezePointer) {
    QWidget* studio = Attachment::studio();
    if (!session_ || studio == nullptr) {
        // Without a studio window there is nothing to cover, so the pads are switched off again
        // and don't stay active without a panel.
        if (session_) TrackpadPads::of(*session_).setActive(false, true);
        return nullptr;
    }
    // A second start replaces the panel. Its notes and its mouse grab are released first, since
    // deleting the view would leave no finger to end them.
    if (panel_) {
        if (PadCaptureView* old = panel_->content()) {
            old->releaseAll();
            if (QWidget::mouseGrabber() == old) old->releaseMouse();
        }
        delete panel_.data();
    }
    auto* panel = new PadPanel(*studio);
    // The content is set before fit(), which sizes it along with the panel, and the panel is shown
    // before the grab because Qt lets only visible widgets grab the mouse.
    panel->content_ = new PadCaptureView(*session_, *panel);
    panel->fit();
    panel->show();
    panel->keepOnTop();
    panel_ = panel;

    studio->activateWindow();
    QWidget* focus = studio->window()->focusWidget();
    // Focus already inside the panel is not remembered, so stop() never tries to return it there.
    if (focus != nullptr && !panel->isAncestorOf(focus) && focus != panel) previousFocus_ = focus;
    panel->setFocus(Qt::OtherFocusReason);
    PadCaptureView* view = panel->content();
    mouseMonitor_ = std::make_unique<MouseMonitor>(*panel);
    view->grabMouse();
    if (freezePointer) {
        // Parked in the middle of the window where the platform lets a program move it, and
        // hidden: while the trackpad plays, the pointer neither shows nor acts elsewhere.
        if (!pointer_) pointer_ = PointerLock::platform();
        if (pointer_->canWarp()) pointer_->warp(studio->mapToGlobal(studio->rect().center()));
        // The flag pairs one hide() with the one show() in stop(), however often the capture is
        // started in between.
        if (!pointerHidden_) pointer_->hide();
        pointerHidden_ = true;
    }

    // Drops the connection of an earlier start, so a restart doesn't react twice. When the
    // application stops being active, the handler switches the pads off.
    disconnect(resignObserver_);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QPointer<TrackpadPadCapture> self(this);
        resignObserver_ = connect(app, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive || !self || !self->session_) return;
            TrackpadPads::of(*self->session_).setActive(false, true);
        });
    }
    return panel;
}

// May be called with no capture running: each part checks whether it has anything to undo.
void TrackpadPadCapture::stop() {
    if (panel_) {
        PadPanel* panel = panel_;
        // Cleared first, so a nested call during the steps below finds no panel and doesn't undo
        // them twice.
        panel_ = nullptr;
        if (PadCaptureView* view = panel->content()) {
            view->releaseAll();
            if (QWidget::mouseGrabber() == view) view->releaseMouse();
        }
        QWidget* studio = panel->parentWidget();
        panel->hide();
        // Deletion waits for the event loop, so an event the panel is still handling keeps a live
        // receiver.
        panel->deleteLater();
        if (studio != nullptr) studio->activateWindow();
        if (previousFocus_) previousFocus_->setFocus(Qt::OtherFocusReason);
        previousFocus_ = nullptr;
    }
    mouseMonitor_.reset();
    if (pointerHidden_ && pointer_) pointer_->show();
    pointerHidden_ = false;
    disconnect(resignObserver_);
    resignObserver_ = {};
}

// ---------------------------------------------------------------- self-check

void TrackpadPadCapture::wait(std::function<void()> then) {
    // Without a session, or once this object is gone, `then` is dropped without being called.
    if (!session_) return;
    QPointer<TrackpadPadCapture> self(this);
    session_->timers().singleShot(300ms, [self, then = std::move(then)] {
        if (self) then();
    });
}

namespace {

void sendKey(QWidget& studio, int key, const QString& text) {
    QWindow* window = studio.window()->windowHandle();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // Sent to the native window so that the key takes the same way as a typed one, through the
    // focus and the application's filters. The widget is only the fallback when there is no native
    // window.
    if (window != nullptr) QCoreApplication::sendEvent(window, &press);
    else QCoreApplication::sendEvent(&studio, &press);
}

bool covers(const QWidget* panel, const QWidget* hit) {
    return panel != nullptr && hit != nullptr && (hit == panel || panel->isAncestorOf(hit));
}

} // namespace

// Starts the capture with the pointer left free, then tests it in stages 300 ms apart, so that
// focus changes and key handling can settle. Each stage checks again that the session and the
// window still exist, and hands over what it has gathered when they don't.
void TrackpadPadCapture::selfCheck(Session& session, std::function<void(Results)> done) {
    QPointer<Session> guard(&session);
    TrackpadPads::of(session).setActive(true, false);
    PadPanel* panel = start(false);
    QPointer<QWidget> studio = Attachment::studio();
    if (panel == nullptr || !studio) {
        done({{"started", false}});
        return;
    }
    // Shared because the later stages run after this function has returned.
    auto results = std::make_shared<Results>();
    (*results)["started"] = true;
    // The overlay counts as the key panel while the studio window is active and it holds the grab.
    (*results)["padsWindowIsKey"] = studio->isActiveWindow() && QWidget::mouseGrabber() == panel->content();
    wait([this, guard, studio, results, done] {
        // Read again from the member, as the capture may have ended or restarted during the wait.
        PadPanel* panel = panel_;
        if (!guard || !studio || panel == nullptr) {
            done(*results);
            return;
        }
        // childAt() passes over widgets that let the pointer through, so a card raised above the
        // panel doesn't count as covering it.
        const QRect area = studio->rect();
        (*results)["onTopAtCenter"] = covers(panel, studio->childAt(area.center()));
        (*results)["onTopOverTitleBar"] = covers(panel, studio->childAt(QPoint(area.width() / 2, 8)));
        PadCaptureView* view = panel->content();
        (*results)["viewTakesEveryHit"] = view != nullptr && panel->childAt(QPoint(40, 40)) == view;
        (*results)["viewTakesTrackpadTouches"] = view != nullptr && view->testAttribute(Qt::WA_AcceptTouchEvents);
        // Taken before the space is sent: a playing state that differs afterwards shows that the
        // key got through the panel.
        const bool wasPlaying = guard->transportClock().isPlaying();
        sendKey(*studio, Qt::Key_Space, QStringLiteral(" "));
        wait([this, guard, studio, results, done, wasPlaying] {
            if (!guard || !studio) {
                done(*results);
                return;
            }
            (*results)["spaceStillPlays"] = guard->transportClock().isPlaying() != wasPlaying;
            // Playback is stopped here so that it doesn't run on through the rest of the check.
            if (guard->transportClock().isPlaying()) guard->transport().togglePlayback();
            // Nothing here calls stop(): the last stage expects the key alone to have ended the
            // pads, removed the panel and released the grab.
            sendKey(*studio, Qt::Key_Escape, QString(QChar(0x1B)));
            wait([this, guard, studio, results, done] {
                if (!guard || !studio) {
                    done(*results);
                    return;
                }
                (*results)["escapeEndsPads"] = !TrackpadPads::of(*guard).isActive() && !panel_;
                (*results)["studioGetsKeysBack"] = studio->isActiveWindow() && QWidget::mouseGrabber() == nullptr;
                done(*results);
            });
        });
    });
}

} // namespace quorl::studio
