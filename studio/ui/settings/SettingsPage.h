#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace quorl::studio {

// A page of the settings window: a vertical scroll view holding a column of sections, 18
// points apart with 18 points of margin, as wide as the page (long footers wrap instead of
// scrolling sideways). Main thread only.
class SettingsPage : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // Appends a section (or any part) below the others; the page takes it.
    void add(QWidget* part);
    QWidget* column() const { return column_; }

    static constexpr int spacing = 18;

private:
    QWidget* column_;
    QVBoxLayout* layout_;
};

} // namespace quorl::studio
