#pragma once

#include "studio/model/seams/TimerService.h"
#include "studio/ui/support/SystemLook.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

class Clocks;

// The product's mark with its rippling rings, painted from one clock: the still parts are
// drawn once into pixmaps at the device-pixel ratio, the rings and the breathing glow every
// frame from the time since `animate`.
class OpeningView final : public QWidget {
    Q_OBJECT
public:
    // `now` gives the opening's clock in seconds.
    OpeningView(QWidget* parent, bool animated, std::function<double()> now);

    static constexpr double side = 150;
    // The mouth's half-axes and tilt, and the direction the rings travel in (y downwards).
    static constexpr double mouthA = 27.675, mouthB = 7.605, mouthAngle = -1.2383111042899768;
    static constexpr double travelX = -0.9452341037968682, travelY = -0.3263931509994216;

    struct Ring {
        QPointF centre;
        double a = 0, b = 0;
        float opacity = 0;
        double width = 0;
        QPainterPath path() const;
        // The box the stroked outline stays in, grown by `margin` on every side.
        QRectF strokeBox(double margin) const;
    };
    struct RingState {
        float opacity = 0;
        QRectF box; // null when the ring has no path
    };

    // A ring at `t` of its travel (0 … 1) from this view's mouth.
    Ring ring(double t) const;
    static Ring ring(QPointF mouth, double t);
    // Each ring's opacity and the box of its path at this moment of the clock.
    std::vector<RingState> ringStates() const;

    // Lays the mark out for the view's size and redraws the still parts.
    void place();
    // Takes the colours of the current palette.
    void paint();
    // Starts the rings, the settle and the breath at the clock's present moment.
    void animate();

    bool animated() const { return animated_; }
    bool started() const { return started_; }
    void setStarted() { started_ = true; }
    QPointF mouthCentre() const { return mouth_; }
    QRectF markBox() const { return box_; }
    QRectF glowFrame() const { return glowFrame_; }
    QRectF groundFrame() const { return groundFrame_; }
    QRectF wordmarkFrame() const { return wordFrame_; }
    // The word mark's face: the brand face where installed, else the application's.
    static QFont wordmarkFont();
    const QPainterPath& bodyPath() const { return body_; }
    const QPainterPath& mouthPath() const { return mouthPath_; }
    QColor mouthColor() const { return mouthColor_; }
    QColor ringColor() const { return ringColor_; }
    // The still mark alone (ground, glow, body, mouth, word mark), as cached.
    void paintStill(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void renderStills();
    double elapsed() const;
    // Ring `i` at `s` seconds after `animate`, between its two keyframes.
    Ring ringAt(int i, double s) const;
    RingState stateOf(int i, double s) const;
    void paintRing(QPainter& painter, const Ring& ring, double opacity);

    bool animated_;
    bool started_ = false;
    std::function<double()> now_;
    std::optional<double> start_;
    std::array<Ring, 37> frames_{};
    QPointF mouth_;
    QRectF box_, glowFrame_, groundFrame_, wordFrame_;
    QPainterPath body_, mouthPath_;
    QColor graphite_, silver_, ringColor_, mouthColor_, accent_;
    bool frosted_ = false;
    QPixmap back_, glow_, mark_, word_;
    // Where a ring is rasterised before it is blended into the frame; at least as large, in
    // device pixels, as the widest ring.
    QImage ringScratch_;
    friend class OpeningWindow;
};

// The small frameless window the mark is shown in: translucent, shown without activation and
// never focused, named "opening".
class OpeningWindow final : public QWidget {
    Q_OBJECT
public:
    OpeningWindow(QRect centredOn, bool animated, bool frosted, std::function<double()> now);
    static constexpr int width = 560, height = 520;
    // The frost's mask: opaque to 0.78 of `radius` from the centre, clear at the radius.
    static QImage discMask(QSize size, double radius);
    OpeningView* mark;
    const bool frosted;
};

// The opening over the studio window at launch. One shared controller; main thread only. Its
// fades and rings read the injected clock, its delays and frames run on the timer service.
class Opening {
public:
    static Opening& shared();

    // The services it runs on; the delegate sets them and clears them when it goes, which also
    // takes down an opening that is still up.
    void setServices(TimerService* timers, Clocks* clocks);

    void begin(QWidget& over, bool sound, bool hold);
    void lift(bool quickly);
    void playChord();
    static bool systemSoundsOn();

    OpeningWindow* window() const { return window_; }
    QWidget* studio() const { return studio_; }
    bool isUp() const { return window_ != nullptr; }
    bool lifting() const { return lifting_; }
    bool held() const { return held_; }
    bool soundAsked() const { return soundAsked_; }
    // The launch sound while it plays (or waits to start); none otherwise.
    QObject* player() const;
    // Where the launch sound is: installed beside the program, else in the source tree the
    // program was built from; none when neither has it.
    static std::optional<std::string> launchSoundPath();
    // Work to run once, in order, after the opening has lifted.
    std::vector<std::function<void()>> afterwards;

    // Whether the desktop asks for still pictures and plays interface sounds; the desktop's
    // settings unless a test sets them.
    std::function<bool()> reducedMotion;
    std::function<bool()> systemSounds;

    // Seconds on the opening's clock.
    double now() const;

private:
    Opening();
    void frame();
    void finishLift();
    void takeDown();

    TimerService* timers_ = nullptr;
    Clocks* clocks_ = nullptr;
    QPointer<OpeningWindow> window_;
    QPointer<QWidget> studio_;
    class GestureMonitor* monitor_ = nullptr;
    bool lifting_ = false;
    bool held_ = false;
    bool soundAsked_ = false;
    double liftStart_ = 0, liftDuration_ = 0.5;
    std::vector<Timer> delays_;
    Timer frameTimer_;
    QPointer<QObject> player_;
    std::vector<Timer> soundTimers_;
    double fadeFrom_ = -1; // when the sound began fading out; negative: not fading
};

} // namespace quorl::studio
