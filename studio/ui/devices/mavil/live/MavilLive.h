#pragma once

#include <QFont>
#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "studio/ui/devices/mavil/live/MavilLiveMath.h"

namespace quorl::studio {

class MavilContext;
class MavilLiveView;

// The editor's display link: one 16 ms precise timer, fixed at 60 Hz (the views' per-tick
// rates assume it), running only while one of the editor's live views is shown. Tests switch it
// to manual and tick it by hand. Main thread only.
class MavilTicker final : public QObject {
    Q_OBJECT
public:
    explicit MavilTicker(QObject* parent = nullptr);
    void join(MavilLiveView* view);
    void leave(MavilLiveView* view);
    void setManual(bool manual);
    bool running() const { return timer_.isActive(); }
    std::size_t views() const { return views_.size(); }
    // One tick to every joined view, in the order they joined. Allocates nothing.
    void tick();

private:
    void follow();
    QTimer timer_;
    std::vector<MavilLiveView*> views_;
    std::size_t ticking_ = 0; // index of the view being ticked while a tick runs
    bool inTick_ = false;
    bool manual_ = false;
};

// How a live view reads the device's display frame: the editor's channel.
using MavilFrameReader = std::function<std::size_t(const std::string& processorID, std::vector<float>& into)>;

// A text style made once per key: the font of a size, weight and monospacing, and a colour.
struct MavilTextStyle {
    QFont font;
    QColor colour;
    double digitWidth = 0; // the advance of '0', for fixed-width columns
};

// The base of every live view: while shown it reads the device's frame on each tick into its
// buffer (allocated once), and a frame of exactly 3090 values calls `frameArrived`. Lengths are
// points × zoom; backgrounds are cached pixmaps keyed by size, zoom and pixel ratio.
class MavilLiveView : public QWidget {
    Q_OBJECT
public:
    MavilLiveView(MavilContext& context, MavilTicker& ticker, MavilFrameReader reader, std::string processorID,
                  QWidget* parent = nullptr);
    ~MavilLiveView() override;

    const std::vector<float>& visual() const { return visual_; }
    bool hasFrame() const { return hasFrame_; }
    double zoom() const;
    // [main-thread] Reads one frame; must not allocate.
    void tick();
    int backdropRenders() const { return backdropRenders_; }

    // The shared caches: "11.0|400|true" and that key plus the colour.
    static const QFont& font(double size, QFont::Weight weight, bool mono);
    static const MavilTextStyle& attributes(double size, QFont::Weight weight, bool mono, const QColor& colour);
    // Draws `text` with its top-left at `at`.
    static void drawText(QPainter& painter, QPointF at, const QString& text, const MavilTextStyle& style);
    static double textWidth(const QString& text, const MavilTextStyle& style);

protected:
    virtual void frameArrived() { update(); }
    // The unchanging layer under the view (a well, a grid); drawn once per size, zoom and ratio.
    virtual void paintBackdrop(QPainter& painter, QSizeF size) const;
    void drawBackdrop(QPainter& painter);
    // Sets the accessible name only when it differs.
    void speak(const QString& text);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    MavilContext& context_;

private:
    // The editor may take its ticker down before its views.
    QPointer<MavilTicker> ticker_;
    MavilFrameReader reader_;
    std::string processorID_;
    std::vector<float> visual_;
    bool hasFrame_ = false;
    bool joined_ = false;
    QPixmap backdrop_;
    QSize backdropSize_;
    double backdropZoom_ = 0;
    qreal backdropRatio_ = 0;
    int backdropRenders_ = 0;
};

// The output's triggered waveform over its centre line.
class MavilScopeView final : public MavilLiveView {
    Q_OBJECT
public:
    using MavilLiveView::MavilLiveView;

protected:
    void paintEvent(QPaintEvent*) override;
    void paintBackdrop(QPainter& painter, QSizeF size) const override;
};

// The last second's spectra, stacked, the newest in front; recomputed every third frame.
class MavilSpectrumView final : public MavilLiveView {
    Q_OBJECT
public:
    MavilSpectrumView(MavilContext& context, MavilTicker& ticker, MavilFrameReader reader, std::string processorID,
                      QWidget* parent = nullptr);
    static constexpr std::size_t depth = 22;
    // Newest first; `filled` of the 22 rows hold a spectrum.
    std::size_t filled() const { return filled_; }
    const float* row(std::size_t e) const;

protected:
    void frameArrived() override;
    void paintEvent(QPaintEvent*) override;

private:
    mavil::SpectrumBands bands_;
    // A ring of 22 rows of 96 bands, so a new spectrum allocates nothing.
    std::vector<float> rows_;
    std::size_t newest_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t counter_ = 0;
};

// "Voices", "CPU" and "Out" with a level bar; the output peak falls 8 % a refresh.
class MavilReadoutsView final : public MavilLiveView {
    Q_OBJECT
public:
    using MavilLiveView::MavilLiveView;
    float held() const { return held_; }
    QSize sizeHint() const override;

protected:
    void frameArrived() override;
    void paintEvent(QPaintEvent*) override;

private:
    float held_ = 0;
};

} // namespace quorl::studio
