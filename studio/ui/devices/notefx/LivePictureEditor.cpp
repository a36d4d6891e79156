#include "studio/ui/devices/notefx/LivePictureEditor.h"

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

int displayWhole(float value, int fallback) {
    if (!std::isfinite(value)) return fallback;
    // Held well inside int before the cast; the devices publish small whole numbers.
    return int(std::trunc(std::clamp(value, -1.0e6f, 1.0e6f)));
}

EditorHelpText::EditorHelpText(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    rescale();
}

void EditorHelpText::rescale() { setFont(controlFont(10.5 * EditorMetrics::of(this).scale)); }

bool EditorHelpText::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) {
        rescale();
        return true;
    }
    return QLabel::event(event);
}

void EditorHelpText::paintEvent(QPaintEvent* event) {
    // The colour is the palette's role at drawing time, so a theme switch recolours it.
    const QColor dim = themeColorsFor(*this).dim;
    if (palette().color(QPalette::WindowText) != dim) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, dim);
        setPalette(p);
    }
    QLabel::paintEvent(event);
}

LivePictureEditor::LivePictureEditor(QString title, Session& session, std::string processorID, QWidget* parent)
    : StockEditorBase(std::move(title), session, std::move(processorID), parent) {}

QWidget* LivePictureEditor::cells(const std::vector<QWidget*>& controls) {
    auto* group = new QWidget;
    auto* layout = new StockCellsLayout(group);
    for (QWidget* control : controls) layout->addWidget(control);
    return group;
}

QWidget* LivePictureEditor::row(const std::vector<QWidget*>& sections) {
    auto* line = new QWidget;
    auto* layout = new StockRowLayout(10, line);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* section : sections) layout->addWidget(section);
    return line;
}

void LivePictureEditor::assemble(Picture live, std::vector<std::pair<QWidget*, QMargins>> rows, const QString& help,
                                 std::vector<QWidget*> trailing, bool brand, std::optional<QString> tag) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new StockHeader(this->title(), session(), processorID(), brand, std::move(tag), std::move(trailing));
    outer->addWidget(header_);
    picture_ = live;
    pictureView_ = live.view;
    live_ = qobject_cast<StockLiveView*>(live.view);
    if (live_ == nullptr) live_ = live.view->findChild<StockLiveView*>();
    liveFrame_ = new QWidget;
    auto* frame = new QVBoxLayout(liveFrame_);
    frame->addWidget(pictureView_);
    outer->addWidget(liveFrame_, 1);
    padded_.push_back({liveFrame_, live.padding});
    for (auto& [line, margins] : rows) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setSpacing(0);
        layout->addWidget(line);
        outer->addWidget(holder);
        padded_.push_back({holder, margins});
    }
    if (help.isEmpty()) {
        rescale();
        return;
    }
    help_ = new EditorHelpText(help);
    auto* helpHolder = new QWidget;
    auto* helpLayout = new QVBoxLayout(helpHolder);
    helpLayout->addWidget(help_);
    outer->addWidget(helpHolder);
    padded_.push_back({helpHolder, QMargins(12, 0, 12, 12)});
    rescale();
}

void LivePictureEditor::rescale() {
    const auto m = EditorMetrics::of(this);
    for (auto& [holder, margins] : padded_)
        holder->layout()->setContentsMargins(m.pixels(margins.left()), m.pixels(margins.top()),
                                             m.pixels(margins.right()), m.pixels(margins.bottom()));
    if (pictureView_ != nullptr) {
        pictureView_->setMinimumHeight(m.pixels(picture_.minimumHeight));
        pictureView_->setMaximumHeight(picture_.maximumHeight ? m.pixels(*picture_.maximumHeight) : QWIDGETSIZE_MAX);
    }
}

QSize LivePictureEditor::sizeHint() const { return layout() != nullptr ? layout()->sizeHint() : StockEditorBase::sizeHint(); }

bool LivePictureEditor::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) rescale();
    return StockEditorBase::event(event);
}

void LivePictureEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), themeColorsFor(*this).graphite);
}

} // namespace quorl::studio
