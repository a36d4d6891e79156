/*
 * Draws one drum pad, plays its note while it is pressed and takes sounds dropped on it. What it
 * shows comes in from outside through setFields and setLit; clearing, loading and swapping pads go
 * to the session's devices, and the cell changes none of its fields for them. A press starts the
 * note, and release, drag, hiding, a deactivated window and destruction all end it through
 * noteOff. A drop is tried as a project source, then as files, then as another pad's text.
 * Painting goes through a cached picture that is redrawn when something it depends on changes.
 */
#include "studio/ui/sampler/drumkit/PadCell.h"

#include "studio/model/placement/PadDrag.h"
#include "studio/model/values/Grid.h"
#include "studio/model/project/Waveform.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/SourceDrag.h"
#include "studio/ui/controls/support/Blur.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace padcell_detail {

constexpr double radius = 5;
constexpr double glowRadius = 10;
// Pad 0 is note 36 and pad 15 is note 51. Press and release both add it to the same pad index, so
// the note that stops is the one that started.
constexpr int baseNote = 36;

QColor padFaded(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QFont padFont(double points, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}


bool audioExtension(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty()) return false;
    const std::string wanted = suffix.toStdString();
    const auto& types = Session::audioTypes();
    return std::find(types.begin(), types.end(), wanted) != types.end();
}

// A source payload names the project's own data: only sources the project holds, and only
// ranges inside them, are passed on.
bool checked(const Session& session, const SourceDrag& drag) {
    const AudioSource* source = session.state().source(drag.sourceID);
    if (source == nullptr) return false;
    if (!drag.range) return true;
    const auto& r = *drag.range;
    // The range is half open. For a source of 1000 frames, 0 to 1000 passes, 0 to 1001 fails and
    // so does the empty 500 to 500. A frameCount of 0 or less sets no upper bound.
    return r.start >= 0 && r.end > r.start && (source->frameCount <= 0 || r.end <= source->frameCount);
}

} // namespace padcell_detail

// ---------------------------------------------------------------- waveform

std::vector<QLineF> PadWaveform::lines(double width, double height) const {
    std::vector<QLineF> out;
    // An end at or before the start stands for everything from the start on: 0 and 0 with 48000
    // frames gives 0 to 48000. The width check below also keeps the column count at 1 or more, so
    // the step is never divided by zero.
    const std::int64_t e = end > start ? end : frames;
    if (!pyramid || start >= e || width <= 2) return out;
    const int n = int(width / 2);
    const double f = double(e - start) / double(n);
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const std::int64_t from = start + std::int64_t(f * i);
        // A short sound has fewer frames than columns, so the span is held to one frame at least.
        // With 10 frames over 50 columns, f is 0.2 and the first five columns all read frame 0.
        const std::int64_t to = std::max(from + 1, start + std::int64_t(f * (i + 1)));
        const auto peak = pyramid->peak(from, to, f);
        if (!peak) continue;
        // The larger side of the peak is drawn both up and down, so the picture is symmetrical:
        // low -0.8 and high 0.3 in a height of 40 give a line from 4 to 36.
        const double a = std::max(std::fabs(double(peak->low)), std::fabs(double(peak->high)));
        out.emplace_back(2.0 * i, height / 2 - height * a / 2, 2.0 * i, height / 2 + height * a / 2);
    }
    return out;
}

void PadWaveform::draw(QPainter& painter, const QRectF& area) const { draw(painter, area, lines(area.width(), area.height()), color); }

void PadWaveform::draw(QPainter& painter, const QRectF& area, const std::vector<QLineF>& lines, const QColor& color) {
    if (lines.empty()) return;
    painter.save();
    // Vertical lines on whole points: no smoothing needed, and one call strokes them all.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(area.topLeft());
    painter.setPen(QPen(color, 1.0));
    painter.drawLines(lines.data(), int(lines.size()));
    painter.restore();
}

// ---------------------------------------------------------------- file collector

void FileCollector::add(int index, std::optional<std::string> address) {
    std::vector<std::string> list;
    bool last = false;
    {
        // The lock covers both the list and the count, so calls from several threads can't both
        // see the count reach 0. A missing address counts as an answer too; otherwise it would
        // keep done_ from running. The callback runs after the lock is released.
        std::lock_guard<std::mutex> held(lock_);
        if (address) urls_[index] = std::move(*address);
        --remaining_;
        list.reserve(urls_.size());
        for (const auto& [at, url] : urls_) list.push_back(url);
        last = remaining_ == 0;
    }
    if (last && done_) done_(std::move(list));
}

// ---------------------------------------------------------------- the cell

PadCell::PadCell(Session& session, std::string processorID, std::string trackID, int index,
                 std::function<void()> select, QWidget* parent)
    : QWidget(parent), pad(index), session_(session), processorID_(std::move(processorID)),
      trackID_(std::move(trackID)), select_(std::move(select)) {
    setMinimumSize(84, 44);
    setAcceptDrops(true);
    // Made once: a frame of the lights paints every lit cell.
    numberFont_ = padcell_detail::padFont(10, QFont::Black);
    nameFont_ = padcell_detail::padFont(10, QFont::Medium);
    setAttribute(Qt::WA_Hover, false);
    setFocusPolicy(Qt::NoFocus);
    // Has to come before refreshTexts, which writes into the entry.
    explained_ = Explained::attach(this, explained(hoverText(pad, false)));
    refreshTexts();
}

// Sends a note off that is still due, so the session must outlive the cell.
PadCell::~PadCell() { noteOff(); }

QString PadCell::hoverText(int pad, bool hasSound) {
    if (!hasSound) return QStringLiteral("Pad %1 — drop a sound here").arg(pad + 1);
    return QStringLiteral("Pad %1 · %2 — click to play, drag onto another pad to swap")
        .arg(pad + 1)
        .arg(QString::fromStdString(Pitch::name(padcell_detail::baseNote + pad)));
}

QString PadCell::spokenName(int pad, const std::optional<QString>& name) {
    return QStringLiteral("Pad %1, %2").arg(pad + 1).arg(name.value_or(QStringLiteral("Empty")));
}

QString PadCell::dragText(int pad) { return QString::fromStdString(PadDrag::text(pad)); }

void PadCell::setFields(Fields fields) {
    if (fields == fields_) return;
    // Compared before the move below overwrites the old fields. A change in lit or selected alone
    // keeps both the wave lines and the texts.
    const bool texts = fields.zone.has_value() != fields_.zone.has_value() || fields.name != fields_.name;
    if (fields.zone != fields_.zone || fields.pyramid != fields_.pyramid || fields.frames != fields_.frames)
        waveValid_ = false;
    fields_ = std::move(fields);
    if (texts) refreshTexts();
    update();
}

void PadCell::setLit(bool lit) {
    if (fields_.lit == lit) return;
    fields_.lit = lit;
    update();
    // The glow lies on the grid, around the cell.
    if (QWidget* grid = parentWidget()) {
        const int m = int(glowMargin);
        grid->update(geometry().adjusted(-m, -m, m, m));
    }
}

void PadCell::refreshTexts() {
    const QString hover = hoverText(pad, fields_.zone.has_value());
    explained_->setEntry(explained(hover));
    setAccessibleName(spokenName(pad, fields_.name));
    setAccessibleDescription(hover);
}

std::vector<QString> PadCell::menuItems() const {
    if (!fields_.zone) return {};
    return {QStringLiteral("Clear Pad %1").arg(pad + 1)};
}

void PadCell::chooseMenuItem(std::size_t index) {
    // The menu stays open without blocking, and the pad may be emptied meanwhile; the index is
    // therefore checked against the items of this moment.
    if (index >= menuItems().size()) return;
    session_.devices().clearPad(processorID_, pad);
}

void PadCell::contextMenuEvent(QContextMenuEvent* event) {
    const auto items = menuItems();
    // Accepted even for an empty pad, so the click does not travel on to the parent.
    event->accept();
    if (items.empty()) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PadCell> self(this);
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* action = menu->addAction(items[i]);
        QObject::connect(action, &QAction::triggered, this, [self, i] {
            if (self) self->chooseMenuItem(i);
        });
    }
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------- pressing

void PadCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    pressPoint_ = event->position().toPoint();
    if (pressed_) return;
    pressed_ = true;
    update();
    // The select action may make the panel push new fields; the cell stays.
    if (select_) select_();
    session_.selectTrack(trackID_, false, false);
    session_.transport().liveNote(padcell_detail::baseNote + pad, 110, true, 0, std::nullopt);
    noteSounding_ = true;
}

void PadCell::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    // A smaller movement stays a click and keeps the note sounding. Once a drag starts, noteOff
    // has cleared pressed_, so later moves stop at the first check.
    if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
    startDrag();
}

void PadCell::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    noteOff();
}

void PadCell::noteOff() {
    if (pressed_) {
        pressed_ = false;
        update();
    }
    // May be reached several times for one press: the flag is cleared before the note off is sent,
    // so a release, a hide and the destructor in a row send it once.
    if (!noteSounding_) return;
    noteSounding_ = false;
    session_.transport().liveNote(padcell_detail::baseNote + pad, 0, false, 0, std::nullopt);
}

void PadCell::hideEvent(QHideEvent* event) {
    // A hidden widget may receive neither the release nor the drag leave, so both states are ended
    // here.
    noteOff();
    setTargeted(false);
    QWidget::hideEvent(event);
}

bool PadCell::event(QEvent* event) {
    // After losing the mouse grab or the active window the release may go elsewhere; without this
    // the note would hang.
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate) noteOff();
    return QWidget::event(event);
}

void PadCell::startDrag() {
    // The drag's loop swallows the release: the note stops before it starts.
    noteOff();
    auto* data = new QMimeData;
    data->setText(dragText(pad));
    const auto& p = ThemeStore::shared().palette();
    const QString label = QString::number(pad + 1);
    const QFont labelFont = padcell_detail::padFont(11, QFont::DemiBold);
    const QFontMetrics metrics(labelFont);
    const QSize size(metrics.horizontalAdvance(label) + 12, metrics.height() + 12);
    const double dpr = devicePixelRatioF();
    QPixmap preview(size * dpr);
    preview.setDevicePixelRatio(dpr);
    preview.fill(paletteColor(p.raisedHigh));
    {
        QPainter painter(&preview);
        painter.setFont(labelFont);
        painter.setPen(paletteColor(p.silver));
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, label);
    }
    // The drag runs its own event loop, in which the cell may be deleted, so it is checked before
    // being touched again.
    QPointer<PadCell> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(preview);
    if (runDrag)
        runDrag(*drag);
    else
        drag->exec(Qt::CopyAction);
    if (self) self->setTargeted(false);
}

// ---------------------------------------------------------------- dropping

bool PadCell::drop(const QMimeData& data, bool fromInside) {
    using namespace padcell_detail;
    // The source payload counts when the drag began in this application. Once recognised it
    // returns true even if the check refuses it, so it is not tried as files or text afterwards.
    if (fromInside && data.hasFormat(QString::fromUtf8(SourceDrag::mimeType.data(), int(SourceDrag::mimeType.size())))) {
        const auto drag = SourceDrag::read(data);
        if (drag && checked(session_, *drag)) {
            std::optional<FrameRange> range;
            if (drag->range) range = FrameRange{drag->range->start, drag->range->end};
            session_.devices().loadPad(processorID_, pad, drag->sourceID, range);
        }
        return true;
    }
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        QPointer<PadCell> self(this);
        // The count is the number of URLs, so each must answer: one that is not a local file
        // answers with nothing. The QPointer is needed because on the queued path the cell may be
        // gone when the files arrive.
        auto collector = std::make_shared<FileCollector>(int(urls.size()), [self](std::vector<std::string> files) {
            // The session is called on the main thread only, wherever the last answer came from.
            auto load = [self, files = std::move(files)]() mutable {
                if (!self) return;
                std::vector<std::string> audio;
                for (auto& file : files)
                    if (audioExtension(QString::fromStdString(file))) audio.push_back(std::move(file));
                if (!audio.empty()) self->session_.devices().loadPads(self->processorID_, self->pad, audio);
            };
            // On the main thread the files are loaded before drop returns; from another thread the
            // work is queued to the main one.
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                load();
            else
                QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(load), Qt::QueuedConnection);
        });
        for (int i = 0; i < urls.size(); ++i) {
            const QUrl& url = urls.at(i);
            collector->add(i, url.isLocalFile() ? std::optional<std::string>(url.toLocalFile().toStdString())
                                                : std::nullopt);
        }
        return true;
    }
    if (data.hasText()) {
        // Plain text is how a dragged pad travels, as dragText writes it. Text that does not parse
        // as a pad is accepted but changes nothing.
        if (const auto from = PadDrag::parse(data.text().toStdString()))
            session_.devices().swapPads(processorID_, *from, pad);
        return true;
    }
    return false;
}

void PadCell::setTargeted(bool targeted) {
    if (targeted_ == targeted) return;
    targeted_ = targeted;
    update();
}

void PadCell::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    const bool own = data != nullptr && event->source() != nullptr &&
                     data->hasFormat(QString::fromUtf8(SourceDrag::mimeType.data(), int(SourceDrag::mimeType.size())));
    if (data == nullptr || !(own || data->hasUrls() || data->hasText())) {
        event->ignore();
        return;
    }
    // Copy is set whatever the source proposed, since a move would invite the source to remove its
    // original.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setTargeted(true);
}

void PadCell::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void PadCell::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight is cleared here first.
    setTargeted(false);
    if (event->mimeData() == nullptr) return;
    if (drop(*event->mimeData(), event->source() != nullptr)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---------------------------------------------------------------- painting

const QImage& PadCell::glow() {
    const QSize size = this->size();
    const QColor color = fields_.accent;
    // Blurring is costly, so the image is kept until size, colour or pixel ratio changes. It is
    // larger than the cell by glowMargin on each side, with the cell's corner at (m, m), so
    // whoever draws it has to place it that far up and left of the cell.
    if (glow_.isNull() || glowSize_ != size || glowColor_ != color ||
        !qFuzzyCompare(glow_.devicePixelRatio(), devicePixelRatioF())) {
        QPainterPath shape;
        const double m = glowMargin;
        shape.addRoundedRect(QRectF(m, m, size.width(), size.height()), padcell_detail::radius, padcell_detail::radius);
        glow_ = blurredShape(shape, QSizeF(size.width() + 2 * m, size.height() + 2 * m), devicePixelRatioF(),
                             padcell_detail::padFaded(color, 0.7), QPointF(0, 0), padcell_detail::glowRadius);
        glowSize_ = size;
        glowColor_ = color;
    }
    return glow_;
}

void PadCell::paintEvent(QPaintEvent*) {
    ++paints_;
    const double dpr = devicePixelRatioF();
    // The key of the cached picture: whatever paintCell reads must be represented here, or the old
    // picture stays on screen. The theme's revision stands for the palette.
    const Look look{fields_, size(), dpr, pressed_, targeted_, ThemeStore::shared().revision()};
    if (picture_.isNull() || !(look == drawn_)) {
        picture_ = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(dpr);
        picture_.fill(Qt::transparent);
        QPainter into(&picture_);
        paintCell(into);
        drawn_ = look;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture_);
}

void PadCell::paintCell(QPainter& painter) {
    using namespace padcell_detail;
    const auto& p = ThemeStore::shared().palette();
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves one point on each side, which the 2-point outline centred on the frame fills without
    // being cut.
    QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (pressed_) {
        painter.translate(rect().center());
        painter.scale(0.96, 0.96);
        painter.translate(-rect().center());
    }
    const bool hasZone = fields_.zone.has_value();
    QPainterPath body;
    body.addRoundedRect(frame, radius, radius);
    if (fields_.lit) {
        painter.fillPath(body, padFaded(fields_.accent, 0.85));
    } else {
        painter.fillPath(body, paletteColor(hasZone ? p.raised : p.well));
    }
    if (hasZone && fields_.pyramid) {
        const QRectF area = frame.adjusted(8, 24, -8, -20);
        if (!waveValid_ || waveSize_ != size()) {
            // The peaks are read once per size and sound, not at every frame of the lights.
            PadWaveform wave{fields_.pyramid, fields_.frames, fields_.zone->start, fields_.zone->end, {}};
            wave_ = wave.lines(area.width(), area.height());
            waveSize_ = size();
            waveValid_ = true;
        }
        PadWaveform::draw(painter, area, wave_,
                          fields_.lit ? paletteColor(p.onAccent, 0.8) : padFaded(fields_.accent, 0.75));
    }
    const QRectF labels = frame.adjusted(7, 7, -7, -7);
    painter.setFont(numberFont_);
    // Lit comes first because the body is then filled with the accent, on which accent-coloured
    // text would vanish.
    painter.setPen(fields_.lit ? paletteColor(p.onAccent)
                               : fields_.selected ? fields_.accent : paletteColor(p.muted));
    painter.drawText(labels, Qt::AlignLeft | Qt::AlignTop, QString::number(pad + 1));
    if (fields_.inBank && SymbolImages::exists(QStringLiteral("hand.tap"))) {
        SymbolImages::draw(painter, QPointF(labels.right() - 5, labels.top() + 6), QStringLiteral("hand.tap"), 8.5,
                           paletteColor(p.dim));
    } else if (fields_.inBank) {
        painter.setBrush(paletteColor(p.dim));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(labels.right() - 3, labels.top() + 6), 2.5, 2.5);
    }
    painter.setFont(nameFont_);
    painter.setPen(fields_.lit ? paletteColor(p.onAccent) : hasZone ? paletteColor(p.silver) : paletteColor(p.dim));
    const QString name = fields_.name.value_or(QStringLiteral("Empty"));
    painter.drawText(labels, Qt::AlignLeft | Qt::AlignBottom,
                     painter.fontMetrics().elidedText(name, Qt::ElideRight, int(labels.width())));
    // The dot above leaves its brush set, and the outline would then fill the whole cell.
    painter.setBrush(Qt::NoBrush);
    if (targeted_ || fields_.selected) {
        painter.setPen(QPen(targeted_ ? paletteColor(p.accent) : fields_.accent, 2));
        painter.drawRoundedRect(frame, radius, radius);
    } else {
        painter.setPen(QPen(toQColor(Theme::hairline()), 1));
        painter.drawRoundedRect(frame, radius, radius);
    }
}

} // namespace quorl::studio
