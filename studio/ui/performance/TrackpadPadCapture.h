#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorl::studio {

class PointerLock;
class Session;

// The transparent layer that takes the pointer while the trackpad plays pads: a child of the
// studio window covering all of it, raised above every other child (a translucent window of its
// own is drawn black without a compositor, and Wayland cannot stack child windows). Its one
// child, the `PadCaptureView`, fills it. It holds the keyboard focus while capturing, so keys
// reach the key routing as keys of the studio window and never a text field. objectName
// "studio-pads".
class PadPanel final : public QWidget {
    Q_OBJECT
public:
    explicit PadPanel(QWidget& studio);
    class PadCaptureView* content() const { return content_; }
    // Raises the panel above every child of the studio window that takes the pointer. Children
    // that let the pointer through (the overlay cards) take no hits and stay above it, so a
    // change in a card repaints the card alone rather than the window beneath it.
    void keepOnTop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TrackpadPadCapture;
    void fit();
    class PadCaptureView* content_ = nullptr;
};

// Turns trackpad touches into pad strikes. The Qt handlers only translate: every rule is in the
// entry points `touchBegan`, `touchEnded`, `click` and `releaseAll`, which tests call directly.
// Positions are the trackpad's normalised ones with y running up (0 at the bottom edge); times
// are seconds. Every other pointer event ends here.
class PadCaptureView final : public QWidget {
    Q_OBJECT
public:
    PadCaptureView(Session& session, QWidget& parent);

    struct Finger {
        int pad = 0, pitch = 0;
        friend bool operator==(const Finger&, const Finger&) = default;
    };
    struct Waiting {
        int finger = 0, pad = 0, pitch = 0;
        double landed = 0;
    };
    // Fingers whose strike sounds, by touch id.
    const std::map<int, Finger>& fingers() const { return fingers_; }
    // Press mode: the last finger that landed, waiting for the click.
    const std::optional<Waiting>& waiting() const { return waiting_; }

    void touchBegan(int finger, double x, double y, double time);
    void touchEnded(int finger, double time);
    void click(double time);
    // Ends every sounding finger (one note-off each) and forgets every finger.
    void releaseAll();

protected:
    bool event(QEvent* event) override;

private:
    void end(const Finger& finger);
    QPointer<Session> session_;
    // The pitch each pad was lit for: pads repeat pitches, and a note's end darkens them all.
    std::map<int, int> litPitch_;
    std::map<int, Finger> fingers_;
    std::optional<Waiting> waiting_;
};

// Captures the trackpad for the pads while they are on with capture: lays the panel over the
// studio window, takes the mouse grab with the pointer hidden (and parked in the middle of the
// window where the platform lets a program move it), drops clicks and gestures aimed at other
// windows, and gives everything back when the pads go off or the application loses focus.
// One per application, made when launching finishes. Main thread only.
class TrackpadPadCapture final : public QObject {
    Q_OBJECT
public:
    explicit TrackpadPadCapture(Session& session);
    ~TrackpadPadCapture() override;

    // Builds and shows the panel; none when there is no session or studio window (the pads are
    // then turned off).
    PadPanel* start(bool freezePointer);
    // Ends capturing and restores the pointer; safe when not capturing.
    void stop();

    PadPanel* panel() const { return panel_; }
    QObject* mouseMonitor() const { return mouseMonitor_.get(); }
    const QMetaObject::Connection& resignObserver() const { return resignObserver_; }

    using Results = std::map<std::string, bool>;
    // Starts the capture and checks, over three waits of 0.3 s, that the panel sits on top of the
    // studio window, takes every hit and trackpad touches, leaves the space bar working, ends on
    // Escape and hands the keys back; `done` receives the named results.
    void selfCheck(Session& session, std::function<void(Results)> done);

private:
    void wait(std::function<void()> then);
    QPointer<Session> session_;
    QPointer<PadPanel> panel_;
    std::unique_ptr<QObject> mouseMonitor_;
    QMetaObject::Connection resignObserver_;
    std::shared_ptr<PointerLock> pointer_;
    // Where the keys went before the panel took them, given back at the end.
    QPointer<QWidget> previousFocus_;
    bool pointerHidden_ = false;
};

} // namespace quorl::studio
