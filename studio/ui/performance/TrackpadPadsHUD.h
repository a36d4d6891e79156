#pragma once

#include "studio/model/input/TrackpadPads.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <set>

class QPainter;

namespace quorl::studio {

class Session;

// The floating card of the trackpad pads: the title, the track they play, how strikes become
// loudness, how to give the trackpad back, and the pads as they lie on the trackpad (upper row
// first), each lit while it sounds. Hidden while the pads are off. Reads the session and the
// theme; changes nothing and lets clicks through.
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
    // Paints one pad cell: its name and note, filled in the accent while lit.
    void pad(QPainter& painter, const TrackpadPads::Pad& pad, bool lit, const QRectF& rect) const;

    static constexpr int shadowSide = 16, shadowTop = 12, shadowBottom = 20;

signals:
    void placementChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void relayoutContent();
    void followLit();
    Session& session_;
    TrackpadPads& pads_;
    std::set<int> shownLit_;
};

} // namespace quorl::studio
