#include "studio/ui/controls/number/DragNumberField.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorl::studio {

namespace {

QFont fieldFont() { return controlFont(13, QFont::Medium, true); }

// Read as a spin box showing the formatted value; while typing, the text field inside it (named
// "Value") is what assistive technology edits.
class FieldAccessible final : public QAccessibleWidget {
public:
    explicit FieldAccessible(DragNumberField* field) : QAccessibleWidget(field, QAccessible::SpinBox) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return static_cast<DragNumberField*>(widget())->shownText();
        return QAccessibleWidget::text(t);
    }
};

} // namespace

// The typing field: no frame, the field's font, centred. Escape is taken here, so a popup the
// field sits in stays open.
class DragNumberField::Editor final : public QLineEdit {
public:
    explicit Editor(DragNumberField* field) : QLineEdit(field), field_(field) {
        setFrame(false);
        setFont(fieldFont());
        setAlignment(Qt::AlignCenter);
        setPlaceholderText(QString());
        setAccessibleName(QStringLiteral("Value"));
        setAttribute(Qt::WA_TranslucentBackground);
        setStyleSheet(QStringLiteral("background: transparent;"));
        connect(this, &QLineEdit::returnPressed, field, &DragNumberField::finishEditing);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            field_->cancelEditing();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    bool event(QEvent* event) override {
        // Escape is claimed before shortcuts and dialogs see it.
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        // `editingFinished` is skipped on an unchanged text; the field's own guard makes one
        // entry commit once however many ways typing ends.
        field_->finishEditing();
    }

private:
    DragNumberField* field_;
};

DragNumberField::DragNumberField(double value, NumberRange range, double step, Format format, double width,
                                 Action preview, Action commit, QWidget* parent)
    : QWidget(parent), value_(value), range_(range), step_(step), format_(std::move(format)),
      preview_(std::move(preview)), commit_(std::move(commit)), surface_(new DragSurface::SurfaceView(this)) {
    static const bool registered = [] {
        registerAccessible(DragNumberField::staticMetaObject.className(), [](QObject* o) -> QAccessibleInterface* {
            return new FieldAccessible(static_cast<DragNumberField*>(o));
        });
        return true;
    }();
    (void)registered;
    setFixedSize(static_cast<int>(std::lround(width)), 22);
    surface_->setGeometry(rect());
    surface_->configure({[this](DragSurface::Phase phase, QSizeF travel, Modifiers m) { dragged(phase, travel, m); },
                         [this] { beginEditing(); }, Qt::SizeVerCursor, true});
}

DragNumberField::~DragNumberField() {
    // No commit from a field that goes while typing: its caller may be going too. The editor
    // goes first, while the focus-out it may get still finds a whole field.
    editing_ = false;
    delete editor_;
    editor_ = nullptr;
}

void DragNumberField::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    if (!drag_.dragValue) update();
}

QString DragNumberField::shownText() const {
    const double shown = drag_.dragValue.value_or(value_);
    return format_ ? QString::fromStdString(format_(shown)) : QString();
}

QString DragNumberField::text() const { return editor_ != nullptr ? editor_->text() : QString(); }
bool DragNumberField::focused() const { return editor_ != nullptr && editor_->hasFocus(); }
QWidget* DragNumberField::editor() const { return editor_; }

void DragNumberField::dragged(DragSurface::Phase phase, QSizeF travel, Modifiers modifiers) {
    switch (phase) {
    case DragSurface::Phase::began:
        travel_ = 0;
        break;
    case DragSurface::Phase::changed:
        travel_ = travel.height();
        if (const auto v = drag_.changed(value_, range_, step_, travel.height(), modifiers.contains(Modifier::shift))) {
            update();
            if (preview_) preview_(*v);
        }
        break;
    case DragSurface::Phase::ended:
        if (const auto v = drag_.ended()) {
            update();
            // Released where it was pressed, the drag leaves the value as it was: the quantum
            // would otherwise move an off-grid value (a normalized gain, a typed one) to the
            // nearest step with no travel at all. The caller still hears the gesture end.
            if (commit_) commit_(travel_ == 0 ? value_ : *v);
        }
        break;
    }
}

void DragNumberField::beginEditing() {
    if (editor_ == nullptr) {
        editor_ = new Editor(this);
        editor_->setGeometry(rect().adjusted(3, 0, -3, 0));
    }
    editor_->setText(format_ ? QString::fromStdString(format_(value_)) : QString());
    editing_ = true;
    surface_->hide();
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
    update();
}

void DragNumberField::closeEditor() {
    if (editor_ == nullptr) return;
    Editor* closing = editor_;
    editor_ = nullptr;
    // Hiding takes the focus away; the focus-out it sends finds typing over already.
    closing->hide();
    closing->deleteLater();
    surface_->show();
    update();
}

void DragNumberField::finishEditing() {
    if (!editing_) return;
    editing_ = false;
    const QString typed = text();
    closeEditor();
    const auto number = readTypedNumber(typed.toStdString());
    // "nan" and "inf" read as numbers but name no value in any range: dropped like other text,
    // so a typed word never lands on the range's end.
    if (number && std::isfinite(*number) && commit_) commit_(clampToRange(*number, range_));
}

void DragNumberField::cancelEditing() {
    if (!editing_) return;
    editing_ = false;
    closeEditor();
}

void DragNumberField::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    frame.addRoundedRect(box, 3, 3);
    painter.fillPath(frame, paletteColor(palette.well));
    if (editing_)
        painter.setPen(QPen(paletteColor(palette.accent), 1));
    else
        painter.setPen(QPen(toQColor(Theme::hairlineStrong()), 0.5));
    painter.drawPath(frame);
    if (editing_) return;
    painter.setFont(fieldFont());
    painter.setPen(paletteColor(palette.silver));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

} // namespace quorl::studio
