/*
 * Draws and runs one track's header: colour strip, icon, name, freeze badge, toggles, and a second
 * line with the meter or bus text and the gain. What it shows comes from two sources, the inputs
 * handed over through setInputs and the session's live state (selection, arming, shown takes and
 * automation, colours). New inputs go through rebuild, session signals and hovering through
 * refreshState, and both end in placeMeter and relayout, which place the child widgets around what
 * paintEvent draws itself. Clicks, drags, drops and menu choices don't alter the row's inputs;
 * they call the session, whose changes come back by those two paths.
 */
#include "studio/ui/headers/TrackHeaderRow.h"
#include "studio/ui/controls/text/BoundedText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "studio/model/values/FaderLaw.h"
#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/color/TrackColorPicker.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/meters/HeaderMeter.h"
#include "studio/ui/controls/meters/InputMeter.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/controls/text/RenameableText.h"
#include "studio/ui/controls/buttons/FreezeBadge.h"
#include "studio/ui/headers/HeaderSupport.h"
#include "studio/ui/mixer/RoutingMenuItems.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace {

// These sizes are used by relayout, which places the child widgets, and by paintEvent, which draws
// the icon, bus text and gain beside them. Both have to reckon from the same values: the content
// starts at 10 + 9 = 19 and ends 10 before the right edge.
constexpr int stripWidth = 10;
constexpr int leadPadding = 9;
constexpr int trailPadding = 10;
constexpr int iconWidth = 14;
constexpr int spacing = 7;
constexpr int toggleSize = 20;
constexpr int lineGap = 7;
// 20 - 2 = 18 high, so both lines with their gap take 18 + 7 + 12 = 37, the block that relayout
// and paintEvent centre in the row's height.
constexpr int firstLineHeight = toggleSize - 2;
constexpr int secondLineHeight = 12;
constexpr int gainWidth = 34;
constexpr int nameMinimum = 52;

// The order from left to right on the row, and the index into toggles_, toggleHelp_ and the local
// arrays of colours, actions and visibilities. A new toggle has to be entered at the same place in
// each of them, and the loops that count to five widened.
enum ToggleIndex { recordToggle, takesToggle, automationToggle, muteToggle, soloToggle };
// Besides being the button's face, a title ends the object name ("toggleR") and is the key that
// toggle() looks up.
const char* const toggleTitles[] = {"R", "T", "A", "M", "S"};

using trackheaders::fromRGB;

using trackheaders::plain;

} // namespace

// How many places are left for the record and automation toggles once mute and solo, and the takes
// toggle if there are take lanes, have theirs. A width of 240 gives 151 / 31 = 4.87, cut to 4, so
// 2 places, or 1 with takes. A narrow row gives a negative count, which callers must read as no
// room.
int freeTogglePlaces(double rowWidth, int takeLanes) {
    // Converting an infinite or NaN double to int is undefined, so such a width counts as no room.
    if (!std::isfinite(rowWidth)) return 0;
    const double room = (rowWidth - 14.0 - 7.0 - 60.0 - 8.0) / 31.0;
    return static_cast<int>(std::trunc(room)) - 2 - (takeLanes > 0 ? 1 : 0);
}

// Decides which of the optional toggles show. One that reports an active state (armed, automation
// shown) keeps its place whatever the width; one that appears for a selected or hovered row needs
// a free place.
FirstLineToggles firstLineToggles(const FirstLineState& s) {
    const int places = freeTogglePlaces(s.rowWidth, s.takeLanes);
    bool recordRoom = true, automationRoom = true;
    // Neither is active, so record takes the first free place and automation the next. With 1
    // place a hovered audio track shows record alone; a bus has no record toggle, so there
    // automation gets that place.
    if (!s.armed && !s.automationShown) {
        recordRoom = places > 0;
        automationRoom = places - (s.bus ? 0 : 1) > 0;
    } else if (!s.armed) {
        // The active toggle already uses one of the places, so the other needs a second one. When
        // both are active no branch runs and both keep their room.
        recordRoom = places - 1 > 0;
    } else if (!s.automationShown) {
        automationRoom = places - 1 > 0;
    }
    FirstLineToggles shown;
    shown.record = !s.bus && (s.selectedOrHovered || s.armed) && recordRoom;
    shown.takes = s.takeLanes > 0;
    shown.automation = (s.automationShown || s.selectedOrHovered) && automationRoom;
    return shown;
}

TrackColorStrip::TrackColorStrip(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("colorStrip"));
    setCursor(Qt::PointingHandCursor);
    Explained::attach(this, explained(plain(localized("Track colour"))));
}

// Fills the strip with the track colour at the alpha opacity() gives. The palette symbol shown
// while hovering has its own alpha of 0.9, so it stays readable on a strip that is drawn faintly.
void TrackColorStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = color;
    fill.setAlphaF(float(opacity()));
    painter.fillRect(rect(), fill);
    if (hovering) {
        QColor white(Qt::white);
        white.setAlphaF(0.9f);
        SymbolImages::draw(painter, QRectF(rect()).center(), QStringLiteral("paintpalette.fill"), 7, white);
    }
}

void TrackColorStrip::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering = true;
    update();
}

void TrackColorStrip::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering = false;
    update();
}

// Makes the child widgets first and calls rebuild last, since rebuild and the refreshState it runs
// use the strip, name, badge and all five toggles without testing for them.
TrackHeaderRow::TrackHeaderRow(Session& s, Track track, int index, bool isLast, TrackSlice slice, QWidget* parent)
    : QWidget(parent), session(s), inputs_{std::move(track), index, isLast, std::move(slice)} {
    setObjectName(QStringLiteral("trackHeaderRow"));
    setAcceptDrops(true);
    // Tells Qt not to clear the ground before painting, so paintEvent has to cover the whole
    // rectangle each time.
    setAttribute(Qt::WA_OpaquePaintEvent);
    strip_ = new TrackColorStrip(this);
    connect(strip_, &QAbstractButton::clicked, this, &TrackHeaderRow::chooseColor);
    makeName();
    badge_ = new FreezeBadge(session, inputs_.track, this);
    const ThemeColors& colors = ThemeColors::current();
    const QColor active[] = {colors.clip, colors.accent, colors.accent, colors.muteAmber, colors.accent};
    const std::function<void(Session&, const std::string&)> actions[] = {
        [](Session& x, const std::string& id) { x.transport().toggleArm(id); },
        [](Session& x, const std::string& id) { x.clips().toggleTakes(id); },
        [](Session& x, const std::string& id) { x.automation().toggleAutomation(id); },
        [](Session& x, const std::string& id) { x.tracks().toggleMute(id); },
        [](Session& x, const std::string& id) { x.tracks().toggleSolo(id); },
    };
    for (int i = 0; i < 5; ++i) {
        // The action is copied into the callback because the array ends with the constructor. The
        // track id is read from inputs_ at the click rather than captured here.
        auto act = actions[i];
        toggles_[i] = new StateToggle(QString::fromLatin1(toggleTitles[i]), false, active[i], toggleSize,
                                      [this, act] { act(session, inputs_.track.id); }, this);
        toggles_[i]->setObjectName(QStringLiteral("toggle") + QString::fromLatin1(toggleTitles[i]));
        // Attached empty: the help for takes and record depends on the inputs and is set in
        // rebuild, while the other three get their fixed text just below.
        toggleHelp_[i] = Explained::attach(toggles_[i], explained(QString()));
    }
    toggleHelp_[automationToggle]->setEntry(explained(plain(localized("Show automation"))));
    toggleHelp_[muteToggle]->setEntry(explained(plain(localized("Mute (\u21E7M for the selected tracks)"))));
    toggleHelp_[soloToggle]->setEntry(explained(plain(localized("Solo (S)"))));

    // With the row as receiver, Qt drops these connections when it is destroyed. Mute and solo
    // have no signal here: their state is part of the inputs and arrives through setInputs.
    connect(&session, &Session::selectionChanged, this, &TrackHeaderRow::refreshState);
    connect(&session, &Session::armedTrackIDsChanged, this, &TrackHeaderRow::refreshState);
    connect(&session, &Session::visibleTakesChanged, this, &TrackHeaderRow::refreshState);
    connect(&session, &Session::visibleAutomationChanged, this, &TrackHeaderRow::refreshState);
    connect(&session, &Session::trackColorsChanged, this, &TrackHeaderRow::refreshState);
    // A change in freezing can alter the badge's look, and with it the room for the name, so
    // placing the children again is enough.
    connect(&session.clips(), &Clips::freezingTrackIDChanged, this, &TrackHeaderRow::relayout);
    rebuild();
}

// Returns whether the content was rebuilt. Equal inputs leave the widgets untouched, which keeps a
// refresh over many tracks cheap.
bool TrackHeaderRow::setInputs(Inputs inputs) {
    if (inputs == inputs_) return false;
    inputs_ = std::move(inputs);
    rebuild();
    return true;
}

void TrackHeaderRow::rebuild() {
    ++rebuilds_;
    ++builtContents;
    const Track& track = inputs_.track;
    const Qt::TextElideMode elide = inputs_.slice.nameShortensInMiddle ? Qt::ElideMiddle : Qt::ElideRight;
    // The way a name is shortened is given to the text widget when it is made, so a change between
    // middle and right needs a new widget; otherwise the existing one just gets the new text.
    if (name_->truncation != elide) makeName();
    name_->setText(plain(track.name));
    badge_->setTrack(track);
    toggleHelp_[takesToggle]->setEntry(explained(
        plain(localized("Show takes (") + std::to_string(inputs_.slice.takeLanes) +
              localized("): swipe across a take to use that part"))));
    toggleHelp_[recordToggle]->setEntry(explained(armHelp(track.input)));
    refreshState();
}

// Replaces the name widget, so a pointer to the old one is dead after this call. inputs_ must
// already hold the new values, because the text and the way of shortening are read from it.
void TrackHeaderRow::makeName() {
    delete name_;
    const Qt::TextElideMode elide = inputs_.slice.nameShortensInMiddle ? Qt::ElideMiddle : Qt::ElideRight;
    name_ = new RenameableText(plain(inputs_.track.name), controlFont(12, QFont::DemiBold), elide,
                               [this](const QString& typed) { session.tracks().renameTrack(inputs_.track.id, typed.toStdString()); },
                               this);
    name_->setObjectName(QStringLiteral("trackName"));
    // The name keeps its own plain tooltip: a name is never markup.
    nameHelp_ = reportsToInfoStrip(name_, explained(plain(inputs_.track.name)));
    // A child added to a parent that is already visible stays hidden until it is shown, which is
    // the case when rebuild replaces the name.
    name_->show();
}

bool TrackHeaderRow::hoveringStrip() const { return strip_->hovering; }

bool TrackHeaderRow::selected() const { return session.selection().trackIDs.count(inputs_.track.id) != 0; }

// Gathers the state for firstLineToggles anew on each call, from the inputs, the session and the
// hover flag. rowWidth is what resizeEvent last stored.
FirstLineToggles TrackHeaderRow::toggles() const {
    const std::string& id = inputs_.track.id;
    FirstLineState state;
    state.rowWidth = rowWidth;
    state.takeLanes = inputs_.slice.takeLanes;
    state.bus = inputs_.track.kind == TrackKind::bus;
    state.armed = session.armedTrackIDs().count(id) != 0;
    state.automationShown = session.visibleAutomation().count(id) != 0;
    state.selectedOrHovered = selected() || hovering;
    return firstLineToggles(state);
}

// The bus test comes first, so a bus is named so whatever its input. A track that takes notes is
// an instrument track unless it has an audio input too; one without notes is an audio track even
// with no input chosen.
QString TrackHeaderRow::kindName(const Track& track) {
    if (track.kind == TrackKind::bus) return plain(localized("Bus"));
    if (track.input.notes)
        return plain(track.input.audio != AudioInput::none ? localized("Track") : localized("Instrument track"));
    return plain(localized("Audio track"));
}

QString TrackHeaderRow::accessibleLabel() const { return plain(inputs_.track.name) + QStringLiteral(", ") + kindName(inputs_.track); }

// Notes are tested first, so audio and notes together get the text about one take. With neither,
// the switch falls through to the hint on how to choose an input.
QString TrackHeaderRow::armHelp(const TrackInput& input) {
    if (input.notes)
        return plain(input.audio != AudioInput::none ? localized("Arm to record audio and notes in one take")
                                                     : localized("Arm to record notes from the keyboard or a MIDI controller"));
    switch (input.audio) {
    case AudioInput::routed: return plain(localized("Arm to record what's routed to this track"));
    case AudioInput::interface: return plain(localized("Arm to record audio"));
    case AudioInput::none: break;
    }
    return plain(localized("Choose an input to record (right-click \u203A Input)"));
}

// The text is "track:" followed by the track's id, and dropEvent knows a header drag by that same
// prefix, so the two must change together. The caller owns the result; mouseMoveEvent passes it on
// to the QDrag.
QMimeData* TrackHeaderRow::dragData() const {
    auto* data = new QMimeData;
    data->setText(QStringLiteral("track:") + plain(inputs_.track.id));
    return data;
}

// Finds a toggle by its exact letter, case included; any other title gives null.
StateToggle* TrackHeaderRow::toggle(const QString& title) const {
    for (int i = 0; i < 5; ++i)
        if (title == QLatin1String(toggleTitles[i])) return toggles_[i];
    return nullptr;
}

QString TrackHeaderRow::gainText() const { return plain(FaderLaw::label(inputs_.track.gainDB)); }

// Three feeds and no named output read "3 in → Master".
QString TrackHeaderRow::busText() const {
    const TrackSlice& slice = inputs_.slice;
    return QString::number(slice.feeds) + plain(localized(" in \u2192 ")) +
           plain(slice.outputName.value_or(localized("Master")));
}

// Brings everything that depends on live state up to date without touching name, badge or help
// texts. Colours are taken from the current theme again each time, as the constructor's choice may
// no longer hold.
void TrackHeaderRow::refreshState() {
    const Track& track = inputs_.track;
    const std::string& id = track.id;
    const ThemeColors& colors = ThemeColors::current();
    // paintEvent draws the track's icon in this colour too, so it is set before the row's own
    // update().
    strip_->color = fromRGB(session.trackColor(id));
    strip_->silenced = inputs_.slice.silenced;
    strip_->setAccessibleName(plain(localized("Track colour, ")) + plain(track.name));
    strip_->update();
    setAccessibleName(accessibleLabel());
    toggles_[recordToggle]->setOn(session.armedTrackIDs().count(id) != 0);
    toggles_[takesToggle]->setOn(session.visibleTakes().count(id) != 0);
    toggles_[automationToggle]->setOn(session.visibleAutomation().count(id) != 0);
    toggles_[muteToggle]->setOn(track.muted);
    toggles_[soloToggle]->setOn(track.soloed);
    const QColor active[] = {colors.clip, colors.accent, colors.accent, colors.muteAmber, colors.accent};
    for (int i = 0; i < 5; ++i) toggles_[i]->setActiveColor(active[i]);
    // The meter comes before relayout, since one made here has no geometry until relayout gives it
    // one.
    placeMeter();
    relayout();
    update();
}

// Keeps the meter in step with the track: none for a bus, an input meter while the track is armed
// with an interface input, else the track's own level. A meter of the right kind is kept, so the
// many refreshes don't restart it. The header meter gets its track id only when made, so a row has
// to stay with one track.
void TrackHeaderRow::placeMeter() {
    const Track& track = inputs_.track;
    const bool bus = track.kind == TrackKind::bus;
    const bool wantsInput =
        !bus && session.armedTrackIDs().count(track.id) != 0 && track.input.audio == AudioInput::interface;
    const bool wantsMeter = !bus;
    if (meter_ != nullptr && (!wantsMeter || wantsInput != inputMeter_)) {
        delete meter_;
        meter_ = nullptr;
    }
    if (wantsMeter && meter_ == nullptr) {
        inputMeter_ = wantsInput;
        if (wantsInput) meter_ = new InputMeter(session.transportClock(), this);
        else meter_ = new HeaderMeter(session.transportClock(), track.id, this);
        meter_->show();
    }
}

// Places all children for the current size. At a width of 260 with record, automation, mute and
// solo showing, the line runs from 19 to 250, solo stands at 230, mute at 203, automation at 176
// and record at 149. The name begins at 40 and ends at 131.
void TrackHeaderRow::relayout() {
    const int w = width(), h = height();
    strip_->setGeometry(0, 0, stripWidth, h);
    const int left = stripWidth + leadPadding;
    const int lineWidth = std::max(0, w - left - trailPadding);
    const int top = (h - (firstLineHeight + lineGap + secondLineHeight)) / 2;
    const FirstLineToggles shown = toggles();
    const bool visible[] = {shown.record, shown.takes, shown.automation, true, true};
    int x = left + lineWidth;
    // Runs from solo leftwards to record, so a hidden toggle leaves no gap and the ones to its
    // right don't move when it appears.
    for (int i = 4; i >= 0; --i) {
        toggles_[i]->setVisible(visible[i]);
        if (!visible[i]) continue;
        x -= toggleSize;
        toggles_[i]->setGeometry(x, top, toggleSize, firstLineHeight);
        x -= spacing;
    }
    // Takes back the gap left after the last toggle placed. Mute and solo are visible in every
    // case, so there is such a gap to take back.
    const int togglesLeft = x + spacing;
    const bool badged = badge_->look() != FreezeBadge::Look::none;
    const int nameX = left + iconWidth + spacing;
    int nameRight = togglesLeft - spacing - 4 - (badged ? spacing + 14 + spacing : spacing);
    // The name keeps at least 52. At a width of 260 with all five toggles and the badge, the sum
    // gives 83 and is raised to 40 + 52 = 92; the badge then runs from 99 to 113, still clear of
    // the toggles at 122.
    nameRight = std::max(nameRight, nameX + nameMinimum);
    name_->setGeometry(nameX, top, nameRight - nameX, firstLineHeight);
    if (badged) badge_->setGeometry(nameRight + spacing, top + (firstLineHeight - 14) / 2, 14, 14);
    const int second = top + firstLineHeight + lineGap;
    // A bar 3 high in the middle of the second line, ending 8 before the gain text that paintEvent
    // draws at the right. paintEvent gives the bus text the same width, as a bus has no meter
    // there.
    if (meter_ != nullptr) meter_->setGeometry(left, second + (secondLineHeight - 3) / 2, std::max(0, lineWidth - 8 - gainWidth), 3);
}

void TrackHeaderRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width without strip and paddings, 231 for a row of 260. It must be set before relayout,
    // which asks toggles() how many fit.
    rowWidth = std::max(0, width() - stripWidth - leadPadding - trailPadding);
    relayout();
}

void TrackHeaderRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemeColors& colors = ThemeColors::current();
    // The row is opaque, so nothing beneath it is painted again: its ground covers every device
    // pixel it is given whole, without smoothing. At a fractional scale an edge inside a pixel
    // would else be blended in part over what the pixel held, again on every repaint.
    painter.fillRect(rect().adjusted(-1, -1, 1, 1), selected() ? colors.raisedHigh
                                                    : hovering ? colors.raised
                                                               : colors.surface);
    painter.setRenderHint(QPainter::Antialiasing);
    const Track& track = inputs_.track;
    const int left = stripWidth + leadPadding;
    const int lineWidth = std::max(0, width() - left - trailPadding);
    // The same sum as in relayout, so the painted icon and texts sit on the lines where the child
    // widgets were placed.
    const int top = (height() - (firstLineHeight + lineGap + secondLineHeight)) / 2;
    const QString symbol = track.kind == TrackKind::bus ? QStringLiteral("arrow.triangle.merge")
                           : track.input.notes          ? QStringLiteral("pianokeys")
                                                        : QStringLiteral("waveform");
    SymbolImages::draw(painter, QPointF(left + iconWidth / 2.0, top + firstLineHeight / 2.0), symbol, 10.5,
                       strip_->color);
    const int second = top + firstLineHeight + lineGap;
    painter.setPen(colors.dim);
    if (track.kind == TrackKind::bus) {
        painter.setFont(controlFont(9.5));
        const QRect text(left, second, std::max(0, lineWidth - 8 - gainWidth), secondLineHeight);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(boundedText(busText()), Qt::ElideRight, text.width()));
    }
    painter.setFont(controlFont(9.5, QFont::Normal, true));
    painter.drawText(QRect(left + lineWidth - gainWidth, second, gainWidth, secondLineHeight),
                     Qt::AlignRight | Qt::AlignVCenter, gainText());
    painter.fillRect(QRectF(0, height() - 1, width(), 1), colors.hairline);
    // A track dropped here takes this row's place in the order, which the line along the top
    // shows. A device goes to the track itself, so the whole row is outlined instead.
    if (dropTargeted && !deviceTargeted) painter.fillRect(QRectF(0, 0, width(), 2), colors.accent);
    if (dropTargeted && deviceTargeted) {
        painter.setPen(QPen(colors.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The pen is 1.5 wide and centred on the path, so an inset of 1.75 leaves 1 free at each
        // side and the outline stays off the hairline at the bottom.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.75, 1.75, -1.75, -1.75), 3, 3);
    }
}

// Hovering changes which toggles show as well as the ground, so it takes the full refresh and not
// a mere repaint.
void TrackHeaderRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering = true;
    refreshState();
}

void TrackHeaderRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering = false;
    refreshState();
}

// A left press is just noted. Selecting waits for the release, so a drag can begin without
// changing the selection; other buttons go on to the base class.
void TrackHeaderRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    pressAt_ = event->position().toPoint();
}

void TrackHeaderRow::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which runs its own event loop until the drop: further moves must not
    // start a second drag, and the release must not count as a click.
    pressed_ = false;
    // A header drag is never to be taken for a device drag.
    DeviceDrag::current().reset();
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData());
    drag->exec(Qt::MoveAction);
}

// Reached with pressed_ still set only if no drag began, so this is a click: it moves the editing
// focus to the arrangement and selects the track, with Shift and Control passed on as modifiers.
void TrackHeaderRow::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    if (session.focus() != EditingFocus::arrangement) session.setFocus(EditingFocus::arrangement);
    const Qt::KeyboardModifiers mods = event->modifiers();
    session.selectTrack(inputs_.track.id, mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::ControlModifier));
}

// Any text is accepted while it hovers; whether it names a track or a device the session will take
// is settled in dropEvent.
void TrackHeaderRow::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    event->acceptProposedAction();
    dropTargeted = true;
    deviceTargeted = DeviceDrag::current().has_value();
    update();
}

void TrackHeaderRow::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    event->acceptProposedAction();
    const bool device = DeviceDrag::current().has_value();
    // Move events come in a stream, so the row repaints only when the kind of drag, and so its
    // mark, has changed.
    if (device != deviceTargeted) {
        deviceTargeted = device;
        update();
    }
}

void TrackHeaderRow::dragLeaveEvent(QDragLeaveEvent*) { clearDrop(); }

void TrackHeaderRow::clearDrop() {
    dropTargeted = false;
    deviceTargeted = false;
    update();
}

void TrackHeaderRow::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the mark is cleared here, before any of the returns
    // below.
    clearDrop();
    const QMimeData* data = event->mimeData();
    if (data == nullptr || !data->hasText()) return event->ignore();
    const std::string text = data->text().toStdString();
    constexpr std::string_view prefix = "track:";
    // A match at position 0 means a header was dropped: "track:abc" moves the track "abc" to this
    // row's index. All other text is tried as a device.
    if (text.rfind(prefix, 0) == 0) {
        event->acceptProposedAction();
        session.tracks().moveTrack(text.substr(prefix.size()), inputs_.index);
        return;
    }
    DeviceDrag::current().reset();
    const auto payload = DeviceDrag::parse(text);
    // Text that doesn't parse, or a device the session refuses for this track, leaves the drop
    // ignored; it is accepted only once the device has been added.
    if (!payload || !session.devices().add(*payload, inputs_.track.id)) return event->ignore();
    event->acceptProposedAction();
}

// Opens the picker for the tracks an action on this one applies to, at the strip's upper right
// corner. choosingColor stays set until the picker is destroyed, which is why it must delete
// itself on closing. The picker can outlive the row, so the handler checks the row first.
void TrackHeaderRow::chooseColor() {
    choosingColor = true;
    // The popup is a window of its own; the custom colour dialog belongs to the studio window.
    auto* picker = new TrackColorPicker(session, session.actionTracks(inputs_.track.id), nullptr, window());
    picker->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TrackHeaderRow> self(this);
    connect(picker, &QObject::destroyed, this, [self] {
        if (self) self->choosingColor = false;
    });
    picker->adjustSize();
    picker->move(strip_->mapToGlobal(QPoint(strip_->width(), 0)));
    picker->show();
}

void TrackHeaderRow::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    std::unique_ptr<QMenu> built = menu();
    // The hook gets the menu by reference, and the menu is destroyed when this method returns, so
    // the hook must not keep it.
    if (showMenu) return showMenu(*built, event->globalPos());
    // Owned by the row while it shows, gone once closed.
    QMenu* shown = built.release();
    // popup() returns at once, so the menu needs an owner beyond this method. The window flags are
    // passed along because setParent with a parent alone would clear them and make the menu an
    // ordinary child inside the row.
    shown->setParent(this, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

// Builds the menu from the state at this moment. The actions capture the session pointer and
// copies of the ids, not the track reference, because setInputs may replace the inputs while the
// menu is open.
std::unique_ptr<QMenu> TrackHeaderRow::menu() {
    auto built = std::make_unique<QMenu>();
    QMenu& m = *built;
    const auto text = [](const std::string& words) { return QString::fromStdString(localized(words)); };
    const Modifiers none;
    const Track& track = inputs_.track;
    const std::string id = track.id;
    const bool bus = track.kind == TrackKind::bus;
    Session* s = &session;
    QPointer<TrackHeaderRow> self(this);

    const std::vector<std::string> ids = session.actionTracks(id);
    // With three tracks this part reads "3 Selected Tracks", "Duplicate 3 Tracks" and so on, and
    // its actions take the list of ids as it was when the menu was built. The items for the one
    // track follow under their own title.
    if (ids.size() >= 2) {
        const std::string n = std::to_string(ids.size());
        MenuTitleLine(m, text(n + " Selected Tracks"));
        ActionMenuItem(m, text("Random Colours"), {}, none, [s, ids] { s->randomizeTrackColors(ids); });
        ActionMenuItem(m, text("Colour…"), {}, none, [self] {
            if (self) self->chooseColor();
        });
        ActionMenuItem(m, text("Mute or Unmute All"), {}, none, [s, ids] { s->tracks().toggleMute(ids); });
        ActionMenuItem(m, text("Solo or Unsolo All"), {}, none, [s, ids] { s->tracks().toggleSolo(ids); });
        ActionMenuItem(m, text("Select Their Clips"), {}, none, [s] { s->selectClipsOnSelectedTracks(); });
        ActionMenuItem(m, text("Duplicate " + n + " Tracks"), {}, none, [s, ids] { s->duplicateTracks(ids); });
        ActionMenuItem(m, text("Group into Bus"), {}, none, [s, ids] { s->tracks().groupIntoBus(ids, std::nullopt); });
        m.addSeparator();
        ActionMenuItem(m, text("Delete " + n + " Tracks"), {}, none, [s, ids] { s->requestTrackDeletion(ids); });
        m.addSeparator();
        MenuTitleLine(m, text("This Track"));
    }

    ActionMenuItem(m, text("Duplicate Track"), {}, none, [s, id] { s->tracks().duplicateTrack(id); });
    if (!bus) {
        const bool frozen = track.frozenSource.has_value();
        QAction* freeze = ActionMenuItem(m, text(frozen ? "Unfreeze Track" : "Freeze Track"), {}, none, [s, id] {
            // The track as it is now: one unfrozen meanwhile is frozen, one gone is refused.
            const Track* now = s->state().track(id);
            if (now != nullptr && now->frozenSource)
                s->clips().unfreezeTrack(id);
            else
                s->clips().freezeTrack(id);
        });
        // Unfreezing is offered at any time. Freezing is greyed out while the inputs block it, an
        // export runs or some track is being frozen.
        freeze->setEnabled(frozen ||
                           !(inputs_.slice.freezeBlocked || session.exportRunning() || session.clips().freezingTrackID()));
    }
    m.addSeparator();
    ActionMenuItem(m, text(track.muted ? "Unmute" : "Mute"), {}, none, [s, id] {
        // The track may have gone since the menu was built, so it is looked up again before
        // toggling.
        if (s->state().track(id) != nullptr) s->tracks().toggleMute(id);
    });
    ActionMenuItem(m, text(track.soloed ? "Unsolo" : "Solo"), {}, none, [s, id] {
        if (s->state().track(id) != nullptr) s->tracks().toggleSolo(id);
    });
    if (!bus) {
        ActionMenuItem(m, text("New MIDI Clip at Playhead"), {}, none, [s, id] {
            // The start of the bar that holds the playhead, when chosen.
            const MusicalClock& clock = s->state().clock;
            std::int64_t start = clock.ticksForSamples(s->transportClock().position());
            // Whole division rounds down to the bar: with bars of 3840 ticks, 9000 / 3840 = 2
            // gives 7680. The test keeps a bar length of zero out of the division, and a negative
            // start is raised to 0 below.
            if (const std::int64_t bar = clock.barTicks(); bar > 0) start = (start / bar) * bar;
            s->notes().createMidiClip(id, std::max<std::int64_t>(start, 0), std::nullopt, true);
        });
        ActionMenuItem(m, text("Import Audio…"), {}, none, [s, id] { s->presentImportPanel(id); });
        // addMenu doesn't take ownership, so the submenu is made a child of the menu and goes with
        // it.
        QMenu* input = new QMenu(text("Input"), &m);
        TrackInputMenu::fillMenu(*input, session, track);
        m.addMenu(input);
    }
    m.addSeparator();
    RoutingMenuItems(m, session, track);
    m.addSeparator();
    ActionMenuItem(m, text("Add Trim"), {}, none, [s, id] { s->tracks().addTrim(id); });
    ActionMenuItem(m, text("Colour…"), {}, none, [self] {
        if (self) self->chooseColor();
    });
    m.addSeparator();
    // The place is fixed when the menu is built: from index 2 the items move the track to 1 or 3.
    // Disabling them at the ends keeps the target from falling below 0 or past the last track.
    const std::int64_t index = inputs_.index;
    ActionMenuItem(m, text("Move Up"), {}, none, [s, id, index] { s->tracks().moveTrack(id, index - 1); })
        ->setEnabled(index != 0);
    ActionMenuItem(m, text("Move Down"), {}, none, [s, id, index] { s->tracks().moveTrack(id, index + 1); })
        ->setEnabled(!inputs_.isLast);
    m.addSeparator();
    ActionMenuItem(m, text("Delete Track"), {}, none, [s, id] { s->requestTrackDeletion(std::vector{id}); });
    return built;
}

} // namespace quorl::studio
