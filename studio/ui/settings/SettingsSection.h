#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

#include "studio/ui/theme/ThemeStore.h"

class QLabel;
class QVBoxLayout;

namespace quorl::studio {

// A titled box of settings rows: the title upper-cased in the eyebrow font, the rows in a
// rounded box 10 points apart, and an optional footer that wraps within the page. The box is
// filled with `surface` and outlined half a point wide in `hairlineBase`, translucent by the
// palette's darkness; colours are read at every paint. Main thread only.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString& title, std::optional<QString> footer = std::nullopt, QWidget* parent = nullptr);

    // Appends a row (or any control) to the box; the box takes it.
    void add(QWidget* row);
    QVBoxLayout* rows() const { return rows_; }
    QWidget* box() const { return box_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* footerLabel() const { return footer_; } // none without a footer

    // The outline of boxes and choices: `hairlineBase` at 13 % on a dark palette, 16 % on a light one.
    static QColor outline(const Palette& palette);

private:
    QLabel* title_;
    QWidget* box_;
    QVBoxLayout* rows_;
    QLabel* footer_ = nullptr;
};

} // namespace quorl::studio
