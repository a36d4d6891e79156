/*
 * Shows where a track's output goes and opens the menu that changes it. The picker holds its own
 * copies of the track and its slice, and two painted children read their text and colours back
 * from it whenever they draw. New inputs arrive from the host through `setInputs` or from the
 * session through `follow`, and both end in `refresh`, which settles the height, the help text and
 * the repaint. A left press on the face goes to `open`, which builds a new menu from the current
 * track.
 */
#include "studio/ui/mixer/OutputPicker.h"

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/mixer/RoutingMenuItems.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorl::studio {

namespace {
// With the source line the picker is 17 + 11 - 5 = 23 points tall, without it 17.
constexpr int buttonHeight = 17, lineHeight = 11, lineOverlap = 5;
} // namespace

// The picker's face: painted, so a name is never read as markup, and elided at the tail.
class OutputPicker::Button final : public QWidget {
public:
    explicit Button(OutputPicker& picker) : QWidget(&picker), picker_(picker) { setCursor(Qt::ArrowCursor); }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& palette = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath well;
        well.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(well, paletteColor(palette.well));
        const QColor color = picker_.labelColor();
        // The arrow down and to the right, 7.5-point symbol size.
        const QRectF arrow(6, (height() - 6) / 2.0, 6, 6);
        painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(arrow.topLeft(), arrow.bottomRight());
        painter.drawPolyline(QPolygonF{QPointF(arrow.left() + 2, arrow.bottom()), arrow.bottomRight(),
                                       QPointF(arrow.right(), arrow.top() + 2)});
        const QFont font = controlFont(9.5, QFont::Medium);
        painter.setFont(font);
        painter.setPen(color);
        // The arrow spans 6 to 12, so the text starts at 15 and ends 6 points before the right
        // edge: 63 points of text in a width of 84. The clamp keeps a very narrow button from
        // giving a negative width.
        const QRectF text(arrow.right() + 3, 0, std::max(0.0, width() - arrow.right() - 9), height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(picker_.destinationText(), Qt::ElideRight, text.width()));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Accepted for every button, so a press stops here rather than passing on to the parent
        // widgets, though only the left one opens the menu.
        event->accept();
        if (event->button() == Qt::LeftButton) picker_.open(event->globalPosition().toPoint());
    }

private:
    OutputPicker& picker_;
};

class OutputPicker::SourceLine final : public QWidget {
public:
    explicit SourceLine(OutputPicker& picker) : QWidget(&picker), picker_(picker) {
        // This line is created after the button and so lies above it, covering its lowest 5
        // points. Without this attribute, presses there would miss the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QString text = picker_.sourceText();
        // A line that is only reserved stays visible and keeps its height but paints nothing.
        if (text.isEmpty()) return;
        QPainter painter(this);
        const QFont font = controlFont(8.5);
        painter.setFont(font);
        painter.setPen(paletteColor(ThemeStore::shared().palette().dim));
        // Eliding in the middle keeps the end of the text, where the output pair stands, as long
        // as there is room.
        painter.drawText(QRectF(rect()), Qt::AlignHCenter | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, width()));
    }

private:
    OutputPicker& picker_;
};

OutputPicker::OutputPicker(Session& session, Track track, TrackSlice slice, bool reservesSourceLine, QWidget* parent)
    : QWidget(parent), session_(session), track_(std::move(track)), slice_(std::move(slice)),
      reservesSourceLine_(reservesSourceLine), button_(new Button(*this)), source_(new SourceLine(*this)) {
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, [this] { update(); });
    connect(&session_, &Session::stateChanged, this, &OutputPicker::follow);
    refresh();
}

void OutputPicker::follow() {
    const Track* now = session_.state().track(track_.id);
    // The track has left the project: the last inputs stay on show until the host removes this
    // widget.
    if (now == nullptr) return;
    const auto& slices = session_.slices();
    const auto found = slices.find(track_.id);
    TrackSlice slice = found != slices.end() ? found->second : TrackSlice{};
    // The session reports changes to other tracks too; stopping here spares a refresh when neither
    // input differs.
    if (*now == track_ && slice == slice_) return;
    setInputs(*now, std::move(slice));
}

void OutputPicker::setInputs(Track track, TrackSlice slice) {
    track_ = std::move(track);
    slice_ = std::move(slice);
    refresh();
}

QWidget* OutputPicker::sourceLine() const { return source_; }
QWidget* OutputPicker::button() const { return button_; }

QString OutputPicker::destinationText() const {
    // The name comes from the slice but the colour from the track's `output`, so `setInputs` must
    // be given a track and slice of the same state, or the two can disagree.
    return QString::fromStdString(slice_.outputName.value_or(localized("Master")));
}

QString OutputPicker::sourceText() const {
    if (!track_.source) return {};
    return QString::fromStdString(localized("from ") + slice_.sourceName.value_or(localized("instrument")) + " " +
                                  track_.source->label());
}

QColor OutputPicker::labelColor() const {
    const auto& palette = ThemeStore::shared().palette();
    return paletteColor(track_.output ? palette.silver : palette.muted);
}

std::unique_ptr<QMenu> OutputPicker::menu() const {
    auto built = std::make_unique<QMenu>();
    OutputMenuItems(*built, session_, track_);
    return built;
}

void OutputPicker::open(QPoint global) {
    std::unique_ptr<QMenu> built = menu();
    // The replacement gets a menu that is destroyed when this function returns, so it must not
    // keep the reference.
    if (showMenu) return showMenu(*built, global);
    // Owned by the picker while it shows, gone once closed; never a nested loop in the press.
    QMenu* shown = built.release();
    // The flags are passed along because `setParent` with a parent alone clears them, and the menu
    // would become an embedded child instead of a popup.
    shown->setParent(this, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(global);
}

// Also runs from the constructor, where `help_` is still null and gets attached; later calls
// change its entry only if the wording differs, as when the track's kind does.
void OutputPicker::refresh() {
    const bool line = track_.source.has_value() || reservesSourceLine_;
    source_->setVisible(line);
    setFixedHeight(buttonHeight + (line ? lineHeight - lineOverlap : 0));
    const QString help = QString::fromStdString(localized("Output: where this ") +
                                                localized(track_.kind == TrackKind::bus ? "bus" : "track") +
                                                localized(" goes"));
    if (help_ == nullptr)
        help_ = Explained::attach(button_, explained(help));
    else if (help_->entry().text != help)
        help_->setEntry(explained(help));
    // A new name or colour need not change the size or visibility, so the repaint is asked for
    // explicitly.
    button_->update();
    source_->update();
}

void OutputPicker::resizeEvent(QResizeEvent*) {
    button_->setGeometry(0, 0, width(), buttonHeight);
    // Placed even while hidden, at 12 to 23 points, so it is already in position when a track
    // gains a source.
    source_->setGeometry(0, buttonHeight - lineOverlap, width(), lineHeight);
}

} // namespace quorl::studio
