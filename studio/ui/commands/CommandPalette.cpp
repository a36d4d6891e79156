/*
 * Builds a search box that ranks the session's commands for a typed query, lays it on a dimmed
 * layer in the window, and opens and closes it by one session flag. Typing or a change signal
 * leads to a refresh, which ranks the commands again, hands them to the list model and sets the
 * height to suit. A key or click moves the highlight or runs its command. Closing is always a
 * cleared flag: the layer hears the flag's signal, hides and deletes itself. The ranked results
 * live in the palette, the model only points at them, and the row painter asks the palette for the
 * highlight.
 */
#include "studio/ui/commands/CommandPalette.h"
#include "studio/ui/controls/text/BoundedText.h"

#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/input/TrackpadPads.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Blur.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace quorl::studio {
namespace {

constexpr int GroupRole = Qt::UserRole + 1;
constexpr int ShortcutRole = Qt::UserRole + 2;
constexpr qreal cornerRadius = 7;
constexpr qreal shadowBlur = 30;
constexpr QPointF shadowOffset(0, 12);
// Room on each side of the palette in the shadow image, so that the blurred and shifted edge has
// space. Building and drawing the image must both use this value.
constexpr int shadowMargin = 72;

QString text(std::string_view english) { return QString::fromStdString(localized(english)); }

class MagnifierView final : public QWidget {
public:
    explicit MagnifierView(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolImages::draw(painter, QRectF(rect()).center(), QStringLiteral("magnifyingglass"), 13,
                           ThemeColors::current().muted);
    }
};

// The border on top of everything the palette holds.
class BorderView final : public QWidget {
public:
    // The border covers the whole palette, so without this attribute it would catch the clicks
    // meant for the list and the field.
    explicit BorderView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeColors& colors = ThemeColors::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor stroke = colors.hairlineBase;
        stroke.setAlphaF(colors.isDark ? 0.13f : 0.16f);
        painter.setPen(QPen(stroke, 1));
        painter.setBrush(Qt::NoBrush);
        // The half pixel inset puts the 1 wide pen fully inside the widget; on the bare edge half
        // of the line would be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
};

// Paints one row from right to left: the shortcut badge, then the group, then the title in the
// width that is left.
class RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(const CommandPalette& palette, QObject* parent) : QStyledItemDelegate(parent), palette_(palette) {}

    // Must agree with rowHeight, because the palette works out the list's height as rows times
    // rowHeight.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {CommandPalette::paletteWidth, CommandPalette::rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ThemeColors& colors = ThemeColors::current();
        const QRect row = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The highlight is the palette's own row number, not a selection of the view, so a change
        // of it shows only after the viewport is repainted.
        if (index.row() == palette_.highlighted()) {
            QColor highlight = colors.accent;
            highlight.setAlphaF(0.22f);
            painter->fillRect(row, highlight);
        }
        // QRect::right() is the last pixel inside, hence the + 1. For a row 520 wide starting at
        // 0, content ends at 520 - 16 = 504.
        int right = row.right() + 1 - 16;
        const QVariant shortcut = index.data(ShortcutRole);
        if (shortcut.isValid()) {
            static const QFont badgeFont = controlFont(10.5, QFont::Medium);
            const QString label = shortcut.toString();
            const int textWidth = QFontMetrics(badgeFont).horizontalAdvance(label);
            const QRectF badge(right - textWidth - 12, row.center().y() + 0.5 - 9, textWidth + 12, 18);
            QPainterPath shape;
            shape.addRoundedRect(badge, 3, 3);
            painter->fillPath(shape, colors.well);
            painter->setFont(badgeFont);
            painter->setPen(colors.muted);
            painter->drawText(badge, Qt::AlignCenter, label);
            // The next text ends 8 left of the badge. With a label 20 wide the badge starts at 504
            // - 32 = 472 and the group ends at 464; without a shortcut the group ends at 504.
            right = static_cast<int>(badge.left()) - 8;
        }
        static const QFont groupFont = controlFont(10.5);
        const QString group = index.data(GroupRole).toString();
        const int groupWidth = QFontMetrics(groupFont).horizontalAdvance(group);
        painter->setFont(groupFont);
        painter->setPen(colors.dim);
        painter->drawText(QRect(right - groupWidth, row.top(), groupWidth, row.height()), Qt::AlignVCenter, group);
        right -= groupWidth + 8;

        static const QFont titleFont = controlFont(13);
        painter->setFont(titleFont);
        painter->setPen(colors.silver);
        // A long group or badge can use up the row; the width then stops at 0 instead of turning
        // negative. With a group 40 wide ending at 464, the title gets 416 - 16 = 400.
        const QRect titleRect(row.left() + 16, row.top(), std::max(0, right - row.left() - 16), row.height());
        const QString title =
            QFontMetrics(titleFont).elidedText(boundedText(index.data(Qt::DisplayRole).toString()), Qt::ElideRight, titleRect.width());
        painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
        painter->restore();
    }

private:
    const CommandPalette& palette_;
};

} // namespace

// The first 60 results as list rows.
class CommandListModel final : public QAbstractListModel {
public:
    explicit CommandListModel(QObject* parent) : QAbstractListModel(parent) {}

    // Keeps the address of the caller's vector, not a copy, so the vector must stay in place as
    // long as the model is read. The palette passes its own member, whose address stays the same
    // when new results are moved into it.
    void reset(const std::vector<StudioCommand>& results) {
        beginResetModel();
        results_ = &results;
        endResetModel();
    }
    // The rows keep their place and number: only their texts changed.
    void changed() {
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
    }
    // A flat list: a valid parent has no children. Results past the cap are not shown, so 75
    // results give 60 rows, and before the first reset there are none.
    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid() || results_ == nullptr) return 0;
        return static_cast<int>(std::min<std::size_t>(results_->size(), CommandPalette::maxRows));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || results_ == nullptr || index.row() >= rowCount()) return {};
        const StudioCommand& command = (*results_)[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole: return command.title;
        case GroupRole: return command.group;
        // An invalid variant tells the row painter to leave out the badge.
        case ShortcutRole: return command.shortcut ? QVariant(*command.shortcut) : QVariant();
        // Screen readers get the group and, where there is one, the shortcut, since both are
        // otherwise only painted.
        case Qt::AccessibleDescriptionRole:
            return command.shortcut ? command.group + QStringLiteral(", ") + *command.shortcut : command.group;
        default: return {};
        }
    }

private:
    const std::vector<StudioCommand>* results_ = nullptr;
};

CommandPalette::CommandPalette(Session& session, Preferences& preferences, QWidget* parent)
    : QWidget(parent), session_(&session), preferences_(&preferences) {
    setObjectName(QStringLiteral("commandPalette"));
    setFixedWidth(paletteWidth);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addWidget(new MagnifierView(header), 0, Qt::AlignVCenter);
    field_ = new QLineEdit(header);
    field_->setFrame(false);
    field_->setPlaceholderText(text("Search commands"));
    field_->setAccessibleName(text("Search commands"));
    field_->setFont(controlFont(15));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    // The field keeps the focus, so the keys that steer the list are taken here before the line
    // edit sees them.
    field_->installEventFilter(this);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    column->addWidget(header);

    column->addWidget(new Hairline(false, false, this));

    model_ = new CommandListModel(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("commandPaletteResults"));
    list_->setAccessibleName(text("Commands"));
    list_->setModel(model_);
    list_->setItemDelegate(new RowDelegate(*this, list_));
    list_->setFrameShape(QFrame::NoFrame);
    // A click in the list must not take the focus from the field, where the keys are handled.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The highlight moves first because run() takes the command from the highlighted row.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        setHighlighted(index.row());
        run();
    });
    column->addWidget(list_);

    empty_ = new QLabel(text("No matching commands"), this);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setFont(controlFont(12));
    empty_->setContentsMargins(20, 20, 20, 20);
    empty_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_);

    border_ = new BorderView(this);

    // A new query starts at its best match. The row is set before refresh(), which scrolls to it.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        highlighted_ = 0;
        refresh();
    });

    // Results follow the session: every change signal (the document's, which the session
    // inherits, among them), coalesced into one pass on the next turn of the main loop, and the
    // transport's playing flag (never its position).
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &CommandPalette::refresh);
    const QMetaObject& meta = Session::staticMetaObject;
    // The slot is looked up by its text, so a new name or parameter for scheduleRefresh() must be
    // changed here too, and it must stay declared as a slot.
    const int slot = metaObject()->indexOfSlot("scheduleRefresh()");
    // Starts past QObject's own methods and takes in those the session inherits from other bases.
    // Signals with parameters are passed over; one that matters needs a connection of its own.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
            QMetaObject::connect(&session, i, this, slot);
    }
    connect(&session.transportClock(), &TransportClock::isPlayingChanged, this, &CommandPalette::scheduleRefresh);
    connect(&TrackpadPads::of(session), &TrackpadPads::isActiveChanged, this, &CommandPalette::scheduleRefresh);
    connect(&preferences, &Preferences::changed, this, &CommandPalette::scheduleRefresh);
    connect(&ThemeStore::shared(), &ThemeStore::revisionChanged, this, [this] {
        empty_->update();
        update();
        list_->viewport()->update();
    });

    // Fills the list and sets the height before the palette is first placed and shown.
    refresh();
}

CommandPalette::~CommandPalette() = default;

void CommandPalette::scheduleRefresh() {
    if (!refreshTimer_.isActive()) refreshTimer_.start();
}

void CommandPalette::refresh() {
    // This pass also covers a scheduled one, as when typing and a session change fall together.
    refreshTimer_.stop();
    if (!session_ || !preferences_) return;
    std::vector<StudioCommand> ranked = StudioCommands::rank(StudioCommands::all(*session_, *preferences_), field_->text());
    // Compares ids in order, and must do so before the old results are replaced. The sizes are
    // checked first because std::equal reads as many old entries as there are new ones.
    const bool sameRows = ranked.size() == results_.size() &&
                          std::equal(ranked.begin(), ranked.end(), results_.begin(),
                                     [](const StudioCommand& a, const StudioCommand& b) { return a.id == b.id; });
    results_ = std::move(ranked);
    // The same rows keep the list (and its scroll position); only their texts are redrawn.
    if (sameRows) model_->changed();
    else model_->reset(results_);
    // Comes after the model's update, since the height depends on its row count.
    place();
    if (highlighted_ < model_->rowCount()) list_->scrollTo(model_->index(highlighted_), QAbstractItemView::EnsureVisible);
    list_->viewport()->update();
}

// Fits the height to the content, with 1 for the hairline under the header. Five rows give 48 + 1
// + 160 = 209; twenty rows would need 640, so the list stops at 340, scrolls, and the total is
// 389. With no results the label's height takes the list's place.
void CommandPalette::place() {
    const int rows = model_->rowCount();
    const bool none = results_.empty();
    list_->setVisible(!none);
    empty_->setVisible(none);
    QPalette dim = empty_->palette();
    dim.setColor(QPalette::WindowText, ThemeColors::current().dim);
    empty_->setPalette(dim);
    list_->setFixedHeight(std::min(maxAreaHeight, rows * rowHeight));
    const int area = none ? empty_->sizeHint().height() : list_->height();
    setFixedHeight(headerHeight + 1 + area);
    border_->setGeometry(rect());
    // The border has to stay above its siblings, or the rows would paint over it.
    border_->raise();
}

// Stores the row as given, but scrolls only to one the model has.
void CommandPalette::setHighlighted(int row) {
    const int previous = highlighted_;
    highlighted_ = row;
    if (row >= 0 && row < model_->rowCount()) list_->scrollTo(model_->index(row), QAbstractItemView::EnsureVisible);
    if (previous != row) list_->viewport()->update();
}

void CommandPalette::run() {
    // Nothing to run leaves the palette open, as with Return on an empty result list.
    if (!session_ || highlighted_ < 0 || static_cast<std::size_t>(highlighted_) >= results_.size()) return;
    // Copied out first, because the call is made on a later turn, when the palette and its results
    // may be gone.
    std::function<void()> perform = results_[static_cast<std::size_t>(highlighted_)].perform;
    session_->setShowsCommandPalette(false);
    // Behind the current event: the palette is gone and focus is back in the studio first.
    if (perform) QTimer::singleShot(0, session_.data(), std::move(perform));
}

// Returning true keeps a handled key from the line edit; other keys go on to it, so typing works
// as usual.
bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Down:
        setHighlighted(std::min(highlighted_ + 1, std::max(0, static_cast<int>(results_.size()) - 1)));
        return true;
    case Qt::Key_Up:
        setHighlighted(std::max(highlighted_ - 1, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        run();
        return true;
    case Qt::Key_Escape:
        if (session_) session_->setShowsCommandPalette(false);
        return true;
    default: return QWidget::eventFilter(watched, event);
    }
}

void CommandPalette::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(body, ThemeColors::current().raised);
}

// Leaves the session's flag alone: the caller sees to it that it is true. The layer owns the
// returned palette, which lives only until the layer is deleted after closing.
CommandPalette* CommandPalette::showOver(QWidget& window, Session& session, Preferences& preferences) {
    auto* overlay = new CommandPaletteOverlay(window, session, preferences);
    overlay->show();
    overlay->raise();
    CommandPalette& palette = overlay->palette();
    palette.field().setFocus(Qt::OtherFocusReason);
    palette.setHighlighted(0);
    return &palette;
}

// ------------------------------------------------------------------ the dimmed layer

CommandPaletteOverlay::CommandPaletteOverlay(QWidget& window, Session& session, Preferences& preferences)
    : QWidget(&window), session_(&session) {
    setObjectName(QStringLiteral("commandPaletteOverlay"));
    palette_ = new CommandPalette(session, preferences, this);
    // The window's resize events arrive through this filter, and the layer follows them.
    window.installEventFilter(this);
    connect(&session, &Session::showsCommandPaletteChanged, this, [this] {
        // The signal comes for both values; only false closes the layer.
        if (session_ && session_->showsCommandPalette()) return;
        hide();
        emit palette_->closed();
        // Out of the window at once, so a new showing never finds this one.
        setParent(nullptr);
        // Deletion waits for the event loop, because the flag may have been cleared from inside
        // the palette's own key or click handler, which still has to return.
        deleteLater();
    });
    place();
}

// Centres the palette across and keeps it at a fixed distance from the top: in a window 1200 wide
// it stands at x = (1200 - 520) / 2 = 340, y = 90.
void CommandPaletteOverlay::place() {
    if (QWidget* window = parentWidget()) setGeometry(window->rect());
    palette_->move((width() - palette_->width()) / 2, CommandPalette::topSpace);
}

bool CommandPaletteOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == palette_ && event->type() == QEvent::Resize) update();
    return QWidget::eventFilter(watched, event);
}

void CommandPaletteOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (session_) session_->setShowsCommandPalette(false);
}

void CommandPaletteOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 64));
    const QSize size = palette_->size();
    const qreal ratio = devicePixelRatioF();
    // Blurring is done again only when the palette's size changes, as it does with the number of
    // rows, or when the pixel ratio does; other repaints reuse the image.
    if (shadow_.isNull() || shadowFor_ != size || shadowRatio_ != ratio) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(shadowMargin, shadowMargin, size.width(), size.height()), cornerRadius, cornerRadius);
        // The image is larger than the palette by the margin on both sides: 520 by 389 gives 664
        // by 533, in logical units.
        shadow_ = blurredShape(shape, QSizeF(size.width() + 2 * shadowMargin, size.height() + 2 * shadowMargin), ratio,
                               QColor(0, 0, 0, 128), shadowOffset, shadowBlur);
        shadowFor_ = size;
        shadowRatio_ = ratio;
    }
    // Moving back by the margin puts the shape in the image right behind the palette; for a
    // palette at (340, 90) the image starts at (268, 18).
    painter.drawImage(palette_->pos() - QPoint(shadowMargin, shadowMargin), shadow_);
}

// The preferences are held by plain pointer, so they must outlive the window's use of this
// connection; session and window are guarded.
void installCommandPaletteHost(QWidget& window, Session& session, Preferences& preferences) {
    QPointer<Session> guard(&session);
    QPointer<QWidget> host(&window);
    Preferences* prefs = &preferences;
    auto showIfAsked = [guard, host, prefs] {
        if (!guard || !host || !guard->showsCommandPalette()) return;
        // A layer already in the window means a palette is open, so a repeated signal does not
        // stack a second one.
        if (host->findChild<CommandPaletteOverlay*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) return;
        CommandPalette::showOver(*host, *guard, *prefs);
    };
    QObject::connect(&session, &Session::showsCommandPaletteChanged, &window, showIfAsked);
    // The flag may already be true at this point, and then no signal would follow to open the
    // palette.
    showIfAsked();
}

} // namespace quorl::studio
