#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace quorl::studio {

// A name shown as one line of plain text, cut where `truncation` says when it does not fit,
// that turns into a frameless text field ("Name") on a double-click. Return or moving the focus
// away hands the draft to `commit` exactly as typed (empty or unchanged included); Escape ends
// the edit without a commit. Each edit commits at most once. The caller owns the name and sets
// the one it then has. Main thread only.
class RenameableText final : public QWidget {
    Q_OBJECT
public:
    RenameableText(QString text, QFont font, Qt::TextElideMode truncation, std::function<void(const QString&)> commit,
                   QWidget* parent = nullptr);
    ~RenameableText() override;

    QString text;
    const QFont font;
    const Qt::TextElideMode truncation;
    const std::function<void(const QString&)> commit;
    bool editing = false;
    QString draft;
    bool focused = false;

    void setText(const QString& text);
    // The field while editing, else none.
    QLineEdit* field() const { return field_; }
    // The name as shown in the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void beginEditing();
    void finish(bool commits);
    void updateToolTip();

    QLineEdit* field_ = nullptr;
};

} // namespace quorl::studio
