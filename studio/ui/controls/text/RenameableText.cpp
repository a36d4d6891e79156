#include "studio/ui/controls/text/RenameableText.h"
#include "studio/ui/controls/text/BoundedText.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/InfoStrip.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextDocument>

namespace quorl::studio {
namespace {

// A tooltip shows markup when its text looks like markup; a name never is, so one that looks
// like it is shown escaped.
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// The field of an edit. Return and Escape end the edit here and go no further (no dialog's
// default button, no popup closes); losing the focus ends it too, except to the field's own
// context menu.
class NameField final : public QLineEdit {
public:
    NameField(std::function<void(bool)> finish, std::function<void(bool)> focus, QWidget* parent)
        : QLineEdit(parent), finish_(std::move(finish)), focus_(std::move(focus)) {}
    // The owner is going: nothing is reported any more.
    void detach() {
        finish_ = nullptr;
        focus_ = nullptr;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            report(finish_, true);
            return;
        case Qt::Key_Escape:
            event->accept();
            report(finish_, false);
            return;
        default:
            QLineEdit::keyPressEvent(event);
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        report(focus_, true);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (event->reason() == Qt::PopupFocusReason) return;
        report(focus_, false);
    }

private:
    // Through a copy: the call may detach this field, which drops the stored function.
    static void report(const std::function<void(bool)>& to, bool value) {
        if (const auto call = to) call(value);
    }

    std::function<void(bool)> finish_;
    std::function<void(bool)> focus_;
};

} // namespace

RenameableText::RenameableText(QString text, QFont font, Qt::TextElideMode truncation,
                               std::function<void(const QString&)> commit, QWidget* parent)
    : QWidget(parent), text(std::move(text)), font(std::move(font)), truncation(truncation), commit(std::move(commit)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    reportsToInfoStrip(this, explained(QString()));
    updateToolTip();
}

RenameableText::~RenameableText() {
    if (field_ != nullptr) static_cast<NameField*>(field_)->detach();
}

void RenameableText::setText(const QString& value) {
    if (value == text) return;
    text = value;
    updateToolTip();
    updateGeometry();
    update();
}

void RenameableText::updateToolTip() {
    const QString explanation = boundedText(text) + QStringLiteral(" \u00B7 double-click to rename");
    if (auto* strip = findChild<Explained*>(QString(), Qt::FindDirectChildrenOnly)) strip->setEntry(explained(explanation));
    setToolTip(plainToolTip(explanation));
}

QString RenameableText::shownText() const {
    return QFontMetrics(font).elidedText(boundedText(text), truncation, width(), Qt::TextSingleLine);
}

QSize RenameableText::sizeHint() const {
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(boundedText(text)) + 2, metrics.height() + 2);
}

QSize RenameableText::minimumSizeHint() const {
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(QStringLiteral("\u2026")) + 2, metrics.height() + 2);
}

void RenameableText::paintEvent(QPaintEvent*) {
    if (editing) return;
    QPainter painter(this);
    painter.setFont(font);
    painter.setPen(paletteColor(ThemeStore::shared().palette().silver));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void RenameableText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (field_ != nullptr) field_->setGeometry(rect());
}

void RenameableText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || editing) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    beginEditing();
}

void RenameableText::beginEditing() {
    draft = text;
    editing = true;
    auto* field = new NameField([this](bool commits) { finish(commits); },
                                [this](bool inside) {
                                    focused = inside;
                                    if (!inside) finish(true); // does nothing once the edit ended
                                },
                                this);
    field->setObjectName(QStringLiteral("Name"));
    field->setAccessibleName(QStringLiteral("Name"));
    field->setFrame(false);
    field->setPlaceholderText(QString());
    field->setFont(font);
    field->setText(draft);
    connect(field, &QLineEdit::textChanged, this, [this](const QString& typed) { draft = typed; });
    field->setGeometry(rect());
    field_ = field;
    field->show();
    focused = true;
    field->setFocus(Qt::OtherFocusReason);
    update();
}

void RenameableText::finish(bool commits) {
    if (!editing) return;
    editing = false;
    focused = false;
    const QString typed = draft;
    if (QLineEdit* field = field_) {
        field_ = nullptr;
        // The field may keep Qt's focus while hidden and lose it only when the next edit's field
        // takes it: by then it must report nothing, or it would end that edit at once.
        static_cast<NameField*>(field)->detach();
        field->hide();
        field->deleteLater();
    }
    update();
    if (commits && commit) commit(typed);
}

} // namespace quorl::studio
