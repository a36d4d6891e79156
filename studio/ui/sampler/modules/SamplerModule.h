#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace quorl::studio {

// The card that frames one section of the sampler: a glowing dot in the section's tint, the
// title in capitals, an optional accessory at the right of the title row, and the content
// below, on a rounded card shaded from `raised` to `surface`.
class SamplerModule final : public QWidget {
public:
    SamplerModule(const QString& title, QColor tint, QWidget* accessory, QWidget* content, QWidget* parent = nullptr);
    QString title() const { return title_; }
    void setTint(QColor tint);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
    QColor tint_;
    QLabel* titleLabel_ = nullptr;
};

} // namespace quorl::studio
