#pragma once

#include "studio/model/input/TrackpadPads.h"
#include "studio/ui/performance/CardMotion.h"
#include "studio/ui/performance/CardPart.h"
#include "studio/ui/performance/FramePump.h"
#include "studio/ui/performance/Tween.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <map>
#include <set>

class QPainter;

namespace quorl::studio {

class Session;
class TrackpadPadsHUD;

// The pad cells of the pads card: a pad's light repaints that cell alone.
class PadGrid final : public CardPart {
    Q_OBJECT
public:
    explicit PadGrid(TrackpadPadsHUD& hud);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TrackpadPadsHUD& hud_;
};

// The floating card of the trackpad pads: the title, the track they play, how strikes become
// loudness, how to give the trackpad back, and the pads as they lie on the trackpad (upper row
// first), each lit while it sounds. Hidden while the pads are off. Reads the session and the
// theme; changes nothing and lets clicks through. It comes and goes with `CardMotion`; a pad's
// light fades in over 0.02 s and out over 0.18 s on the ease-out curve.
class TrackpadPadsHUD final : public QWidget {
    Q_OBJECT
public:
    explicit TrackpadPadsHUD(Session& session, QWidget* parent = nullptr);

    QRectF card() const;
    // The grid's width for the current pad count: 330 points with 6 pads, 230 with 4.
    double gridWidth() const;
    // The cell of pad `index` in this widget.
    QRectF cellRect(int index) const;
    // The hint line for the current strike and velocity settings.
    QString strikeHint() const;
    static QString escapeHint();
    // The text column: 190 points, or the widest hint where that is wider.
    double textWidth() const;
    // Paints one pad cell: its name and note, filled in the accent while lit (`light` 1), in the
    // well while dark (0), and between the two while the light fades.
    void pad(QPainter& painter, const TrackpadPads::Pad& pad, double light, const QRectF& rect) const;
    // How far pad `index` is lit now, 0 … 1.
    double light(int index) const;
    CardMotion& motion() { return motion_; }
    const CardMotion& motion() const { return motion_; }
    PadGrid* grid() const { return grid_; }

    static constexpr double lightUp = 0.02, lightDown = 0.18;

    static constexpr int shadowSide = 16, shadowTop = 12, shadowBottom = 20;

signals:
    void placementChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class PadGrid;
    void follow();
    void relayoutContent();
    void followLit();
    bool fadeLights(double now);
    void paintCells(QPainter& painter, const QRectF& dirty) const;
    Session& session_;
    TrackpadPads& pads_;
    std::set<int> shownLit_;
    PadGrid* grid_;
    CardMotion motion_;
    std::map<int, Tween> lights_;
    std::set<int> fading_;
    FramePump lightFrames_;
};

} // namespace quorl::studio
