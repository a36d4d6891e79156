#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLineEdit;

namespace quorl::studio {

// The search field at the top of a list pane: a magnifying glass, a borderless text field
// with the prompt as placeholder and accessible name, a clear button while there is text, and
// the caller's accessory, on a `well` ground 30 points high inside 10-point side and 8-point
// top and bottom margins (46 points in all). The caller owns the search: every keystroke is
// reported at once through `textChanged`; Escape in the field and the clear button empty the
// text and do nothing else (Escape is taken by the field, so it closes nothing around it).
// `focusedChanged` reports the field's keyboard focus, `setFocused` moves it. Main thread only.
class PaneSearchField final : public QWidget {
    Q_OBJECT
public:
    explicit PaneSearchField(QString prompt, QString text = {}, QWidget* parent = nullptr);

    const QString prompt;
    QString text() const;
    void setText(const QString& text);
    bool focused() const;
    void setFocused(bool focused);
    // Extra content at the right end; the field takes it over. None removes it.
    void setAccessory(QWidget* accessory);
    QWidget* accessory() const { return accessory_; }

    QLineEdit* field() const { return field_; }
    QAbstractButton* clearButton() const { return clear_; }

    static constexpr int fieldHeight = 46;
    QSize sizeHint() const override { return {200, fieldHeight}; }

signals:
    void textChanged(const QString& text);
    void focusedChanged(bool focused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* field_;
    QAbstractButton* clear_;
    QPointer<QWidget> accessory_;
};

} // namespace quorl::studio
