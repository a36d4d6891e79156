#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "studio/model/seams/TimerService.h"
#include "studio/ui/shell/WindowRules.h"

class QLabel;

namespace quorl::studio {

class Explained;
class Session;
class Themed;
class TransportClock;

// Each track's share of the render time, the largest twelve, refreshed every 0.5 s on the
// session's timer service while shown.
class TrackLoads final : public QWidget {
    Q_OBJECT
public:
    explicit TrackLoads(Session& session, QWidget* parent = nullptr);
    const std::vector<TrackLoad>& rows() const { return rows_; }
    QString header() const;
    void rebuild();
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Session& session_;
    std::vector<TrackLoad> rows_;
    QLabel* header_;
    QLabel* empty_;
    QLabel* footer_;
    QWidget* rowsArea_;
    Timer refresh_;
    friend class TrackLoadRows;
};

// The status bar's load readout: a level bar, "DSP n%" and the delay compensation, coloured by
// how close the engine is to dropping out; a click opens the track loads.
class DSPReadout final : public QWidget {
    Q_OBJECT
public:
    DSPReadout(Session& session, TransportClock& transport, QWidget* parent = nullptr);
    DSPLevel level() const;
    QString text() const;
    QString pdc() const;
    double barWidth() const;
    std::uint64_t overloadsSeen() const { return overloadsSeen_; }
    bool showsTracks() const { return popover_ && popover_->isVisible(); }
    TrackLoads* trackLoads() const;
    QSize sizeHint() const override;
    // The clock the three-second dropout window is judged by; tests replace it.
    static inline std::function<std::chrono::steady_clock::time_point()> now;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void follow();
    void toggleTracks();
    Session& session_;
    TransportClock& transport_;
    std::uint64_t overloadsSeen_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastOverloadAt_;
    QPointer<QWidget> popover_;
    Explained* explained_ = nullptr;
};

} // namespace quorl::studio
