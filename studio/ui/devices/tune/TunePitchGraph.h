#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "studio/ui/controls/support/TracedStrokes.h"
#include "studio/ui/devices/kit/StockLiveView.h"

namespace quorl::studio {

class Session;

// The pitch-correction device's display block: 512 detected pitches, 512 corrected ones (oldest
// first, -1 where none was found), the target note and the sung pitch. Any other length is no data.
struct TuneDisplay {
    static constexpr std::size_t count = 1026;
    static constexpr std::size_t target = 1024;
    static constexpr std::size_t sung = 1025;
    // The name of a note rounded to the nearest whole note, with its octave: 69 is "A4".
    static QString noteName(double pitch);
};

// The detected and corrected pitch of the last 512 readings over a 14-semitone window that
// follows the singer, the correction targets shaded. Reads once per display tick while shown,
// into its own buffer. Main thread only.
class TunePitchGraphView final : public QWidget, public DisplayTicker::Subscriber {
    Q_OBJECT
public:
    using Allowed = std::array<bool, 12>;
    TunePitchGraphView(Session& session, std::string processorID, Allowed allowed, QWidget* parent = nullptr);
    ~TunePitchGraphView() override;

    void setAllowed(const Allowed& allowed) { allowed_ = allowed; }
    void setReader(StockLiveView::Reader reader) { reader_ = std::move(reader); }
    double centre() const { return centre_; }
    const std::vector<float>& values() const { return values_; }
    QSize sizeHint() const override;
    void displayTick(std::int64_t nowNanoseconds) override;

    // The centre after one tick over `values` (pure): 5 % of the way to the mean of the newer
    // half of the detected pitches, unchanged without one.
    static double follow(double centre, const std::vector<float>& values);
    // 1, 2 or 4: which notes carry labels at a plot of `height`.
    static int labelStep(double height);
    struct Row {
        int note = 0;
        QRectF band, line;
        bool allowed = false;
        bool labelled = false;
        QString label;
        QPointF labelAt;
    };
    static std::vector<Row> rows(double centre, const Allowed& allowed, const QRectF& plot);
    // The pieces of one curve (detected from 0, corrected from 512), broken where no pitch was found.
    static std::vector<std::vector<QPointF>> curve(const std::vector<float>& values, std::size_t from, double centre,
                                                   const QRectF& plot);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the cached ground was drawn for: the view's size, device pixels per design point and
    // the surface colour.
    struct Ground {
        QSize size;
        double pixelsPerPoint = 0;
        QRgb surface = 0;
        bool operator==(const Ground&) const = default;
    };

    Session& session_;
    std::string processorID_;
    StockLiveView::Reader reader_;
    std::vector<float> values_;
    Allowed allowed_;
    Ground groundKey_;
    QImage ground_;
    TracedStrokes strokes_;
    double centre_ = 60;
    bool subscribed_ = false;
};

// The note being corrected to, a tuning bar and the cents the singer is off it, refreshed every
// 50 ms from one read of the device's block (so both values come from one publication).
class TuneReadout final : public QWidget {
    Q_OBJECT
public:
    TuneReadout(Session& session, std::string processorID, QWidget* parent = nullptr);

    struct Reading {
        QString note;   // "—" without a target
        QString cents;  // "+30 cents as sung", or "Listening…"
        double dot = 0; // -1 (left end) .. 1 (right end)
        bool inTune = true;
    };
    static Reading reading(float target, float sung);
    void setReader(StockLiveView::Reader reader) { reader_ = std::move(reader); }
    // One read into the member buffer; the timer calls it.
    void refresh();
    const Reading& current() const { return current_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Session& session_;
    std::string processorID_;
    StockLiveView::Reader reader_;
    std::vector<float> buffer_;
    Reading current_;
    QTimer timer_;
};

} // namespace quorl::studio
