#pragma once

// Small building blocks the inspector's rows share: plain-text labels in the theme's colours,
// chip buttons, the padded card of a device row and the titled section.

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <functional>

class QVBoxLayout;

namespace quorl::studio {

class Eyebrow;
class Hairline;

// A one-line plain-text label in the system font at `points`, coloured with a palette field.
QLabel* inspectorText(const QString& text, double points, QFont::Weight weight, std::uint32_t rgb,
                      bool monospaced = false, QWidget* parent = nullptr);
void setTextColor(QLabel& label, const QColor& color);

// Gives a view a name as its explanation: the info strip shows it as it is and the tooltip as
// plain text (a name from a project is never markup).
void explainName(QWidget* view, const QString& name);

// A chip button (its text plain, "&" kept) that runs `action` on click.
QPushButton* chipButton(const QString& text, bool prominent, std::function<void()> action, QWidget* parent = nullptr);

// The card a device row sits on: padded 10 points, a rounded `well` rectangle of radius 4.
class InspectorCard : public QFrame {
    Q_OBJECT
public:
    explicit InspectorCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A titled section: the eyebrow title over the content, 10 points apart, padded 14 points on
// every side and as wide as it is given, with a plain hairline along its bottom edge (the last
// section's too, so every section closes with one).
class InspectorSection final : public QWidget {
    Q_OBJECT
public:
    InspectorSection(const QString& title, QWidget* content, QWidget* parent = nullptr);
    const QString title;
    QWidget* content() const { return content_; }
    Eyebrow* eyebrow() const { return eyebrow_; }
    Hairline* closingLine() const { return line_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
    Eyebrow* eyebrow_;
    Hairline* line_;
};

} // namespace quorl::studio
