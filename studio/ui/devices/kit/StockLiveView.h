#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QRegion>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace quorl::studio {

class Session;

// Monotonic time in nanoseconds for the display ticker; replaceable so tests drive time.
struct MediaClock {
    static std::function<std::int64_t()>& now();
    // CLOCK_MONOTONIC.
    static std::int64_t monotonic();
};

// The one display clock of the device editors' live views: a 16 ms precise timer, fixed at
// 60 Hz (the editors' per-tick rates assume it), that runs only while some view is shown. Tests
// switch it to manual and call `tick` themselves. Main thread only.
class DisplayTicker final : public QObject {
    Q_OBJECT
public:
    class Subscriber {
    public:
        virtual ~Subscriber() = default;
        // [main-thread] Once per tick; must not allocate.
        virtual void displayTick(std::int64_t nowNanoseconds) = 0;
    };

    static DisplayTicker& shared();
    void subscribe(Subscriber* subscriber);
    void unsubscribe(Subscriber* subscriber);
    // No timer runs while manual; ticks come only from `tick`.
    void setManual(bool manual);
    bool running() const { return timer_.isActive(); }
    std::size_t subscribers() const;
    // One tick to every subscriber, in the order they came.
    void tick();

    static constexpr int intervalMs = 16;

private:
    DisplayTicker();
    void follow();
    QTimer timer_;
    std::vector<Subscriber*> subscribers_;
    bool manual_ = false;
    bool ticking_ = false;
};

// A live picture of what a device is doing: once per display tick while shown it copies the
// device's newest display block into a buffer of `count` floats (allocated once; a short block
// replaces only its front) and repaints only when a block came. The editor's `draw` paints the
// floats inside the rounded, surface-filled frame, in design points. Hidden, it reads nothing.
class StockLiveView final : public QWidget, public DisplayTicker::Subscriber {
    Q_OBJECT
public:
    using Draw = std::function<void(QPainter&, const std::vector<float>&, const QRectF&)>;
    // How the view reads a device's block; the engine's `visualize` unless replaced (tests
    // script it). Answers the number of floats written.
    using Reader = std::function<std::size_t(const std::string& processorID, std::vector<float>& into)>;

    StockLiveView(Session& session, std::string processorID, std::size_t count,
                  std::optional<std::vector<float>> initial, Draw draw, double minimumHeight,
                  QWidget* parent = nullptr);
    ~StockLiveView() override;

    const std::vector<float>& values() const { return values_; }
    void setDraw(Draw draw);
    void setReader(Reader reader) { reader_ = std::move(reader); }
    int paints() const { return paints_; }
    int reads() const { return reads_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void displayTick(std::int64_t nowNanoseconds) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Session& session_;
    std::string processorID_;
    std::vector<float> values_;
    Draw draw_;
    double minimumHeight_;
    Reader reader_;
    bool subscribed_ = false;
    int paints_ = 0;
    int reads_ = 0;
    // The frame's cached layer and the clip that keeps the picture inside it.
    QPixmap frame_;
    QRegion clip_;
    QSize frameSize_;
    qreal frameRatio_ = 0;
    QColor frameColour_;
};

} // namespace quorl::studio
