/*
 * Keeps the track headers in step with the session and lays them out beside the lanes.
 * TrackHeaderRows::refresh matches the session's tracks against the widgets it holds and then
 * calls place, which computes every position and makes the track headers that have come into view;
 * the others wait as plain inputs. TrackHeaderColumn wraps the rows in a scroll host under a
 * corner with the add menu. Needed height flows from the rows to the scroll view, while scrolling
 * flows back as a request to make what is now shown.
 */
#include "studio/ui/headers/TrackHeaderColumn.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/ArrangementLayout.h"
#include "studio/ui/controls/drag/ResizeHandle.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/support/RaiseCovered.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/headers/HeaderSupport.h"
#include "studio/ui/headers/LaneHeaderRows.h"
#include "studio/ui/headers/NewTrackDropZone.h"
#include "studio/ui/headers/TrackHeaderRow.h"
#include "studio/ui/headers/ViewportScrollHost.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace {

using trackheaders::plain;

constexpr double takeHeight = LaneMetrics::takeLaneHeight;
constexpr double automationHeight = LaneMetrics::automationLaneHeight;

// Callers round edges, not heights, so that neighbours meet. A row from 10.4 to 40.7 covers 10 to
// 41 and the next starts at 41; rounding its height of 30.3 to 30 would leave a one-pixel gap.
int px(double points) { return static_cast<int>(std::lround(points)); }

// The add-track row: the two buttons side by side, 12 points in from the sides, 10 above and below.
QWidget* addTrackRow(Session& session) {
    // Made without a parent: the drop zone that receives it takes ownership.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("addTrackRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(8);
    Session* s = &session;
    auto* audio = new AddTrackButton(plain(localized("Audio")), plain(localized("New audio track")),
                                     QStringLiteral("waveform"), [s] { s->tracks().addTrack(NewTrack::audio); }, row);
    auto* instrument = new AddTrackButton(
        plain(localized("Instrument")), plain(localized("New instrument track")), QStringLiteral("pianokeys"),
        [s] { s->tracks().addTrack(NewTrack::instrument); }, row);
    audio->setObjectName(QStringLiteral("addAudio"));
    instrument->setObjectName(QStringLiteral("addInstrument"));
    for (AddTrackButton* button : {audio, instrument}) {
        // Expanding with equal stretch shares the row's width between the buttons, while Fixed
        // holds them at their hinted height.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        line->addWidget(button, 1);
    }
    return row;
}

// A track whose takes are switched on but which has no take lanes is left out, so it takes part in
// the layout like a track without takes.
ShownTakeLanes shownTakes(const Session& session) {
    ShownTakeLanes shown;
    for (const std::string& id : session.visibleTakes()) {
        std::vector<int> lanes = session.state().takeLanes(id);
        if (!lanes.empty()) shown.emplace(id, std::move(lanes));
    }
    return shown;
}

} // namespace

// ---------------------------------------------------------------- rows

TrackHeaderRows::TrackHeaderRows(Session& s, QWidget* parent) : QWidget(parent), session(s) {
    setObjectName(QStringLiteral("trackHeaderRows"));
    // Tells Qt not to clear the background first, so paintEvent has to fill the whole exposed
    // area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The zone must exist before the refresh below, because place reads its height and sets its
    // geometry.
    zone_ = new NewTrackDropZone(session, addTrackRow(session), this);
    connect(&session, &Session::stateChanged, this, &TrackHeaderRows::refresh);
    connect(&session, &Session::visibleTakesChanged, this, &TrackHeaderRows::refresh);
    connect(&session, &Session::visibleAutomationChanged, this, &TrackHeaderRows::refresh);
    ArrangementViewport& viewport = session.arrangementViewport();
    // A change of height alters no header's inputs, so placing is enough and no refresh is run.
    connect(&viewport, &ArrangementViewport::trackHeightChanged, this, &TrackHeaderRows::place);
    connect(&viewport, &ArrangementViewport::trackHeightsChanged, this, &TrackHeaderRows::place);
    // The keyboard reaches a header not yet in view: focus in one makes its neighbours, so the
    // tab key goes on to the next header as through headers made at once.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    refresh();
}

// Takes a widget out of use. Hiding it at once keeps it from showing over the new layout until the
// deferred deletion runs.
template <class Row> void TrackHeaderRows::drop(Row* row) {
    // A row may be the one whose button started this refresh: it goes after the event.
    row->hide();
    row->deleteLater();
}

// Moves each surviving widget from the old maps into new ones; whatever is left in the old maps
// belongs to something gone and is dropped. When tracks A, B become B, C, B keeps its widget, C
// waits and A is dropped.
void TrackHeaderRows::refresh() {
    const ProjectState& state = session.state();
    const auto& tracks = state.tracks.notes();
    const auto& slices = session.slices();
    const auto& visibleAutomation = session.visibleAutomation();
    const TrackSlice empty{};
    lastRebuilds_ = 0;
    // While this is set, makeRow adds to the rebuild count, so headers made later by scrolling or
    // focus are not counted as part of a refresh.
    refreshing_ = true;
    std::map<std::string, TrackHeaderRow*> rows;
    std::map<std::string, ResizeHandle*> handles;
    // Replaces waiting_ as a whole at the end, so a header that is still unmade is later built
    // from the newest inputs.
    std::map<std::string, TrackHeaderRow::Inputs> waiting;
    std::map<std::pair<std::string, int>, TakeHeaderRow*> takes;
    std::map<std::string, AutomationHeaderRow*> automation;
    order_.clear();
    order_.reserve(tracks.size());
    const int count = static_cast<int>(tracks.size());
    for (int index = 0; index < count; ++index) {
        const Track& track = tracks[static_cast<std::size_t>(index)];
        order_.push_back(track.id);
        const auto slice = slices.find(track.id);
        // Index and last place are part of the inputs, so adding a fourth track after three also
        // changes the third one's inputs. A track without a slice gets an empty one.
        TrackHeaderRow::Inputs inputs{track, index, index == count - 1, slice != slices.end() ? slice->second : empty};
        if (auto found = rows_.find(track.id); found != rows_.end()) {
            if (found->second->setInputs(std::move(inputs))) ++lastRebuilds_;
            rows[track.id] = found->second;
            rows_.erase(found);
            // A header and its height handle move together: rows_ and handles_ hold the same keys,
            // which later calls to handles_.at depend on.
            handles[track.id] = handles_[track.id];
            handles_.erase(track.id);
        } else {
            // Made by the placing below once its lane stands in view.
            waiting.emplace(track.id, std::move(inputs));
        }
        if (session.visibleTakes().count(track.id) != 0) {
            const std::vector<int> lanes = state.takeLanes(track.id);
            for (std::size_t k = 0; k < lanes.size(); ++k) {
                // The lane is in the key and the shown number is not. With lanes 0, 2 and 5,
                // removing lane 2 turns lane 5 from take 3 into take 2 but keeps its widget.
                const std::pair<std::string, int> key{track.id, lanes[k]};
                TakeHeaderRow::Inputs take{track, lanes[k], static_cast<int>(k) + 1};
                if (auto found = takes_.find(key); found != takes_.end()) {
                    found->second->setInputs(std::move(take));
                    takes[key] = found->second;
                    takes_.erase(found);
                } else {
                    auto* row = new TakeHeaderRow(session, track, take.lane, take.number, this);
                    // A child made after its parent is visible stays hidden until it is shown.
                    row->show();
                    // A new widget is stacked above its older siblings and would cover the
                    // handles, so place has to raise them again.
                    restackHandles_ = true;
                    takes[key] = row;
                }
            }
        }
        if (auto shown = visibleAutomation.find(track.id); shown != visibleAutomation.end()) {
            AutomationHeaderRow::Inputs lane{track, shown->second,
                                             AutomationHeaderRow::lanePoints(session, track.id, shown->second)};
            // Keyed by the track alone, so choosing another parameter updates this row instead of
            // replacing it.
            if (auto found = automation_.find(track.id); found != automation_.end()) {
                found->second->setInputs(std::move(lane));
                automation[track.id] = found->second;
                automation_.erase(found);
            } else {
                auto* row = new AutomationHeaderRow(session, track, shown->second, this);
                row->show();
                restackHandles_ = true;
                automation[track.id] = row;
            }
        }
    }
    // The master is not among the project's tracks, so its automation lane is looked up apart from
    // the loop and is absent from order_.
    const std::string master = TrackHeaderColumn::masterRow().id;
    if (auto shown = visibleAutomation.find(master); shown != visibleAutomation.end()) {
        AutomationHeaderRow::Inputs lane{TrackHeaderColumn::masterRow(), shown->second,
                                         AutomationHeaderRow::lanePoints(session, master, shown->second)};
        if (auto found = automation_.find(master); found != automation_.end()) {
            found->second->setInputs(std::move(lane));
            automation[master] = found->second;
            automation_.erase(found);
        } else {
            auto* row = new AutomationHeaderRow(session, TrackHeaderColumn::masterRow(), shown->second, this);
            row->show();
            restackHandles_ = true;
            automation[master] = row;
        }
    }
    for (auto& [id, row] : rows_) {
        drop(row);
        // The id may come back later, for instance with a restored track, and would then start
        // with fresh stops.
        tabStops_.erase(id);
    }
    for (auto& [id, handle] : handles_) drop(handle);
    for (auto& [key, row] : takes_) drop(row);
    for (auto& [id, row] : automation_) drop(row);
    rows_ = std::move(rows);
    handles_ = std::move(handles);
    waiting_ = std::move(waiting);
    takes_ = std::move(takes);
    automation_ = std::move(automation);
    // Must follow the moves above: place reads the new maps, and it may turn waiting entries into
    // rows.
    place();
    refreshing_ = false;
}

// Turns one waiting entry into a header and its handle, and does nothing if the header is already
// made, so callers may loop over any valid index. It sets no geometry, so a place has to follow.
void TrackHeaderRows::makeRow(std::size_t index) {
    const std::string& id = order_[index];
    const auto inputs = waiting_.find(id);
    if (inputs == waiting_.end()) return;
    const TrackHeaderRow::Inputs& in = inputs->second;
    auto* row = new TrackHeaderRow(session, in.track, in.index, in.isLast, in.slice, this);
    row->show();
    if (refreshing_) ++lastRebuilds_;
    restackHandles_ = true;
    rows_[id] = row;
    Session* s = &session;
    auto* handle = new ResizeHandle(
        ResizeHandle::Axis::vertical, plain(localized("Drag to resize this track \u00B7 \u2325-drag resizes all tracks")),
        [s, id](double by, ResizeHandle::Phase phase) {
            // Read at each step of the drag, so pressing or releasing the key midway changes which
            // tracks the next step resizes.
            const bool option = QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
            const auto step = phase == ResizeHandle::Phase::began     ? Session::ResizePhase::began
                              : phase == ResizeHandle::Phase::changed ? Session::ResizePhase::changed
                                                                      : Session::ResizePhase::ended;
            s->resizeTrack(id, by, step, option ? Session::ResizeScope::allTracks : Session::ResizeScope::oneTrack);
        },
        this);
    handle->setObjectName(QStringLiteral("trackHeightHandle"));
    handle->show();
    // The handle is a sibling of the row, not its child, as it reaches past the row's lower edge.
    handles_[id] = handle;
    // Ends the life of the inputs that `in` refers to, so it comes after their last use.
    waiting_.erase(inputs);
    // Made together, they stand together in the window's focus chain for now.
    std::vector<QPointer<QWidget>>& stops = tabStops_[id];
    stops.clear();
    // The focus chain is a ring. The walk starts at the row, collects what takes focus among its
    // descendants, and ends at the first widget outside it or on coming back round.
    for (QWidget* w = row; w != nullptr && (w == row || row->isAncestorOf(w)); w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus) stops.emplace_back(w);
        if (w->nextInFocusChain() == row) break;
    }
    if (handle->focusPolicy() != Qt::NoFocus) stops.emplace_back(handle);
    // Tells the next place that the tab order has to be joined up again.
    madeRows_ = true;
}

// Returns the part of this widget that its ancestors leave uncovered, in its own coordinates;
// empty while hidden.
QRect TrackHeaderRows::shownBand() const {
    if (!isVisible()) return {};
    // Clipped by every enclosing view up to the window; what lies over it does not count.
    QRect band = rect();
    QPoint origin(0, 0);
    for (const QWidget* w = this; !w->isWindow() && w->parentWidget() != nullptr; w = w->parentWidget()) {
        // The origin becomes the parent's top left corner seen from here. Rows placed at y = -300
        // in a parent 400 tall give an origin of 300 and a band of 300 to 699.
        origin -= w->pos();
        band &= QRect(origin, w->parentWidget()->size());
    }
    return band;
}

// Whether a track header that overlaps the band is still waiting. Spans exclude their end while
// QRect::bottom is the last row inside, hence the + 1: a span ending at 300 does not touch a band
// that starts at 300.
bool TrackHeaderRows::unmadeIn(const QRect& band) const {
    if (waiting_.empty() || band.isEmpty()) return false;
    // Both sizes are checked because refresh renews order_ before place has resized spans_.
    for (std::size_t i = 0; i < spans_.size() && i < order_.size(); ++i)
        if (spans_[i].first < band.bottom() + 1 && spans_[i].second > band.top() && waiting_.count(order_[i]) != 0)
            return true;
    return false;
}

void TrackHeaderRows::focusMoved(QWidget* now) {
    // The signal covers the whole application, so focus outside these rows is passed over.
    if (now == nullptr || !isAncestorOf(now)) return;
    // Climbs from the focused control to the direct child that holds it, as the maps know just
    // those.
    QWidget* child = now;
    while (child->parentWidget() != this) child = child->parentWidget();
    const auto made = std::find_if(rows_.begin(), rows_.end(), [&](const auto& entry) {
        return entry.second == child || handles_.at(entry.first) == child;
    });
    if (made == rows_.end()) return; // a take or automation row, or the add-track row
    const auto at = std::find(order_.begin(), order_.end(), made->first);
    if (at == order_.end()) return;
    const auto index = std::size_t(at - order_.begin());
    if (index > 0) makeRow(index - 1);
    if (index + 1 < order_.size()) makeRow(index + 1);
    // Gives the new neighbours their geometry and puts them in the tab order before the next key
    // press.
    if (madeRows_) place();
    // A click lands on what is in view already, and a scroll under the pressed pointer would pull
    // the row away from it before the release.
    if (QGuiApplication::mouseButtons() == Qt::NoButton) reveal(index);
}

// Scrolls by the least amount that brings a header into the shown band.
void TrackHeaderRows::reveal(std::size_t index) {
    const QRect band = shownBand();
    if (band.isEmpty() || index >= spans_.size()) return;
    const auto [top, bottom] = spans_[index];
    int by = 0;
    // With a band of 300 to 699, a header at 680 to 760 gives by = 60.
    if (bottom > band.bottom() + 1) by = bottom - (band.bottom() + 1);
    // A header taller than the band shows its top.
    if (top - by < band.top()) by = top - band.top();
    if (by == 0) return;
    ArrangementViewport& viewport = session.arrangementViewport();
    // Clamped at the start of the timeline's height only; the signal then makes the scroll view
    // follow the new value.
    viewport.scrollY = std::max(0.0, viewport.scrollY + by);
    emit scrolled();
}

void TrackHeaderRows::makeShown() {
    // Runs on every scroll, so the full placing is skipped unless a header is missing from view.
    if (unmadeIn(shownBand())) place();
}

// Computes all geometry from the session's current heights. It needs order_ to name the same
// tracks in the same order as the session, since offsets are read by the same index.
void TrackHeaderRows::place() {
    const ProjectState& state = session.state();
    const ArrangementViewport& viewport = session.arrangementViewport();
    const auto& visibleAutomation = session.visibleAutomation();
    const ShownTakeLanes takes = shownTakes(session);
    const std::vector<double> offsets = laneBlockOffsets(state.tracks.notes(), viewport, visibleAutomation, takes);
    const int w = width();
    spans_.resize(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) {
        const double top = offsets[i];
        // The span covers the track's header alone, without the take and automation lanes beneath
        // it.
        spans_[i] = {px(top), px(top + LaneMetrics::height(viewport, order_[i]))};
    }
    // Runs before the geometry loop so that headers made here are positioned in the same pass.
    if (const QRect band = shownBand(); unmadeIn(band))
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (spans_[i].first < band.bottom() + 1 && spans_[i].second > band.top()) makeRow(i);
    // Reads and clears the flag in one step, so the chain is rebuilt only after headers were made.
    if (std::exchange(madeRows_, false)) {
        // Headers made later would follow everything made before them: back in the tracks' order.
        QWidget* before = nullptr;
        for (const std::string& id : order_)
            if (const auto stops = tabStops_.find(id); stops != tabStops_.end())
                for (const QPointer<QWidget>& stop : stops->second) {
                    // A control may have been deleted since its header was made; its pointer is
                    // then null and the chain skips it.
                    if (stop == nullptr) continue;
                    if (before != nullptr) QWidget::setTabOrder(before, stop);
                    before = stop;
                }
    }
    for (std::size_t i = 0; i < order_.size(); ++i) {
        const std::string& id = order_[i];
        const double top = offsets[i];
        const double height = LaneMetrics::height(viewport, id);
        if (auto row = rows_.find(id); row != rows_.end()) {
            row->second->setGeometry(0, px(top), w, px(top + height) - px(top));
            // Centred on the header's lower edge, so it can be grabbed from both sides of the
            // border.
            handles_.at(id)->setGeometry(0, px(top + height) - handleThickness / 2, w, handleThickness);
        }
        double y = top + height;
        if (auto found = takes.find(id); found != takes.end())
            for (int lane : found->second) {
                if (auto take = takes_.find({id, lane}); take != takes_.end())
                    take->second->setGeometry(0, px(y), w, px(y + takeHeight) - px(y));
                // Advances even when a lane has no widget yet, so what follows keeps the position
                // the offsets allow for.
                y += takeHeight;
            }
        if (auto lane = automation_.find(id); lane != automation_.end())
            lane->second->setGeometry(0, px(y), w, px(y + automationHeight) - px(y));
    }
    // The last offset is the end of all track blocks; the master's lane goes below it and adds its
    // own height.
    double end = offsets.back();
    if (auto master = automation_.find(TrackHeaderColumn::masterRow().id); master != automation_.end()) {
        master->second->setGeometry(0, px(end), w, px(end + automationHeight) - px(end));
        end += automationHeight;
    }
    rowsHeight_ = end;
    const int zoneTop = px(end);
    // The zone fills what is left but is no shorter than its content. With content 46 tall in a
    // widget 500 tall, rows ending at 300 leave it 200; rows ending at 480 still give it 46, and
    // 526 is asked for.
    zone_->setGeometry(0, zoneTop, w, std::max(zone_->contentHeight(), height() - zoneTop));
    // Handles lie over the rows below them. A raise repaints the handle and what lies under it
    // even where the order stays, so only a refresh that made a row raises them again.
    if (restackHandles_) {
        for (auto& [id, handle] : handles_) handle->raise();
        restackHandles_ = false;
    }
    emit heightNeeded(naturalHeight());
}

// Does not depend on this widget's own height, so a resize that answers heightNeeded asks for the
// same value again.
double TrackHeaderRows::naturalHeight() const { return rowsHeight_ + zone_->contentHeight(); }

// Makes the header on demand even when it is out of view; null means the id is not a track in the
// current order.
TrackHeaderRow* TrackHeaderRows::row(const std::string& trackID) {
    if (waiting_.count(trackID) != 0) {
        const auto at = std::find(order_.begin(), order_.end(), trackID);
        if (at != order_.end()) {
            makeRow(std::size_t(at - order_.begin()));
            place();
        }
    }
    const auto found = rows_.find(trackID);
    return found == rows_.end() ? nullptr : found->second;
}

ResizeHandle* TrackHeaderRows::heightHandle(const std::string& trackID) {
    // Called for its effect: the handle is made together with the header.
    row(trackID);
    const auto found = handles_.find(trackID);
    return found == handles_.end() ? nullptr : found->second;
}

// Unlike track headers, take and automation rows are made during refresh, so a lookup is enough
// and null means that the lane has no row.
TakeHeaderRow* TrackHeaderRows::takeRow(const std::string& trackID, int lane) const {
    const auto found = takes_.find({trackID, lane});
    return found == takes_.end() ? nullptr : found->second;
}

AutomationHeaderRow* TrackHeaderRows::automationRow(const std::string& owner) const {
    const auto found = automation_.find(owner);
    return found == automation_.end() ? nullptr : found->second;
}

// Makes every waiting header first, so each id in order_ is found by the at below and the list
// follows the tracks' order.
std::vector<TrackHeaderRow*> TrackHeaderRows::rows() {
    if (!waiting_.empty()) {
        for (std::size_t i = 0; i < order_.size(); ++i) makeRow(i);
        place();
    }
    std::vector<TrackHeaderRow*> list;
    list.reserve(order_.size());
    for (const std::string& id : order_) list.push_back(rows_.at(id));
    return list;
}

void TrackHeaderRows::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width applies to all rows, and the height decides how far the drop zone reaches.
    place();
}

void TrackHeaderRows::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The shown band is empty while hidden, so headers in view can first be made now.
    makeShown();
}

void TrackHeaderRows::paintEvent(QPaintEvent* event) {
    QPainter(this).fillRect(event->rect(), ThemeColors::current().surface);
}

// ---------------------------------------------------------------- column

const Track& TrackHeaderColumn::masterRow() {
    // Built once at the first call and kept for the program's life, so the reference stays valid
    // and the localized name stays as it was then.
    static const Track master = [] {
        Track t;
        t.id = "@master";
        t.name = localized("Master");
        t.kind = TrackKind::bus;
        return t;
    }();
    return master;
}

TrackHeaderColumn::TrackHeaderColumn(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("trackHeaderColumn"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    corner_ = new QWidget(this);
    corner_->setObjectName(QStringLiteral("headerCorner"));
    auto* line = new QHBoxLayout(corner_);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(6);
    line->addWidget(new Eyebrow(plain(localized("Tracks")), corner_));
    line->addStretch(1);
    addButton_ = new QToolButton(corner_);
    addButton_->setObjectName(QStringLiteral("addTrackMenu"));
    addButton_->setAutoRaise(true);
    addButton_->setPopupMode(QToolButton::InstantPopup);
    addButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // Drawn now and again at each theme revision, so the icon takes the current colour and pixel
    // ratio.
    const auto symbol = [this] {
        addButton_->setIcon(QIcon(SymbolImages::image(QStringLiteral("plus"), 11, ThemeColors::current().silver,
                                                      devicePixelRatioF())));
    };
    symbol();
    connect(&ThemeStore::shared(), &ThemeStore::revisionChanged, addButton_, symbol);
    addButton_->setAccessibleName(plain(localized("Add a track")));
    Explained::attach(addButton_, explained(plain(localized("Add a track"))));
    addMenu_ = new QMenu(addButton_);
    Session* s = &session_;
    addMenu_->addAction(QIcon(SymbolImages::image(QStringLiteral("waveform"), 11, ThemeColors::current().silver, 2)),
                        plain(localized("Audio Track")), addMenu_, [s] { s->tracks().addTrack(NewTrack::audio); });
    addMenu_->addAction(QIcon(SymbolImages::image(QStringLiteral("pianokeys"), 11, ThemeColors::current().silver, 2)),
                        plain(localized("Instrument Track")), addMenu_,
                        [s] { s->tracks().addTrack(NewTrack::instrument); });
    addButton_->setMenu(addMenu_);
    line->addWidget(addButton_);
    auto* cornerLine = new Hairline(false, true, corner_);
    cornerLine->setObjectName(QStringLiteral("cornerHairline"));

    themed_ = new Themed([s]() -> QWidget* { return new TrackHeaderRows(*s); });
    host_ = new ViewportScrollHost(session_.arrangementViewport(), themed_, this);
    host_->setObjectName(QStringLiteral("headerScrollHost"));
    connect(&host_->scrollView(), &HostScrollView::shownChanged, this, [this] {
        if (TrackHeaderRows* list = rows()) list->makeShown();
    });
    // Runs now and after each theme revision, when the themed holder may contain different rows.
    // UniqueConnection keeps a repeat on the same rows from connecting twice; it needs member
    // functions, not lambdas.
    const auto followRows = [this] {
        TrackHeaderRows* list = rows();
        if (list == nullptr) return;
        connect(list, &TrackHeaderRows::heightNeeded, this, &TrackHeaderColumn::rowsNeed, Qt::UniqueConnection);
        // The lanes follow the new scroll on their next frame; the rows follow it at once.
        connect(list, &TrackHeaderRows::scrolled, &scrollView(), &HostScrollView::follow, Qt::UniqueConnection);
        // The rows placed themselves in their constructor, before anyone listened, so their height
        // is fetched once by hand.
        rowsNeed(list->naturalHeight());
    };
    followRows();
    connect(&ThemeStore::shared(), &ThemeStore::revisionChanged, this, followRows);
    edge_ = new Hairline(true, true, this);
    edge_->setObjectName(QStringLiteral("edgeHairline"));
    // Parented to the column's own parent where there is one, so the handle can reach beyond the
    // column's edge without being clipped.
    widthHandle_ = new ResizeHandle(ResizeHandle::Axis::horizontal, plain(localized("Drag to widen the track headers")),
                                    [this](double by, ResizeHandle::Phase phase) { dragWidth(by, int(phase)); },
                                    parent != nullptr ? parent : this);
    widthHandle_->setObjectName(QStringLiteral("headerWidthHandle"));
    relayout();
}

void TrackHeaderColumn::rowsNeed(double height) { scrollView().setContentHeight(height); }

// Null when the themed content is not a TrackHeaderRows, which callers check.
TrackHeaderRows* TrackHeaderColumn::rows() const { return qobject_cast<TrackHeaderRows*>(themed_->content()); }

HostScrollView& TrackHeaderColumn::scrollView() const { return host_->scrollView(); }

void TrackHeaderColumn::dragWidth(double translation, int phase) {
    const auto p = static_cast<ResizeHandle::Phase>(phase);
    // The translation is added to the width at the start of the drag, not to the current one: from
    // 200, steps of 30 and then 50 give 230 and 250, not 280.
    if (p == ResizeHandle::Phase::began) startWidth = session_.headerWidth();
    const double base = startWidth.value_or(session_.headerWidth());
    // An infinite or NaN translation counts as no movement, so it cannot reach the stored width.
    const double by = std::isfinite(translation) ? translation : 0.0;
    const double next = std::min(std::max(by + base, minimumWidth), maximumWidth);
    if (next != session_.headerWidth()) session_.setHeaderWidth(next);
    // Saved once at the end of the drag, from the width the session actually holds.
    if (p == ResizeHandle::Phase::ended) session_.preferences().set("trackHeaderWidth", session_.headerWidth());
}

void TrackHeaderColumn::relayout() {
    const int w = width(), h = height();
    const int corner = px(cornerHeight);
    corner_->setGeometry(0, 0, w, corner);
    if (auto* line = corner_->findChild<Hairline*>(QStringLiteral("cornerHairline"))) {
        line->setGeometry(0, corner - 1, w, 1);
        raiseIfCovered(line);
    }
    // The rows end under the hairline and nothing lies over them, so a scroll moves their
    // pixels instead of painting them again (Qt repaints a scrolled area that something overlaps).
    host_->setGeometry(0, corner, std::max(0, w - 1), std::max(0, h - corner));
    edge_->setGeometry(w - 1, 0, 1, h);
    raiseIfCovered(edge_);
    placeHandle();
}

void TrackHeaderColumn::placeHandle() {
    // The handle starts on the hairline and reaches over the canvas, clear of the rows.
    const QWidget* holder = widthHandle_->parentWidget();
    if (holder == this) {
        widthHandle_->setGeometry(width() - 1, 0, widthHandleWidth, height());
    } else {
        // The handle's geometry is in its holder's coordinates, so the column's right edge is
        // mapped there first. The holder must stay an ancestor of the column for this to work.
        const QPoint at = mapTo(const_cast<QWidget*>(holder), QPoint(width() - 1, 0));
        widthHandle_->setGeometry(at.x(), at.y(), widthHandleWidth, height());
    }
    raiseIfCovered(widthHandle_);
}

void TrackHeaderColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void TrackHeaderColumn::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A move leaves the column's own layout as it is, but a handle held by the parent does not
    // travel with the column.
    placeHandle();
}

void TrackHeaderColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeHandle();
}

void TrackHeaderColumn::paintEvent(QPaintEvent* event) {
    // Completes the promise of WA_OpaquePaintEvent set in the constructor.
    QPainter(this).fillRect(event->rect(), ThemeColors::current().surface);
}

} // namespace quorl::studio
