#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace quorl::studio {

// A collapsible section header of a list pane, 26 points high with 12 points of side padding:
// a disclosure button (the chevron, turned down while open; the title upper-cased by the user's
// locale in the eyebrow font; the count when given), flexible space and the caller's trailing
// content. The caller owns `open`: a click on the disclosure toggles it and reports the new
// value through `openChanged`, and the caller shows or hides its rows. The header reads as a
// heading; its disclosure reads as the title as written, with the value "Open" or "Closed".
// Main thread only.
class PaneSectionHeader final : public QWidget {
    Q_OBJECT
public:
    PaneSectionHeader(QString title, std::optional<long long> count, bool open, QWidget* parent = nullptr);

    const QString title;
    std::optional<long long> count() const { return count_; }
    void setCount(std::optional<long long> count);
    bool open() const { return open_; }
    void setOpen(bool open);
    // Content at the right end; the header takes it over. None removes it.
    void setTrailing(QWidget* trailing);

    // The title as shown: upper-cased with the rules of the user's locale.
    QString shownTitle() const;
    QAbstractButton* disclosure() const { return disclosure_; }
    // The chevron's turn in degrees (0 pointing right, 90 down), eased over 0.15 s.
    double chevronAngle() const { return angle_; }

    static constexpr int barHeight = 26;
    QSize sizeHint() const override;

signals:
    void openChanged(bool open);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PaneDisclosure;
    void place();
    void turnChevron();

    std::optional<long long> count_;
    bool open_;
    double angle_;
    QAbstractButton* disclosure_;
    QPointer<QWidget> trailing_;
    QVariantAnimation* turn_;
};

} // namespace quorl::studio
