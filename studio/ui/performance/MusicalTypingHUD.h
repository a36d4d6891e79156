#pragma once

#include "studio/ui/performance/CardMotion.h"
#include "studio/ui/performance/CardPart.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <set>
#include <string>

class QPainter;

namespace quorl::studio {

class Session;
struct ThemeColors;

// One labelled value of the typing overlay: a key-cap outline with the keys that change it, the
// title, and the value at the right edge of the width it is given.
struct Readout {
    QString keys, title, value;
    static constexpr double height = 15;
    void paint(QPainter& painter, const QRectF& rect, const ThemeColors& colors) const;
};

// The eighteen typing keys as a small piano: eleven white keys with seven black keys hanging
// from their top edge, each labelled with the computer key that plays it, lit while its pitch
// sounds. A change of the sounding pitches repaints only the keys whose light changed.
class KeyMap final : public CardPart {
    Q_OBJECT
public:
    static constexpr std::array<int, 11> whiteOffsets{0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17};
    static constexpr std::array<int, 7> blackOffsets{1, 3, 6, 8, 10, 13, 15};

    KeyMap(double keyWidth, double height, QWidget* parent = nullptr);

    int base() const { return base_; }
    const std::set<int>& sounding() const { return sounding_; }
    double keyWidth() const { return keyWidth_; }
    void setState(int base, const std::set<int>& sounding);

    // Where the black key of `offset` starts: centred on the left edge of the next white key.
    double blackX(int offset) const;
    // A key's rectangle in this view.
    QRectF keyRect(int offset, bool black) const;
    // Paints one key: its body, its letter and, on the C keys, the octave name.
    void key(QPainter& painter, int offset, bool black) const;
    // The computer key that plays a semitone offset ("A" … "'").
    static QString letter(int offset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double keyWidth_, height_;
    int base_ = 60;
    std::set<int> sounding_;
};

// The floating card of musical typing: the title and the track the notes go to, the key map,
// and the octave and velocity readouts. Hidden while typing is off. Reads the session's
// keyboard, live target and the theme; changes nothing and lets clicks through. It comes and
// goes with `CardMotion`. While the pointer is over the card the info strip and the help tag say
// how to give the keys back, though the card still lets every click through.
class MusicalTypingHUD final : public QWidget {
    Q_OBJECT
public:
    explicit MusicalTypingHUD(Session& session, QWidget* parent = nullptr);

    KeyMap* keyMap() const { return keyMap_; }
    // The card inside the widget (the rest is room for its shadow).
    QRectF card() const;
    // The text of the target line: the track's name, or the warning without a target.
    const QString& targetText() const { return target_; }
    bool hasTarget() const { return hasTarget_; }
    Readout octave() const;
    Readout velocity() const;
    CardMotion& motion() { return motion_; }
    const CardMotion& motion() const { return motion_; }
    // The explanation while the pointer is over the card.
    static QString explanation();
    // Whether the window's pointer is over the card.
    bool hovered() const;

    // Shadow room around the card.
    static constexpr int shadowSide = 16, shadowTop = 12, shadowBottom = 20;

signals:
    // Shown, hidden or resized: the window places its overlays again.
    void placementChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();
    void followTarget();
    void relayoutContent();
    QRectF readoutRect(int row) const;
    QRectF titleRect() const;
    Session& session_;
    KeyMap* keyMap_;
    QString target_;
    bool hasTarget_ = false;
    std::optional<std::string> targetID_;
    int shownBase_ = -1, shownVelocity_ = -1;
    double titleWidth_ = 0;
    CardMotion motion_;
    class CardHover* hover_;
};

} // namespace quorl::studio
