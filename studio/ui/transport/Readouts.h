#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace quorl::studio {

class DragNumberField;
class Explained;
class Session;
class TransportClock;

// The tempo field (drag, double-click to type) with its tap button. It shows the tap result
// while a series runs, else the tempo at the playhead; a drag previews and a release or a
// typed number commits one step through the session.
class TempoAtPlayhead final : public QWidget {
    Q_OBJECT
public:
    TempoAtPlayhead(Session& session, TransportClock& transport, QWidget* parent = nullptr);

    DragNumberField* field() const { return field_; }
    QAbstractButton* tapButton() const { return tap_; }
    // The field's explanation, which changes when the song changes tempo.
    QString explanation() const;
    double shownTempo() const;

private:
    void follow();
    Session& session_;
    TransportClock& transport_;
    DragNumberField* field_;
    QAbstractButton* tap_;
    Explained* explained_;
};

// The playhead as bars and beats over clock time (or the other way round, by a click that
// the user defaults remember as "positionShowsTime"); the count-in's beats over "COUNT-IN"
// while one runs. A fixed size for its longest text, so the playhead moving repaints it
// alone. One element for assistive technology, named "Position".
class PositionReadout final : public QWidget {
    Q_OBJECT
public:
    PositionReadout(Session& session, TransportClock& transport, QWidget* parent = nullptr);

    bool showsTime() const;
    // The two lines on show, the main one first.
    QString mainLine() const;
    QString secondLine() const;
    bool countingIn() const;
    // "Bar 1.1.1, 0:00.000", in every state.
    QString accessibleValue() const;
    int paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Session& session_;
    TransportClock& transport_;
    int paints_ = 0;
};

} // namespace quorl::studio
