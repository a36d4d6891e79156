/*
 * Lets the user choose which tracks Harmel reads its chords from, and print or generate notes from
 * them. The editor and its cells reach the companion through one finder function, asked again at
 * each use, so a companion that comes or goes is noticed without being stored. A choice in the
 * sources cell goes to the companion, is read back, and then signals the editor to rewrite its
 * header hint and the chips' connected look. A change of the session's state takes the same
 * refresh path. Failures come back as optional text and are shown as session notices.
 */
#include "studio/ui/devices/harmony/HarmelEditor.h"

#include "studio/model/api/DeviceCompanions.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/kit/EditorCaption.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/harmony/HarmelLaneView.h"
#include "studio/ui/devices/notefx/LivePictureEditor.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorl::studio {

namespace harmeleditor {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

const QString& followsHelp() {
    static const QString text = HarmelEditor::tr("The tracks whose notes Harmel reads its chords from");
    return text;
}

// The text the companion itself gives when its server is gone: without one the editor says
// the same rather than nothing.
const char* notConnected = "Harmel isn't connected";

// The session's companion behind the editor's seam.
class SessionCompanion final : public HarmelEditorCompanion {
public:
    // Shares ownership, so the companion stays alive for as long as a caller holds this wrapper,
    // even if the session drops it during a call.
    explicit SessionCompanion(std::shared_ptr<HarmelCompanion> companion) : companion_(std::move(companion)) {}
    std::optional<std::set<std::string>> sources() override { return companion_->sources(); }
    void follow(const std::optional<std::set<std::string>>& tracks) override { companion_->follow(tracks); }
    std::optional<std::string> print() override { return companion_->print(); }
    std::optional<std::string> generate(HarmelCompanion::Part part) override { return companion_->generate(part); }

private:
    std::shared_ptr<HarmelCompanion> companion_;
};

// An empty optional means the action succeeded, and then nothing is shown.
void showFailure(Session& session, const std::optional<std::string>& failure) {
    if (failure) session.show(*failure, Notice::Tone::warning, false, std::nullopt);
}

// The menu deletes itself when it closes, so callers build a new one for each opening and keep no
// pointer to it. The owner is also the context of each connection, so no action runs once the
// owner is gone.
QMenu* menuOf(QWidget* owner, const std::vector<HarmelMenuItem>& items) {
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const HarmelMenuItem& item : items) {
        if (item.divider) {
            menu->addSeparator();
            continue;
        }
        // Track names are plain text: an ampersand is doubled so it is no shortcut mark.
        QString title = item.title;
        // replace() changes the string in place, which is why a copy of the title is taken. "Bass
        // & Keys" becomes "Bass && Keys" and is drawn with one ampersand.
        QAction* action = menu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        // Only ticked items are checkable, so the others show no empty box. The tick Qt toggles on
        // a click does not matter, because the next opening builds the menu afresh from the
        // companion's answer.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        QObject::connect(action, &QAction::triggered, owner, item.action);
    }
    return menu;
}

} // namespace harmeleditor

using harmeleditor::fromUtf8;

// ---------------------------------------------------------------- chip

HarmelChip::HarmelChip(QString text, Look look, double width, QWidget* parent)
    : QAbstractButton(parent), look_(look), width_(width) {
    setText(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void HarmelChip::setLabel(const QString& text) {
    if (text == this->text()) return;
    setText(text);
    update();
}

// Changes the look only. The button stays enabled, so a press without a companion still reaches
// the cell.
void HarmelChip::setConnected(bool connected) {
    if (connected == connected_) return;
    connected_ = connected;
    update();
}

QSize HarmelChip::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(width_), m.pixels(22)};
}

void HarmelChip::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const auto m = EditorMetrics::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a companion the chip still takes its press (to say so), but looks out of use.
    if (!connected_) painter.setOpacity(0.45);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m(4), m(4));
    painter.fillPath(shape, look_ == Look::action ? colors.accent : colors.well);
    QFont font = m.font(10.5, QFont::DemiBold);
    const double room = width() - m(8);
    const double natural = QFontMetricsF(font).horizontalAdvance(text());
    // One line, shrinking down to three quarters of its size before it is cut.
    if (natural > room && natural > 0) {
        // With a room of 64, a text 80 wide gets the factor 0.8 and a size of 8.4. One 128 wide
        // would need 0.5, is held at 0.75 (7.875), and is then cut with an ellipsis. The check for
        // a width above 0 keeps an empty text in a very narrow chip from dividing by zero.
        const double factor = std::max(0.75, room / natural);
        font = m.font(10.5 * factor, QFont::DemiBold);
    }
    painter.setFont(font);
    painter.setPen(look_ == Look::action ? colors.onAccent : colors.silver);
    // The text is measured again with the font actually set, so one that fits after shrinking is
    // not cut.
    painter.drawText(rect(), Qt::AlignCenter, QFontMetricsF(font).elidedText(text(), Qt::ElideRight, room));
}

// ---------------------------------------------------------------- sources cell

HarmelSourcesCell::HarmelSourcesCell(Session& session, std::string processorID, HarmelCompanionFinder finder,
                                     QWidget* parent)
    : StockCell(tr("Follows"), QString(), new HarmelChip(tr("All"), HarmelChip::Look::menu, 72), parent),
      session_(session), processorID_(std::move(processorID)), finder_(std::move(finder)) {
    // Opens on the press, not on the release, as a menu button does.
    connect(chip(), &QAbstractButton::pressed, this, [this] { openMenu(); });
    Explained::attach(chip(), explained(harmeleditor::followsHelp()));
    reread();
}

// Lists the tracks that may be followed, as id and name in the session's order: no buses, and not
// the track the device sits on. If the processor is not in the state, its own track is unknown and
// only the buses are left out.
std::vector<std::pair<std::string, std::string>> HarmelSourcesCell::candidates(const Session& session,
                                                                               const std::string& processorID) {
    const auto& state = session.state();
    std::optional<std::string> own;
    for (const auto& processor : state.processors.notes())
        if (processor.id == processorID) {
            own = processor.trackID;
            break;
        }
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& track : state.tracks.notes())
        if (track.kind != TrackKind::bus && (!own || track.id != *own)) out.emplace_back(track.id, track.name);
    return out;
}

QString HarmelSourcesCell::label() const {
    // Counts the ids in the followed set, without checking that each still has a track. An empty
    // optional stands for every other track, which differs from an empty set.
    return followed_ ? tr("%1 Tracks").arg(qsizetype(followed_->size())) : tr("All");
}

// Reads the ticks from followed_, so reread() must run first for them to be current. The actions
// are kept by menus and by the accessibility data, and may be called after this cell is gone; the
// guarded pointer makes them do nothing then.
std::vector<HarmelMenuItem> HarmelSourcesCell::items() const {
    QPointer<HarmelSourcesCell> self(const_cast<HarmelSourcesCell*>(this));
    std::vector<HarmelMenuItem> out;
    out.push_back({tr("Every Other Track"), !followed_, false, [self] {
                       if (self != nullptr) self->choose(std::nullopt);
                   }});
    out.push_back({QString(), false, true, {}});
    for (const auto& [id, name] : candidates(session_, processorID_)) {
        const bool on = followed_ && followed_->contains(id);
        // The action needs its own copy of the id, because the list returned by candidates() is
        // destroyed when the loop ends.
        const std::string trackID = id;
        out.push_back({fromUtf8(name), on, false, [self, trackID] {
                           if (self != nullptr) self->choose(trackID);
                       }});
    }
    return out;
}

// Toggles one track, or goes back to every other track when given none. Starting from every other
// track, ticking A follows only {A}, and ticking B then gives {A, B}. The set is taken from the
// companion and not from followed_, so a change made elsewhere is kept.
void HarmelSourcesCell::choose(const std::optional<std::string>& trackID) {
    const auto companion = finder_ ? finder_() : nullptr;
    if (companion == nullptr) return;
    if (!trackID) {
        companion->follow(std::nullopt);
    } else {
        std::set<std::string> chosen = companion->sources().value_or(std::set<std::string>{});
        // erase() returns 0 when the id was not in the set, which means the track was unticked and
        // is now to be added.
        if (!chosen.erase(*trackID)) chosen.insert(*trackID);
        // Unticking the last track goes back to every other track.
        companion->follow(chosen.empty() ? std::nullopt : std::optional(chosen));
    }
    // The cell is brought up to date before the signal, so a listener that asks for its label gets
    // the new one.
    reread();
    emit followChanged();
}

// Refreshes the cached set and everything derived from it. followed_ has to be set first, since
// label() and items() both read it. It emits nothing, so the editor can call it while handling
// followChanged without starting a loop.
void HarmelSourcesCell::reread() {
    const auto companion = finder_ ? finder_() : nullptr;
    followed_ = companion != nullptr ? companion->sources() : std::nullopt;
    chip()->setConnected(companion != nullptr);
    chip()->setLabel(label());
    const QString value = followed_ ? QStringLiteral("%1 tracks").arg(qsizetype(followed_->size()))
                                    : QStringLiteral("every other track");
    std::vector<MenuAccessibilityItem> accessible;
    for (const HarmelMenuItem& item : items()) {
        if (item.divider) continue;
        // The tick is spoken as part of the title, and the divider is skipped because it has no
        // title or action.
        accessible.push_back({item.checked ? item.title + QStringLiteral(", chosen") : item.title, item.action});
    }
    menuAccessibility(*chip(), tr("Follows"), value, harmeleditor::followsHelp(), std::move(accessible));
}

// Asks the companion again first, so the ticks match what it follows at this moment.
void HarmelSourcesCell::openMenu() {
    reread();
    QMenu* menu = harmeleditor::menuOf(this, items());
    // The popup takes the mouse release, so the button would not see it and would stay down; its
    // pressed state is cleared by hand.
    chip()->setDown(false);
    menu->popup(chip()->mapToGlobal(QPoint(0, chip()->height())));
}

// ---------------------------------------------------------------- action cell

HarmelActionCell::HarmelActionCell(Session& session, QString title, QString label, QString help,
                                   std::function<std::optional<std::string>()> action, QWidget* parent)
    : StockCell(std::move(title), QString(), new HarmelChip(std::move(label), HarmelChip::Look::action, 68), parent),
      session_(session), action_(std::move(action)) {
    // Unlike the menu chips this acts on the click, so dragging off the chip before releasing
    // cancels it. That matters for an action that writes to the project.
    connect(chip(), &QAbstractButton::clicked, this, [this] { press(); });
    Explained::attach(chip(), explained(help));
    chip()->setAccessibleName(this->title());
    chip()->setAccessibleDescription(help);
}

void HarmelActionCell::press() {
    if (action_) harmeleditor::showFailure(session_, action_());
}

// ---------------------------------------------------------------- generate cell

HarmelGenerateCell::HarmelGenerateCell(Session& session, std::string processorID, HarmelCompanionFinder finder,
                                       QWidget* parent)
    : StockCell(tr("Generate"), QString(), new HarmelChip(tr("Part\u2026"), HarmelChip::Look::menu, 68), parent),
      session_(session), processorID_(std::move(processorID)), finder_(std::move(finder)) {
    connect(chip(), &QAbstractButton::pressed, this, [this] { openMenu(); });
    Explained::attach(chip(), explained(tr("Writes a part from the chords Harmel read (roots, pads or an arpeggio) as "
                                           "a new clip on this track, in one step.")));
    // Built once, because the list of parts is fixed. Each action looks up the companion only when
    // it runs, so the list stays valid when the companion changes.
    std::vector<MenuAccessibilityItem> accessible;
    for (const HarmelMenuItem& item : items()) accessible.push_back({item.title, item.action});
    menuAccessibility(*chip(), tr("Generate a part"), std::nullopt,
                      tr("Writes a part from the chords Harmel read as a new clip on this track, in one step."),
                      std::move(accessible));
}

std::vector<HarmelMenuItem> HarmelGenerateCell::items() const {
    QPointer<HarmelGenerateCell> self(const_cast<HarmelGenerateCell*>(this));
    std::vector<HarmelMenuItem> out;
    for (const HarmelCompanion::Part part : HarmelCompanion::parts)
        out.push_back({fromUtf8(HarmelCompanion::title(part)), false, false, [self, part] {
                           if (self != nullptr) self->generate(part);
                       }});
    return out;
}

// Either source of failure takes the same path: the companion's own message, or the fixed text
// when there is no companion.
void HarmelGenerateCell::generate(HarmelCompanion::Part part) {
    const auto companion = finder_ ? finder_() : nullptr;
    harmeleditor::showFailure(session_, companion != nullptr ? companion->generate(part)
                                                             : std::optional<std::string>(harmeleditor::notConnected));
}

// Updates the chip's look but opens the menu even without a companion; choosing a part then shows
// the notice.
void HarmelGenerateCell::openMenu() {
    chip()->setConnected((finder_ ? finder_() : nullptr) != nullptr);
    QMenu* menu = harmeleditor::menuOf(this, items());
    chip()->setDown(false);
    menu->popup(chip()->mapToGlobal(QPoint(0, chip()->height())));
}

// ---------------------------------------------------------------- editor

HarmelCompanionFinder HarmelEditor::sessionFinder(Session& session, std::string processorID) {
    // The finder is copied into cells and actions and may be called after the session has ended,
    // so it holds a guarded pointer and returns null then. Each call makes a new wrapper, which
    // costs little as it has no state besides the companion.
    QPointer<Session> bound(&session);
    return [bound, processorID]() -> std::shared_ptr<HarmelEditorCompanion> {
        if (bound == nullptr || bound->deviceCompanions == nullptr) return nullptr;
        auto companion = bound->deviceCompanions->harmel(processorID);
        if (companion == nullptr) return nullptr;
        return std::make_shared<harmeleditor::SessionCompanion>(std::move(companion));
    };
}

// The id is copied for both arguments and not moved: their order of evaluation is not fixed, so a
// move could empty the string before sessionFinder() reads it.
HarmelEditor::HarmelEditor(Session& session, std::string processorID, QWidget* parent)
    : HarmelEditor(session, processorID, sessionFinder(session, processorID), parent) {}

HarmelEditor::HarmelEditor(Session& session, std::string processorID, HarmelCompanionFinder finder, QWidget* parent)
    : StockEditorBase(deviceName("stock:note-effect:harmel"), session, std::move(processorID), parent),
      finder_(std::move(finder)) {
    // Comes after finder_ is set, because build() hands copies of it to the cells and the print
    // action.
    build();
}

HarmelEditor::~HarmelEditor() = default;

// Joins names by the rules of the locale. The C locale has its own English form here: no names
// give an empty string, two give "A and B", three give "A, B, and C".
QString HarmelEditor::listOf(const QStringList& names, const QLocale& locale) {
    if (locale.language() != QLocale::C) return locale.createSeparatedList(names);
    if (names.size() <= 1) return names.value(0);
    if (names.size() == 2) return names[0] + QStringLiteral(" and ") + names[1];
    return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(", and ") +
           names.back();
}

// Gives an empty hint without a companion. Names appear in the session's track order, and ids
// without a track are skipped, so the hint can name fewer tracks than the chip counts. If none is
// left it says that no track is followed.
QString HarmelEditor::followHint() const {
    const auto companion = finder_ ? finder_() : nullptr;
    if (companion == nullptr) return {};
    const auto followed = companion->sources();
    if (!followed) return tr("Follows every other track");
    QStringList names;
    for (const auto& track : session().state().tracks.notes())
        if (followed->contains(track.id)) names.push_back(fromUtf8(track.name));
    if (names.isEmpty()) return tr("Follows no track");
    return tr("Follows %1").arg(listOf(names, QLocale::system()));
}

QString HarmelEditor::hintText() const { return static_cast<QLabel*>(hint_)->text(); }

// The one place where the hint and the three chips are brought in line with the companion. The
// sources cell sets its own chip in reread(); the other two are set here because their cells do
// not watch the session.
void HarmelEditor::refreshFollow() {
    static_cast<QLabel*>(hint_)->setText(followHint());
    sources_->reread();
    const bool connected = (finder_ ? finder_() : nullptr) != nullptr;
    print_->chip()->setConnected(connected);
    generate_->chip()->setConnected(connected);
}

// The same six keys that the choices and the knob in build() are made with; a control added there
// with a new key belongs in this list too.
std::vector<std::string> HarmelEditor::keys() const { return {"mode", "octave", "part", "strum", "voices", "follow"}; }

// Order matters here: the hint exists before the header that takes it, and the three cells before
// the sections that place them. rescale() and refreshFollow() use these members, so they run last.
void HarmelEditor::build() {
    StockControl& c = control();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The header's hint: one line at 10.5 in `muted`.
    hint_ = new EditorCaption(10.5, &ThemeColors::muted, Qt::AlignRight | Qt::AlignVCenter);
    header_ = new StockHeader(QStringLiteral("Harmel"), session(), processorID(), false, tr("HARMONY"), {hint_});
    outer->addWidget(header_);

    auto* laneHolder = new QWidget;
    auto* laneLayout = new QVBoxLayout(laneHolder);
    lane_ = new HarmelLaneView(session(), processorID());
    laneLayout->addWidget(lane_);
    outer->addWidget(laneHolder, 1);
    // Margins are kept in design points next to their layout, so that rescale() can work out the
    // pixels again at each change of scale.
    padded_.push_back({laneLayout, QMargins(12, 12, 12, 12)});

    sources_ = new HarmelSourcesCell(session(), processorID(), finder_);
    // The print action captures this copy, so it does not depend on the editor's own member.
    HarmelCompanionFinder finder = finder_;
    print_ = new HarmelActionCell(
        session(), tr("Print"), tr("Notes"),
        tr("Writes what Harmel plays into this track's clips (their notes become the conformed ones) and bypasses it, "
           "in one step."),
        [finder]() -> std::optional<std::string> {
            const auto companion = finder ? finder() : nullptr;
            return companion != nullptr ? companion->print() : std::optional<std::string>(harmeleditor::notConnected);
        });
    generate_ = new HarmelGenerateCell(session(), processorID(), finder_);
    auto* sections = LivePictureEditor::row(
        {new StockSection(tr("Conform"),
                          LivePictureEditor::cells(
                              {new StockChoice(c, "mode", std::nullopt, {tr("Scale"), tr("Chord"), tr("Root"), tr("Strum")}),
                               new StockChoice(c, "octave", std::nullopt,
                                               {QStringLiteral("-2"), QStringLiteral("-1"), QStringLiteral("0"),
                                                QStringLiteral("+1"), QStringLiteral("+2")})})),
         new StockSection(tr("Play"), LivePictureEditor::cells({new StockChoice(
                                          c, "part", tr("Its Own Part"),
                                          {tr("Off"), tr("Roots"), tr("Pads"), tr("Arpeggio")})})),
         new StockSection(tr("Strum"), LivePictureEditor::cells(
                                           {new StockKnob(c, "strum", std::nullopt, 34),
                                            new StockChoice(c, "voices", std::nullopt,
                                                            {QStringLiteral("3"), QStringLiteral("4"),
                                                             QStringLiteral("5"), QStringLiteral("6")})})),
         new StockSection(tr("Harmony"),
                          LivePictureEditor::cells({new StockChoice(c, "follow", tr("Chord Each"),
                                                                    {tr("Beat"), tr("Half Bar"), tr("Bar")}),
                                                    sources_})),
         new StockSection(tr("Write"), LivePictureEditor::cells({print_, generate_}))});
    auto* rowHolder = new QWidget;
    auto* rowLayout = new QVBoxLayout(rowHolder);
    rowLayout->addWidget(sections);
    outer->addWidget(rowHolder);
    padded_.push_back({rowLayout, QMargins(12, 12, 12, 12)});

    // The followed tracks are asked for anew whenever the project changes.
    connect(&session(), &Session::stateChanged, this, &HarmelEditor::refreshFollow);
    // A choice in the menu need not change the session's state, so it has its own way to refresh
    // the hint.
    connect(sources_, &HarmelSourcesCell::followChanged, this, &HarmelEditor::refreshFollow);
    rescale();
    refreshFollow();
}

// Starts from the stored design sizes each time, so repeated scale changes add up no rounding
// errors. It needs lane_ and padded_ as build() leaves them.
void HarmelEditor::rescale() {
    const auto m = EditorMetrics::of(this);
    for (auto& [layout, margins] : padded_)
        layout->setContentsMargins(m.pixels(margins.left()), m.pixels(margins.top()), m.pixels(margins.right()),
                                   m.pixels(margins.bottom()));
    lane_->setMinimumHeight(m.pixels(90));
    lane_->setMaximumHeight(m.pixels(300));
}

// Handles the scale change first and still passes the event on, so the base class sees it as well.
bool HarmelEditor::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) rescale();
    return StockEditorBase::event(event);
}

// Fills the whole area, since the layout's holders are plain widgets that paint no background of
// their own.
void HarmelEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), themeColorsFor(*this).graphite);
}

} // namespace quorl::studio
