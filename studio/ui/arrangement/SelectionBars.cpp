// The selection bars: tool icons, the count and the actions on the selected clips or notes.
#include "studio/ui/arrangement/ArrangementSelectionBar.h"

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/support/Modifiers.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

constexpr int barHeight = 30;

QColor at(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// A button of a bar: its help is its tooltip, its info-strip entry and its description.
class BarButton : public QAbstractButton {
public:
    BarButton(QString help, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent), help_(std::move(help)) {
        setToolTip(help_);
        setAccessibleDescription(help_);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
    }
    ~BarButton() override { InfoStrip::leave(explained(help_)); }

protected:
    void enterEvent(QEnterEvent* event) override {
        InfoStrip::enter(explained(help_));
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        InfoStrip::leave(explained(help_));
        QAbstractButton::leaveEvent(event);
    }
    const QString help_;
};

// An icon toggle: the symbol on the accent while active.
class BarIcon final : public BarButton {
public:
    BarIcon(QString symbol, bool active, QString help, std::function<void()> action, QWidget* parent)
        : BarButton(std::move(help), std::move(action), parent), symbol_(std::move(symbol)), active_(active) {
        setFixedSize(26, 22);
        setAccessibleName(help_);
        setCheckable(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeColors& colors = ThemeColors::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (active_) {
            QPainterPath ground;
            ground.addRoundedRect(QRectF(rect()), 4.0, 4.0);
            painter.fillPath(ground, colors.accent);
        }
        SymbolImages::draw(painter, QRectF(rect()).center(), symbol_, 12.0, active_ ? colors.onAccent : colors.silver);
    }

private:
    const QString symbol_;
    const bool active_;
};

// A text button on a well.
class BarAction final : public BarButton {
public:
    BarAction(QString title, QString help, std::function<void()> action, QWidget* parent)
        : BarButton(std::move(help), std::move(action), parent) {
        setText(title);
        setAccessibleName(title);
        setFont(controlFont(11.0, QFont::Medium));
        const QFontMetricsF metrics(font());
        setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(title))) + 14, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeColors& colors = ThemeColors::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()), 4.0, 4.0);
        painter.fillPath(ground, at(colors.well, 0.6));
        painter.setPen(colors.silver);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// A thin vertical rule.
class BarDivider final : public QWidget {
public:
    explicit BarDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ThemeColors::current().hairlineStrong);
    }
};

// The bar's capsule, as the bar paints it.
void paintCapsule(QPainter& painter, const QRect& rect) {
    const ThemeColors& colors = ThemeColors::current();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 7.0, 7.0);
    // In bands: the translucent capsule's edges over its whole height would go to the raster
    // engine's worker threads, and the bar repaints with every width change of the canvas.
    paintBanded(painter, QRectF(rect), 8, [&] {
        painter.fillPath(shape, at(colors.raisedHigh, 0.94));
        painter.strokePath(shape, QPen(colors.hairlineStrong, 1.0));
    });
}

// The bar's soft drop shadow, drawn by a sibling just behind it from a picture made once per
// bar size and theme. A graphics effect on the bar itself would blur the bar again on every
// move, and the bar moves with every change of the canvas's width (a pane edge dragged, the
// window resized), where it cost more than the rest of the step.
class BarShadow final : public QWidget {
public:
    static constexpr int pad = 8; // the blur's reach and the 2-point drop

    explicit BarShadow(QWidget& bar) : QWidget(bar.parentWidget()), bar_(&bar) {
        setObjectName(QStringLiteral("selectionBarShadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        bar.installEventFilter(this);
        follow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_) {
            switch (event->type()) {
            case QEvent::ParentChange:
                setParent(bar_->parentWidget());
                [[fallthrough]];
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
                follow();
                break;
            case QEvent::Hide: // also sent while the bar is being destroyed: touch nothing of it
                hide();
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        const QSize barSize = bar_ != nullptr ? bar_->size() : QSize();
        const QRgb theme = ThemeColors::current().raisedHigh.rgba();
        if (picture_.isNull() || pictureBar_ != barSize || pictureRatio_ != ratio || pictureTheme_ != theme) {
            picture_ = make(barSize, ratio);
            pictureBar_ = barSize;
            pictureRatio_ = ratio;
            pictureTheme_ = theme;
        }
        QPainter(this).drawPixmap(0, 0, picture_);
    }

private:
    void follow() {
        if (bar_ == nullptr || parentWidget() == nullptr || !bar_->isVisible() || bar_->size().isEmpty()) {
            hide();
            return;
        }
        setGeometry(bar_->geometry().adjusted(-pad, -pad, pad, pad));
        stackUnder(bar_);
        show();
    }

    // The shadow the drop-shadow filter casts from the capsule, with the capsule's own area
    // taken out again: the bar paints that part itself.
    static QPixmap make(const QSize& barSize, qreal ratio) {
        QPixmap capsule(barSize * ratio);
        capsule.setDevicePixelRatio(ratio);
        capsule.fill(Qt::transparent);
        {
            QPainter painter(&capsule);
            paintCapsule(painter, QRect(QPoint(), barSize));
        }
        QGraphicsScene scene;
        QGraphicsPixmapItem* item = scene.addPixmap(capsule);
        auto* shadow = new QGraphicsDropShadowEffect;
        shadow->setColor(QColor(0, 0, 0, 64));
        shadow->setBlurRadius(6.0);
        shadow->setOffset(0.0, 2.0);
        item->setGraphicsEffect(shadow);
        const QSize whole = barSize + QSize(2 * pad, 2 * pad);
        QPixmap picture(whole * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        scene.render(&painter, QRectF(QPointF(), QSizeF(whole)), QRectF(QPointF(-pad, -pad), QSizeF(whole)));
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.drawPixmap(pad, pad, capsule);
        return picture;
    }

    QPointer<QWidget> bar_;
    QPixmap picture_;
    QSize pictureBar_;
    qreal pictureRatio_ = 0;
    QRgb pictureTheme_ = 0;
};

QString counted(std::size_t n, const char* one, const char* many) {
    return n == 1 ? QString::fromLatin1(one) : QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(many);
}

} // namespace

// ---------------------------------------------------------------- the shared bar

SelectionBar::SelectionBar(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(6, 0, 6, 0);
    row_->setSpacing(6);
    row_->setSizeConstraint(QLayout::SetFixedSize);
    // Owned by the bar's parent beside the bar; it goes with the bar.
    auto* shadow = new BarShadow(*this);
    connect(this, &QObject::destroyed, shadow, &QObject::deleteLater);
}

std::vector<QAbstractButton*> SelectionBar::buttons() const {
    std::vector<QAbstractButton*> out;
    const auto collect = [&out](QLayout* layout, auto& self) -> void {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (auto* button = qobject_cast<QAbstractButton*>(item->widget())) out.push_back(button);
            if (item->layout() != nullptr) self(item->layout(), self);
        }
    };
    collect(row_, collect);
    return out;
}

QString SelectionBar::countText() const {
    for (int i = 0; i < row_->count(); ++i)
        if (const auto* label = qobject_cast<const QLabel*>(row_->itemAt(i)->widget())) return label->text();
    return {};
}

QSize SelectionBar::sizeHint() const { return row_->sizeHint().expandedTo(QSize(0, barHeight)); }

void SelectionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCapsule(painter, rect());
}

void SelectionBar::clear() {
    tools_ = nullptr;
    // The button being clicked may be among them: they go once its click has returned.
    const auto retire = [](QWidget* widget) {
        if (widget == nullptr) return;
        widget->hide();
        widget->deleteLater();
    };
    while (QLayoutItem* item = row_->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                retire(child->widget());
                delete child;
            }
        }
        retire(item->widget());
        delete item;
    }
}

void SelectionBar::addIcon(const QString& symbol, bool active, const QString& help, std::function<void()> action) {
    if (tools_ == nullptr) {
        tools_ = new QHBoxLayout();
        tools_->setSpacing(2);
        tools_->setContentsMargins(0, 0, 0, 0);
        row_->addLayout(tools_);
    }
    tools_->addWidget(new BarIcon(symbol, active, help, std::move(action), this), 0, Qt::AlignVCenter);
}

void SelectionBar::addAction(const QString& title, const QString& help, std::function<void()> action) {
    row_->addWidget(new BarAction(title, help, std::move(action), this), 0, Qt::AlignVCenter);
}

void SelectionBar::addDivider() { row_->addWidget(new BarDivider(this), 0, Qt::AlignVCenter); }

void SelectionBar::addCount(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setFont(controlFont(11.0, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ThemeColors::current().silver);
    label->setPalette(palette);
    row_->addWidget(label, 0, Qt::AlignVCenter);
}

// ---------------------------------------------------------------- the arrangement bar

ArrangementSelectionBar::ArrangementSelectionBar(Session& session, QWidget* parent) : SelectionBar(session, parent) {
    for (auto signal : {&Session::selectionChanged, &Session::stateChanged, &Session::arrangementToolChanged})
        connect(&session_, signal, this, &ArrangementSelectionBar::follow);
    rebuild();
}

ArrangementSelectionBar::Shown ArrangementSelectionBar::shownNow() const {
    Shown shown;
    shown.tool = session_.arrangementTool();
    // Without selected clips there is nothing to look up among every clip of the song.
    if (session_.selection().clipIDs.empty()) return shown;
    for (const Clip& clip : session_.clips().selectedClips()) {
        shown.clipIDs.push_back(clip.id());
        shown.anyPlaying = shown.anyPlaying || !(clip.audio() != nullptr ? clip.audio()->muted : clip.midi()->muted);
    }
    return shown;
}

// A commit that leaves the bar's content as it was leaves the bar alone: made again, its
// buttons would repaint, and with them the lanes under the bar.
void ArrangementSelectionBar::follow() {
    if (shown_ && *shown_ == shownNow()) return;
    rebuild();
}

void ArrangementSelectionBar::rebuild() {
    clear();
    Session& session = session_;
    shown_ = shownNow();
    static constexpr const char* symbolsOf[] = {"cursorarrow", "scissors", "speaker.slash"};
    for (const ArrangementTool tool : allArrangementTools) {
        addIcon(QString::fromLatin1(symbolsOf[static_cast<int>(tool)]), session.arrangementTool() == tool,
                QString::fromStdString(help(tool)), [&session, tool] {
                    if (session.arrangementTool() != tool) session.setArrangementTool(tool);
                });
    }
    if (!shown_->clipIDs.empty()) {
        const std::vector<std::string>& ids = shown_->clipIDs;
        const bool anyPlaying = shown_->anyPlaying;
        addDivider();
        addCount(counted(ids.size(), "1 clip", "clips"));
        addAction(anyPlaying ? QStringLiteral("Mute") : QStringLiteral("Unmute"),
                  anyPlaying ? QStringLiteral("Mute the selection (M)") : QStringLiteral("Unmute the selection (M)"),
                  [&session, ids] { session.clips().toggleClipsMuted(ids); });
        addAction(QStringLiteral("Split"), QStringLiteral("Split at the playhead (⌘T)"),
                  [&session] { session.splitAtPlayhead(); });
        // The bar counts clips, so its buttons act on clips whatever panel has the focus:
        // the selection forms of these commands would prefer notes selected in the piano roll.
        addAction(QStringLiteral("Duplicate"), QStringLiteral("Duplicate after itself (⌘D)"),
                  [&session] { session.clips().repeatSelection(1, false); });
        addAction(QStringLiteral("Loop"), QStringLiteral("Loop around the selection"),
                  [&session] { session.loopSelection(); });
        addAction(QStringLiteral("Delete"), QStringLiteral("Delete (⌫)"), [&session, ids] { session.clips().removeClips(ids); });
    }
    fit();
    update();
}

void ArrangementSelectionBar::setAnchor(QPoint bottomCentre) {
    anchor_ = bottomCentre;
    fit();
}

// The place follows from the anchor and the bar's size alone, never from where the bar was:
// its layout fixes its size when it next runs (after a rebuild, the bar may briefly be only
// its margins), so a place worked out from the old frame drifted, or fell back to the top left.
void ArrangementSelectionBar::fit() {
    if (!anchor_) return;
    move(anchor_->x() - width() / 2, anchor_->y() - height() + 1);
}

void ArrangementSelectionBar::resizeEvent(QResizeEvent* event) {
    SelectionBar::resizeEvent(event);
    fit();
}

// ---------------------------------------------------------------- the note bar

NoteSelectionBar::NoteSelectionBar(Session& session, QWidget* parent) : SelectionBar(session, parent) {
    for (auto signal : {&Session::selectionChanged, &Session::stateChanged})
        connect(&session_, signal, this, &NoteSelectionBar::rebuild);
    rebuild();
}

void NoteSelectionBar::rebuild() {
    clear();
    Session& session = session_;
    const std::vector<MidiNote> notes = session.notes().selectedNotes();
    // Without notes the bar is absent: it takes no space and draws nothing.
    if (notes.empty()) {
        setGeometry(QRect(geometry().topRight(), QSize(0, 0)));
        if (parentWidget() != nullptr) hide();
        return;
    }
    if (parentWidget() != nullptr) show();
    std::vector<std::string> ids;
    bool anyPlaying = false;
    for (const MidiNote& note : notes) {
        ids.push_back(note.id);
        anyPlaying = anyPlaying || !note.muted;
    }
    addCount(counted(notes.size(), "1 note", "notes"));
    addAction(anyPlaying ? QStringLiteral("Mute") : QStringLiteral("Unmute"),
              anyPlaying ? QStringLiteral("Mute the notes (M)") : QStringLiteral("Unmute the notes (M)"),
              [&session, ids] { session.notes().toggleNotesMuted(ids); });
    // The keys are named as shortcuts are shown here: "Shift+↑", and the Delete key (Backspace
    // deletes as well).
    addAction(QStringLiteral("+8va"), QStringLiteral("Up an octave (%1)").arg(shortcutText(QStringLiteral("⇧↑"))),
              [&session] { session.nudgeSelectedNotes(12, 0); });
    addAction(QStringLiteral("\u22128va"),
              QStringLiteral("Down an octave (%1)").arg(shortcutText(QStringLiteral("⇧↓"))),
              [&session] { session.nudgeSelectedNotes(-12, 0); });
    addAction(QStringLiteral("Quantize"), QStringLiteral("Snap the notes to the grid (Q)"),
              [&session] { session.notes().quantizeSelectedNotes(); });
    addAction(QStringLiteral("Duplicate"), QStringLiteral("Duplicate the notes after themselves"),
              [&session] { session.notes().duplicateSelectedNotes(); });
    addAction(QStringLiteral("Delete"), QStringLiteral("Delete (Delete)"),
              [&session] { session.notes().deleteSelectedNotes(); });
    fit();
    update();
}

void NoteSelectionBar::fit() {
    const QSize size = sizeHint();
    const QRect old = geometry();
    const int right = old.isValid() ? old.right() : size.width() - 1;
    setGeometry(right - size.width() + 1, old.isValid() ? old.top() : 0, size.width(), size.height());
}

} // namespace quorl::studio
