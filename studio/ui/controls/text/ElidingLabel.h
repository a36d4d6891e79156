#pragma once

#include <QLabel>

namespace quorl::studio {

// A one-line plain label that asks for its whole text's width but gives way, down to
// `narrowest`, where its row has less room, its text then shortened with "…" where `mode`
// says. The whole text stays its accessible name and tooltip. Main thread only.
class ElidingLabel final : public QLabel {
    Q_OBJECT
public:
    ElidingLabel(const QString& text, Qt::TextElideMode mode, int narrowest, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    QString full_;
    Qt::TextElideMode mode_;
    int narrowest_;
};

} // namespace quorl::studio
