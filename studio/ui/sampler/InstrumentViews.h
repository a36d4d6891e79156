#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

#include "studio/ui/theme/ThemeStore.h"

namespace quorl::studio {

class Session;

// A 9-point circle in the track's colour, read from the session at every paint.
class TrackDot final : public QWidget {
public:
    TrackDot(Session& session, std::string trackID, QWidget* parent = nullptr);
    void setTrack(std::string trackID);
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Session& session_;
    std::string trackID_;
};

// A plain-text label in one colour of the palette, taken again on every theme switch.
class PaletteLabel final : public QLabel {
public:
    using Role = std::uint32_t Palette::*;
    PaletteLabel(const QString& text, QFont font, Role role, QWidget* parent = nullptr);
    void setRole(Role role);
    Role role() const { return role_; }

private:
    void recolor();
    Role role_;
};

// Keeps the widget filled with the palette's `graphite` across theme switches.
void fillWithGraphite(QWidget& widget);

} // namespace quorl::studio
