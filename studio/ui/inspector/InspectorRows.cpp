/*
 * Provides the inspector's track input row, choice row and colour dot, each of which opens a popup
 * of its own. The input row and the dot work on the session by track id, and the choice row leaves
 * its menu's content to a callback. Menus are built anew for each opening, then either handed to
 * the showMenu hook or passed to popUp, which gives them to Qt. The choice row also swaps between
 * a one-line and a two-line page as its width changes.
 */
#include "studio/ui/inspector/InspectorRows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/color/TrackColorPicker.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/inspector/InspectorParts.h"

namespace quorl::studio {

namespace inspector_rows {

QString text(std::string_view s) { return QString::fromStdString(localized(s)); }

// Pops a built menu up at `global`, owned by `owner` while it shows and gone once closed; a
// press handler never runs a nested loop.
void popUp(std::unique_ptr<QMenu> built, QWidget* owner, QPoint global) {
    // Ownership passes from the unique_ptr to Qt here: the menu is deleted when it closes, or with
    // its owner if that goes first.
    QMenu* shown = built.release();
    // The flags are passed along because setParent with a parent alone clears them, and the menu
    // would become an embedded child instead of a popup.
    shown->setParent(owner, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(global);
}

// A menu item's text as written: "&" doubled so it is not a mnemonic.
QString itemText(const QString& title) { return QString(title).replace('&', "&&"); }

} // namespace inspector_rows

// Puts a popup under its anchor, or above it when it would overrun the bottom and fits above. On a
// 1440 by 900 screen at the origin, an 80 by 20 anchor at (1300, 700) and a 200 by 300 popup give
// y = 720; 1020 passes 900 and 700 - 300 = 400 fits, so y becomes 400, and x is pulled back to
// 1240.
QPoint popupOrigin(const QRect& anchor, const QSize& size, const QRect& screen) {
    // QRect's right() and bottom() name the last pixel inside, so 1 is added wherever the edge
    // just past it is meant.
    int x = anchor.left();
    int y = anchor.bottom() + 1;
    if (y + size.height() > screen.bottom() + 1 && anchor.top() - size.height() >= screen.top())
        y = anchor.top() - size.height();
    x = std::min(x, screen.right() + 1 - size.width());
    // The left clamp comes after the right one, so a popup wider than the screen keeps its left
    // edge visible.
    x = std::max(x, screen.left());
    y = std::max(y, screen.top());
    return {x, y};
}

// ---------------------------------------------------------------- track input row

TrackInputRow::TrackInputRow(Session& session, Track track, QWidget* parent)
    : QWidget(parent), session_(session), track_(std::move(track)) {
    const auto& palette = ThemeStore::shared().palette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(inspectorText(inspector_rows::text("Records"), 11.5, QFont::Normal, palette.muted, false, this));
    row->addSpacing(4);
    row->addStretch(1);
    const AudioInput audio = track_.input.audio;
    // "Audio" is the text for both no input and the interface; the prominent style tells the two
    // apart.
    audio_ = chipButton(inspector_rows::text(audio == AudioInput::routed ? "Routed" : "Audio"), audio != AudioInput::none,
                        [this] { openAudioMenu(); }, this);
    Explained::attach(audio_, explained(audioExplanation(audio)));
    // Assistive technology gets the three inputs as direct choices that go through choose(),
    // without the popup.
    std::vector<MenuAccessibilityItem> items;
    for (AudioInput input : {AudioInput::none, AudioInput::interface, AudioInput::routed})
        items.push_back({QString::fromStdString(title(input)), [this, input] { choose(input); }});
    menuAccessibility(*audio_, inspector_rows::text("Records audio"), QString::fromStdString(title(audio)), QString(),
                      std::move(items));
    row->addWidget(audio_);
    // The session takes a whole TrackInput, so the toggle sends the audio choice along: interface
    // with notes off becomes interface with notes on.
    notes_ = chipButton(inspector_rows::text("Notes"), track_.input.notes, [this] {
        session_.tracks().setTrackInput(track_.id, TrackInput{track_.input.audio, !track_.input.notes});
    }, this);
    Explained::attach(notes_, explained(notesExplanation(track_.input.notes)));
    row->addWidget(notes_);
    setAccessibleName(inspector_rows::text("Records"));
}

QString TrackInputRow::audioExplanation(AudioInput input) {
    switch (input) {
    case AudioInput::none:
        return inspector_rows::text("Record audio when armed: from the interface, or what's routed to this track");
    case AudioInput::interface: return inspector_rows::text("Arming records audio from the interface");
    case AudioInput::routed:
        return inspector_rows::text("Arming records what's routed or sent to this track (resampling)");
    }
    // Each enumerator returns above, so only a value outside the enum gets here and yields an
    // empty text.
    return {};
}

QString TrackInputRow::notesExplanation(bool notes) {
    return notes ? inspector_rows::text("Arming records notes, and the keyboard plays this track: click to stop")
                 : inspector_rows::text("Record notes from the keyboard and MIDI controllers when armed");
}

// Lists the three inputs with the current one ticked; the caller owns the menu.
std::unique_ptr<QMenu> TrackInputRow::audioMenu() const {
    auto built = std::make_unique<QMenu>();
    for (AudioInput input : {AudioInput::none, AudioInput::interface, AudioInput::routed}) {
        QAction* action = built->addAction(inspector_rows::itemText(QString::fromStdString(title(input))));
        if (input == track_.input.audio) {
            // Only the current input is made checkable, and that has to come first, since
            // setChecked does nothing on an action that is not checkable.
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The session and the id, not the row: the row may be rebuilt while the menu is open.
        Session* session = &session_;
        // Id and notes are copied into the handler, so choosing an item sends the notes setting as
        // it stood when the menu was built. The menu is the connection's context, which ends the
        // handler with it.
        const std::string id = track_.id;
        const bool notes = track_.input.notes;
        QObject::connect(action, &QAction::triggered, built.get(), [session, id, input, notes] {
            session->tracks().setTrackInput(id, TrackInput{input, notes});
        });
    }
    return built;
}

void TrackInputRow::choose(AudioInput input) { session_.tracks().setTrackInput(track_.id, TrackInput{input, track_.input.notes}); }

void TrackInputRow::openAudioMenu() {
    std::unique_ptr<QMenu> built = audioMenu();
    const QRect anchor(audio_->mapToGlobal(QPoint(0, 0)), audio_->size());
    QScreen* screen = audio_->screen();
    const QPoint at = screen != nullptr ? popupOrigin(anchor, built->sizeHint(), screen->availableGeometry())
                                        : anchor.bottomLeft();
    // The hook only borrows the menu: it is destroyed when this function returns, so the hook must
    // not keep a reference to it.
    if (showMenu) return showMenu(*built, at);
    inspector_rows::popUp(std::move(built), this, at);
}

// ---------------------------------------------------------------- choice row

// The value and the chevron as one borderless, tinted label that opens the menu on a press.
class ChoiceRow::MenuLabel final : public QWidget {
public:
    // The label holds no copy of the value or its colour; it reads both from the row whenever it
    // measures or paints.
    MenuLabel(ChoiceRow& row, QWidget* parent) : QWidget(parent), row_(row) {
        setFont(controlFont(11, QFont::Medium));
        setCursor(Qt::ArrowCursor);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Text, a gap of two spaces and the chevron, rounded up so that a fraction of a pixel does
        // not elide a value that fits.
        return {int(std::ceil(metrics.horizontalAdvance(row_.value + "  ") + SymbolImages::side(7.5))),
                int(std::ceil(metrics.height()))};
    }
    // Far narrower than the size hint, so a layout may squeeze the label and the value is elided
    // instead.
    QSize minimumSizeHint() const override { return {int(SymbolImages::side(7.5)) + 12, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetricsF metrics(font());
        const double chevron = SymbolImages::side(7.5);
        // Clamped because a label narrower than the chevron and gap would give a negative width.
        const double room = std::max(0.0, width() - chevron - metrics.horizontalAdvance("  "));
        const QString shown = metrics.elidedText(row_.value, Qt::ElideMiddle, room);
        painter.setFont(font());
        painter.setPen(row_.valueColor_);
        painter.drawText(QRectF(0, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // The chevron's centre, measured from the end of the text as shown, not from the right
        // edge: text and gap of 46 with a chevron of 8 put it at 50.
        const double x = metrics.horizontalAdvance(shown + "  ") + chevron / 2;
        SymbolImages::draw(painter, QPointF(x, height() / 2.0), "chevron.down", 7.5, row_.valueColor_);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Presses of other buttons are accepted too, so they do not travel on to the parent
        // widget.
        event->accept();
        if (event->button() == Qt::LeftButton) row_.open(this);
    }

private:
    ChoiceRow& row_;
};

ChoiceRow::ChoiceRow(QString title, QString value, std::optional<QString> symbol, QColor valueColor, QColor titleColor,
                     QFont font, Items items, QWidget* parent)
    : QWidget(parent), title(std::move(title)), value(std::move(value)), symbol(std::move(symbol)),
      valueColor_(valueColor), titleColor_(titleColor), font_(std::move(font)), items_(std::move(items)) {
    // Both pages are built up front and resizeEvent only switches between them. Each needs its own
    // heading and menu label, as a widget can sit in just one layout.
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);

    oneLine_ = new QWidget(this);
    auto* line = new QHBoxLayout(oneLine_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(heading());
    line->addStretch(1);
    oneMenu_ = new MenuLabel(*this, oneLine_);
    line->addWidget(oneMenu_);
    pages_->addWidget(oneLine_);

    twoLine_ = new QWidget(this);
    auto* column = new QVBoxLayout(twoLine_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(heading(), 0, Qt::AlignLeft);
    twoMenu_ = new MenuLabel(*this, twoLine_);
    twoMenu_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(twoMenu_);
    pages_->addWidget(twoLine_);

    // This menu is kept but not shown here: the spoken items below hold raw pointers to its
    // actions, so it has to live as long as they can be triggered.
    spoken_ = menu();
    std::vector<MenuAccessibilityItem> spokenItems;
    // Separators and disabled actions are left out, and the doubled "&" is undone, so "R&&B" is
    // spoken as "R&B".
    for (QAction* action : spoken_->actions())
        if (!action->isSeparator() && action->isEnabled())
            spokenItems.push_back({action->text().replace("&&", "&"), [action] { action->trigger(); }});
    // The members are named through this because the parameters of the same names were moved from
    // in the initialiser list.
    for (MenuLabel* label : {oneMenu_, twoMenu_})
        menuAccessibility(*label, this->title, this->value, QString(), spokenItems);
    setAccessibleName(this->title);
}

QWidget* ChoiceRow::heading() {
    auto* heading = new QWidget(this);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    if (symbol) {
        auto* mark = new QLabel(heading);
        const QColor dim = paletteColor(ThemeStore::shared().palette().dim);
        // The pixmap is rendered for the pixel ratio the row has at this moment, with the theme's
        // dim colour baked in.
        mark->setPixmap(SymbolImages::image(*symbol, 9, dim, devicePixelRatioF()));
        row->addWidget(mark);
    }
    auto* label = new QLabel(heading);
    label->setTextFormat(Qt::PlainText);
    label->setText(title);
    label->setFont(font_);
    setTextColor(*label, titleColor_);
    row->addWidget(label);
    return heading;
}

bool ChoiceRow::twoLines() const { return pages_->currentWidget() == twoLine_; }

QWidget* ChoiceRow::menuButton() const { return twoLines() ? twoMenu_ : oneMenu_; }

std::unique_ptr<QMenu> ChoiceRow::menu() const {
    auto built = std::make_unique<QMenu>();
    // Without a callback the menu is simply empty.
    if (items_) items_(*built);
    return built;
}

// The two-line page sets the minimum; a minimum taken from the one-line page could keep the row
// too wide for the switch to happen.
QSize ChoiceRow::minimumSizeHint() const { return twoLine_->minimumSizeHint(); }

void ChoiceRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The first layout that fits: one line while its natural width does.
    QWidget* fits = oneLine_->sizeHint().width() <= width() ? oneLine_ : twoLine_;
    // With a natural one-line width of 180, a row 180 wide stays on one line and one of 179 takes
    // two. The test avoids switching to the page already shown.
    if (pages_->currentWidget() != fits) pages_->setCurrentWidget(fits);
}

// Opens under whichever label was pressed. The callback runs again for this menu, so it can differ
// from the spoken one made in the constructor.
void ChoiceRow::open(QWidget* from) {
    std::unique_ptr<QMenu> built = menu();
    const QPoint at = from->mapToGlobal(QPoint(0, from->height()));
    if (showMenu) return showMenu(*built, at);
    inspector_rows::popUp(std::move(built), this, at);
}

// ---------------------------------------------------------------- colour dot

ColorDot::ColorDot(Session& session, std::string trackID, QWidget* parent)
    : QAbstractButton(parent), trackID(std::move(trackID)), session_(session) {
    setFixedSize(12, 12);
    setCursor(Qt::ArrowCursor);
    const QString name = inspector_rows::text("Track colour");
    setAccessibleName(name);
    Explained::attach(this, explained(name));
    connect(this, &QAbstractButton::clicked, this, [this] { choose(); });
    // The dot stores no colour: paintEvent asks the session for it, so a repaint is all a colour
    // change needs.
    connect(&session_, &Session::trackColorsChanged, this, qOverload<>(&QWidget::update));
}

bool ColorDot::choosing() const { return picker_ != nullptr; }
TrackColorPicker* ColorDot::picker() const { return picker_.data(); }

void ColorDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the one-pixel outline: on the 12 by 12 dot the circle runs from 0.5 to 11.5,
    // and the pen reaches exactly 0 and 12 without being cut off.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(session_.trackColor(trackID)));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(Theme::hairlineStrong()), 1));
    painter.drawEllipse(circle);
}

void ColorDot::choose() {
    // One picker at a time: a click while it is open changes nothing.
    if (picker_ != nullptr) return;
    // A window of its own, so rebuilding the inspector under it does not close it; the custom
    // colour dialog belongs to the studio window.
    auto* picker = new TrackColorPicker(session_, session_.actionTracks(trackID), nullptr, window());
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // The size has to be settled before popupOrigin reads it, as a window not yet shown has not
    // been laid out.
    picker->adjustSize();
    const QRect anchor(mapToGlobal(QPoint(0, 0)), size());
    QScreen* shown = screen();
    picker->move(shown != nullptr ? popupOrigin(anchor, picker->size(), shown->availableGeometry())
                                  : anchor.bottomLeft());
    picker_ = picker;
    // The dot is the context here, so if it is deleted while the picker is still open, the handler
    // is dropped rather than run on a dead widget.
    connect(picker, &QObject::destroyed, this, [this] { update(); });
    picker->show();
}

} // namespace quorl::studio
