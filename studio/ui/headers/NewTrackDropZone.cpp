/*
 * Draws the dashed add-track buttons and the drop area under the tracks, and turns drops into
 * session calls. Drag enter, leave and drop switch one flag that decides whether the outline and
 * its label are painted. A drop then takes one of two paths: a device drag under way goes through
 * DeviceDrag::load to the session's devices, otherwise local files are collected. Those files
 * share one DropFiles, count it down through queued calls, and the last one starts a single
 * import.
 */
#include "studio/ui/headers/NewTrackDropZone.h"

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <cmath>

#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/headers/HeaderSupport.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace {

constexpr int labelHeight = 14;
constexpr int labelGap = 4;

using trackheaders::plain;

} // namespace

AddTrackButton::AddTrackButton(QString t, QString h, QString s, std::function<void()> a, QWidget* parent)
    : QAbstractButton(parent), title(std::move(t)), help(std::move(h)), symbol(std::move(s)), action(std::move(a)) {
    // The body reads the members, since the parameters have been moved from by now.
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    Explained::attach(this, explained(help));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a button without an action ignores the click.
        if (action) action();
    });
}

// Measures with the font paintEvent draws in, so change both together. A title 40.2 wide gives
// ceil(40.2) + 34 = 75 wide.
QSize AddTrackButton::sizeHint() const {
    const QFontMetricsF m(controlFont(11, QFont::Medium));
    return {static_cast<int>(std::ceil(m.horizontalAdvance(title))) + 34, 26};
}

void AddTrackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& colors = ThemeColors::current();
    QColor outline = colors.hairlineBase;
    outline.setAlphaF(colors.isDark ? 0.13f : 0.16f);
    QPen pen(outline, 1);
    pen.setDashPattern({3, 3});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole stroke inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    const QColor ink = hovering ? colors.silver : colors.muted;
    const QFont font = controlFont(11, QFont::Medium);
    const QFontMetricsF m(font);
    const double textWidth = m.horizontalAdvance(title);
    const double symbolSide = SymbolImages::side(11);
    // Symbol, gap and title are centred as one group: with a side of 11 and a title 40 wide the
    // total is 56, which starts at x = 22 in a button 100 wide.
    const double total = symbolSide + 5 + textWidth;
    const double x = (width() - total) / 2.0;
    SymbolImages::draw(painter, QPointF(x + symbolSide / 2.0, height() / 2.0), symbol, 11, ink);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(x + symbolSide + 5, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
}

void AddTrackButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering = true;
    update();
}

void AddTrackButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering = false;
    update();
}

NewTrackDropZone::NewTrackDropZone(Session& s, QWidget* content, QWidget* parent)
    : QWidget(parent), session(s), content_(content) {
    setObjectName(QStringLiteral("newTrackDropZone"));
    setAcceptDrops(true);
    // Reparenting makes the zone the owner of the content, which may also be null.
    if (content_ != nullptr) content_->setParent(this);
}

QString NewTrackDropZone::label() const {
    const auto& current = DeviceDrag::current();
    if (!current) return plain(localized("New audio tracks"));
    if (const auto* instrument = std::get_if<BuiltInInstrument>(&*current))
        return plain(localized("New ") + instrument->title() + localized(" track"));
    // std::get throws when the drag holds another type, so a further kind of device needs its own
    // branch above this line.
    const auto& component = std::get<PluginComponent>(*current);
    if (component.role == PluginRole::instrument) return plain(localized("New ") + component.name + localized(" track"));
    return plain(localized("Effects go on a track"));
}

int NewTrackDropZone::contentHeight() const {
    return content_ != nullptr ? content_->sizeHint().height() : 0;
}

void NewTrackDropZone::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_ != nullptr) content_->setGeometry(0, 0, width(), contentHeight());
}

void NewTrackDropZone::paintEvent(QPaintEvent*) {
    if (!targeted) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& colors = ThemeColors::current();
    QPen pen(colors.accent, 1.5);
    // Dash lengths count in pen widths, so dividing by 1.5 gives dashes of 4 and gaps of 3 units.
    pen.setDashPattern({4 / 1.5, 3 / 1.5});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The inset is 6 plus half the pen's width, which puts the stroke's outer edge 6 in from the
    // sides.
    painter.drawRoundedRect(QRectF(rect()).adjusted(6.75, 6.75, -6.75, -6.75), 4, 4);
    painter.setFont(controlFont(10.5, QFont::Medium));
    painter.setPen(colors.accent);
    // The label sits right under the content: with content 46 tall it spans 50 to 64. The max
    // keeps the width from going negative in a very narrow zone.
    painter.drawText(QRectF(14, contentHeight() + labelGap, std::max(0, width() - 28), labelHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, label());
}

// Checks the formats alone; dropEvent may still ignore data that passes here.
bool NewTrackDropZone::takes(const QMimeData& data) { return data.hasText() || data.hasUrls(); }

void NewTrackDropZone::setTargeted(bool on) {
    if (targeted == on) return;
    targeted = on;
    update();
}

void NewTrackDropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() == nullptr || !takes(*event->mimeData())) return event->ignore();
    event->acceptProposedAction();
    setTargeted(true);
}

void NewTrackDropZone::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() == nullptr || !takes(*event->mimeData())) return event->ignore();
    event->acceptProposedAction();
}

void NewTrackDropZone::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void NewTrackDropZone::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight is cleared here, ahead of every
    // return.
    setTargeted(false);
    const QMimeData* data = event->mimeData();
    if (data == nullptr) return event->ignore();
    if (DeviceDrag::current()) {
        // The guard lets a payload that arrives after the session is gone be dropped.
        QPointer<Session> guard(&session);
        const bool read = DeviceDrag::load({data}, this, [guard](const DeviceDrag::Payload& payload) {
            if (guard) guard->devices().add(payload, std::nullopt);
        });
        if (!read) return event->ignore();
        event->acceptProposedAction();
        return;
    }
    std::vector<std::string> paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    if (paths.empty()) return event->ignore();
    auto files = std::make_shared<DropFiles>();
    // Set to the full count before any report is queued, so zero is reached by the last file and
    // not earlier.
    files->remaining = static_cast<int>(paths.size());
    // Counts drops, not files; report takes it back once per drop.
    ++loading_;
    // Each file reports back on a later turn of the main thread, as a load would.
    QPointer<NewTrackDropZone> self(this);
    for (const std::string& path : paths)
        QMetaObject::invokeMethod(this, [self, files, path] {
            if (self) self->report(files, path);
        }, Qt::QueuedConnection);
    event->acceptProposedAction();
}

void NewTrackDropZone::report(const std::shared_ptr<DropFiles>& files, const std::string& url) {
    // A file that is not audio still counts down. Three files with one text file among them end in
    // one import of two.
    if (Session::isAudioFile(url)) files->urls.push_back(url);
    if (--files->remaining > 0) return;
    --loading_;
    // The playhead is read when the last file reports, not at the moment of the drop.
    if (!files->urls.empty()) session.importAudio(files->urls, std::nullopt, session.transportClock().position());
}

} // namespace quorl::studio
