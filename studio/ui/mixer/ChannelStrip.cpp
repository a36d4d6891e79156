/*
 * Shows one channel of the mixer in two layers: ChannelStrip paints the ground and handles
 * selection, the context menu and drops, while StripContents holds the controls on top. New data
 * enters through ChannelStrip::setInputs() and goes by way of push() and contentInputs() to the
 * contents, which compare it with what they have and then update their children in place or make
 * them anew. The contents are made on demand, so a strip can be laid out and painted without them.
 * The track's colour travels beside the inputs, because it is asked of the session and is not part
 * of them.
 */
#include "studio/ui/mixer/ChannelStrip.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/text/BoundedText.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/controls/buttons/FreezeBadge.h"
#include "studio/ui/mixer/AutomatableControls.h"
#include "studio/ui/mixer/DeviceSlots.h"
#include "studio/ui/mixer/MixerLayout.h"
#include "studio/ui/mixer/OutputPicker.h"
#include "studio/ui/mixer/RoutingMenuItems.h"
#include "studio/ui/mixer/SendSlots.h"

namespace quorl::studio {

namespace channel_strip_detail {

QString stripText(const char* text) { return QString::fromStdString(localized(text)); }

// One count for all strips, raised at every run of StripContents::build(), including those that
// only update children in place.
long long& rebuildCount() {
    static long long count = 0;
    return count;
}

// The track's name on one line, cut in the middle or at the end to the room it has.
class StripName final : public QLabel {
public:
    explicit StripName(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setFont(controlFont(11, QFont::DemiBold));
        // No minimum width and an ignored size hint let the layout give the label just the room
        // left over, so a long name cannot push the freeze badge out of the strip.
        setMinimumWidth(0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        explained_ = Explained::attach(this, explained(QString()));
    }
    // Only the drawn text is cut: the accessible name and the explanation get the name as passed
    // in. The name and the mode are stored first because fit() reads both.
    void setName(const QString& name, Qt::TextElideMode mode) {
        full_ = name;
        mode_ = mode;
        setAccessibleName(name);
        explained_->setEntry(explained(name));
        fit();
    }
    const QString& full() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The cut depends on the width, which a new label gets only when its layout first runs; a
        // name set before that is fitted here.
        fit();
    }

private:
    // Starts from `full_` and not from the text shown, so a label that grows wider gets its
    // missing letters back.
    void fit() { setText(fontMetrics().elidedText(full_, mode_, std::max(0, width()))); }
    QString full_;
    Qt::TextElideMode mode_ = Qt::ElideRight;
    Explained* explained_;
};

} // namespace channel_strip_detail

using namespace channel_strip_detail;

// ---------------------------------------------------------------- contents

// A bus's merge symbol or a track's colour dot.
class StripContents::Mark final : public QWidget {
public:
    // The size follows from the kind and is set only here, which is why build() makes a new mark
    // when a track turns into a bus or back, while a new colour needs just setColor().
    Mark(bool bus, QColor color, QWidget* parent) : QWidget(parent), bus_(bus), color_(color) {
        setFixedSize(bus ? 12 : 7, bus ? 12 : 7);
        setAccessibleName(bus ? QStringLiteral("arrow.triangle.merge") : QString());
    }
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }
    bool bus() const { return bus_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (bus_) {
            SymbolImages::draw(painter, QRectF(rect()).center(), QStringLiteral("arrow.triangle.merge"), 8.5, color_);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    bool bus_;
    QColor color_;
};

long long StripContents::rebuilds() { return rebuildCount(); }
QWidget* StripContents::mark() const { return mark_; }

StripContents::StripContents(Session& session, Inputs inputs, QColor color, QWidget* parent)
    : QWidget(parent), session_(session), inputs_(std::move(inputs)), color_(color) {
    // The column has to exist before build(), which sets its margins and fills it.
    column_ = new QVBoxLayout(this);
    build();
    // Arming is kept in the session and not in the track, so it does not arrive with the inputs.
    // Mute and solo do, and need no connection of their own.
    connect(&session_, &Session::armedTrackIDsChanged, this, [this] { refreshToggles(); });
}

// Returns whether anything differed. Equal inputs cost one comparison, which is what lets the
// strip call this at every resize and every push.
bool StripContents::setInputs(const Inputs& inputs) {
    if (inputs == inputs_) return false;
    inputs_ = inputs;
    build();
    return true;
}

// A new colour reaches the mark and the controls directly and does not go through build(). It is
// stored as well, since a later remake hands it to the new children.
void StripContents::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    mark_->setColor(color);
    controls_->setInputs(inputs_.track, inputs_.slice, color);
}

void StripContents::build() {
    ++rebuildCount();
    const Track& track = inputs_.track;
    const bool tiny = inputs_.tiny;
    const bool bus = track.kind == TrackKind::bus;
    const auto& palette = ThemeStore::shared().palette();
    column_->setSpacing(tiny ? 5 : 8);
    column_->setContentsMargins(0, tiny ? 6 : 10, 0, tiny ? 6 : 10);

    // The children that can take the new values in place keep their state (a control under
    // the pointer is never made again); the rest are made afresh.
    const bool remake = mark_ == nullptr || mark_->bus() != bus || (rack_ != nullptr) == tiny ||
                        controls_ == nullptr || output_ == nullptr || (arm_ != nullptr) == bus ||
                        builtShowsPan_ != inputs_.showsPan || builtReserves_ != inputs_.reservesSourceLine;
    // `inputs_` already holds the new values when build() runs, so what the children were made
    // with is remembered separately for the next comparison.
    builtShowsPan_ = inputs_.showsPan;
    builtReserves_ = inputs_.reservesSourceLine;
    // Two of the tests compare a child's presence with a flag that forbids it. A strip that has
    // just become tiny still has its rack, so true == true asks for a remake; on the next build
    // the rack is gone, false == true fails, and the children are updated in place. `arm_` and
    // `bus` work the same way.
    if (remake) {
        // A layout does not own the widgets in it, so they are disposed of one by one. Each is
        // hidden at once because deleteLater() waits for the event loop, and until then the old
        // control would be seen among the new ones. The delay also lets a child finish if its own
        // handler led here.
        while (QLayoutItem* item = column_->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            // The header and the toggles are layouts within the column. Deleting them would leave
            // their widgets behind as children of this one, so they are emptied first; one level
            // is enough, as neither row holds a further layout.
            if (QLayout* l = item->layout()) {
                while (QLayoutItem* inner = l->takeAt(0)) {
                    if (QWidget* w = inner->widget()) {
                        w->hide();
                        w->deleteLater();
                    }
                    delete inner;
                }
            }
            delete item;
        }
        // Cleared before anything is made because some stay null: a tiny strip has no rack,
        // devices or sends, and a bus has no arm button. The null tests in the rest of the class
        // rely on that.
        mark_ = nullptr;
        name_ = nullptr;
        badge_ = nullptr;
        rack_ = nullptr;
        devices_ = nullptr;
        sends_ = nullptr;
        controls_ = nullptr;
        output_ = nullptr;
        arm_ = mute_ = solo_ = nullptr;

        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        mark_ = new Mark(bus, color_, this);
        header->addWidget(mark_, 0, Qt::AlignVCenter);
        name_ = new StripName(this);
        header->addWidget(name_, 1);
        badge_ = new FreezeBadge(session_, track, this);
        header->addWidget(badge_, 0, Qt::AlignVCenter);
        column_->addLayout(header);

        if (!tiny) {
            rack_ = new QScrollArea(this);
            rack_->setFrameShape(QFrame::NoFrame);
            rack_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            rack_->setWidgetResizable(true);
            // An unfilled viewport, like the unfilled widget inside it, lets the ground painted by
            // the strip show through.
            rack_->viewport()->setAutoFillBackground(false);
            auto* inside = new QWidget;
            inside->setAutoFillBackground(false);
            auto* stack = new QVBoxLayout(inside);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(5);
            // The device list is given only the session and the track's id, so unlike the sends it
            // has nothing to be handed when the children are updated in place.
            devices_ = new DeviceSlots(session_, track.id, inside);
            stack->addWidget(devices_);
            sends_ = new SendSlots(session_, track, inputs_.slice, inside);
            stack->addWidget(sends_);
            stack->addStretch(1);
            rack_->setWidget(inside);
            inside->setAutoFillBackground(false); // setWidget turns it on
            column_->addWidget(rack_);
        }
        // The volume text is left out of a tiny strip. The controls take that choice only when
        // constructed, but a change of `tiny` remakes them through the rack test above.
        controls_ = new AutomatableControls(session_, track, inputs_.slice, color_, inputs_.showsPan, !tiny, this);
        column_->addWidget(controls_, 1);
        output_ = new OutputPicker(session_, track, inputs_.slice, inputs_.reservesSourceLine, this);
        column_->addWidget(output_);

        auto* toggles = new QHBoxLayout;
        toggles->setSpacing(5);
        toggles->addStretch(1);
        // The toggles' handlers keep a guarded pointer, which becomes null when the session is
        // destroyed, and their own copy of the id, because `track` refers into `inputs_`, which
        // setInputs() overwrites.
        QPointer<Session> session(&session_);
        const std::string id = track.id;
        if (!bus) {
            // The toggles start as off whatever the track's state is; refreshToggles() at the end
            // of build() sets the real one.
            arm_ = new StateToggle(QStringLiteral("R"), false, paletteColor(palette.clip), 24, [session, id] {
                if (session) session->transport().toggleArm(id);
            }, this);
            Explained::attach(arm_, explained(stripText("Arm for recording (record with R)")));
            toggles->addWidget(arm_);
        }
        mute_ = new StateToggle(QStringLiteral("M"), false, paletteColor(palette.muteAmber), 24, [session, id] {
            if (session) session->tracks().toggleMute(id);
        }, this);
        Explained::attach(mute_, explained(stripText("Mute (Shift+M for the selected tracks)")));
        toggles->addWidget(mute_);
        solo_ = new StateToggle(QStringLiteral("S"), false, paletteColor(palette.accent), 24, [session, id] {
            if (session) session->tracks().toggleSolo(id);
        }, this);
        Explained::attach(solo_, explained(stripText("Solo (S)")));
        toggles->addWidget(solo_);
        toggles->addStretch(1);
        column_->addLayout(toggles);
    } else {
        // These calls reach the existing children with the new values, so a fader being dragged
        // stays the same widget.
        badge_->setTrack(track);
        if (sends_ != nullptr) sends_->setInputs(track, inputs_.slice);
        controls_->setInputs(track, inputs_.slice, color_);
        output_->setInputs(track, inputs_.slice);
    }
    // Elided from a bounded start: a name of megabytes measured whole stalls every refresh.
    static_cast<StripName*>(name_)->setName(boundedText(std::string_view(track.name)),
                                            inputs_.slice.nameShortensInMiddle ? Qt::ElideMiddle : Qt::ElideRight);
    if (rack_ != nullptr) {
        // Every strip's rack is as tall as the panel's; only a crowded one scrolls.
        rack_->setFixedHeight(int(std::max(inputs_.rackLimit, MixerLayout::rackFloor)));
        // The height above loses its fraction. If limit and natural height are both 150.6, and the
        // floor is lower, the rack is 150 high; 150.6 < 150.6 is false, so the bar stays off and
        // the lost 0.6 does not call one up.
        rack_->setVerticalScrollBarPolicy(inputs_.rackLimit < inputs_.natural ? Qt::ScrollBarAsNeeded
                                                                              : Qt::ScrollBarAlwaysOff);
    }
    // Needed on both paths: remade toggles have no state yet, and kept ones may show an older
    // track.
    refreshToggles();
    restyle();
}

// Renews the theme colours that were handed over as values and so do not follow a theme by
// themselves. Only `arm_` may be null here; the name, mute and solo are made for every kind of
// strip.
void StripContents::restyle() {
    const auto& palette = ThemeStore::shared().palette();
    QPalette p = name_->palette();
    p.setColor(QPalette::WindowText, paletteColor(palette.silver));
    name_->setPalette(p);
    if (arm_ != nullptr) arm_->setActiveColor(paletteColor(palette.clip));
    mute_->setActiveColor(paletteColor(palette.muteAmber));
    solo_->setActiveColor(paletteColor(palette.accent));
}

void StripContents::refreshToggles() {
    const Track& track = inputs_.track;
    // The armed state comes from the session's set and the other two from the inputs, so a click
    // on mute shows as stored only once the changed track has been passed in.
    if (arm_ != nullptr) arm_->setOn(session_.armedTrackIDs().contains(track.id));
    if (mute_ != nullptr) mute_->setOn(track.muted);
    if (solo_ != nullptr) solo_->setOn(track.soloed);
}

// ---------------------------------------------------------------- the strip

ChannelStrip::ChannelStrip(Session& session, Track track, TrackSlice slice, double rack, bool reservesSourceLine,
                           QWidget* parent)
    : QWidget(parent), session_(session), track_(std::move(track)), slice_(std::move(slice)), rack_(rack),
      reservesSourceLine_(reservesSourceLine) {
    setFixedWidth(width);
    // At the height the panel's row gives its strips, so the contents are built for it once
    // rather than again at the first resize.
    if (parent != nullptr) resize(width, std::max(0, parent->height() - 2 * int(MixerLayout::rowPadding)));
    setAcceptDrops(true);
    setAccessibleName(QString::fromStdString(track_.name));
    pad_ = new QVBoxLayout(this);
    pad_->setContentsMargins(9, 0, 9, 0);
    pad_->setSpacing(0);
    // The look it is first painted with: the first commit after an open then repaints no strip
    // whose look it leaves as it was.
    look_ = Look{selected(), track_.kind == TrackKind::bus, toQColor(session_.trackColor(track_.id)).rgba()};
    connect(&session_, &Session::trackColorsChanged, this, [this] { push(); });
    // The repaint is asked for outright because Look holds the selection, the kind and the track's
    // colour but no theme colours: push() may find it unchanged although the ground has to be
    // drawn differently.
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, [this] {
        if (contents_ != nullptr) contents_->restyle();
        push();
        update();
    });
}

// Makes the contents if need be, so the result is not null.
StripContents* ChannelStrip::contents() {
    makeContents();
    return contents_;
}

void ChannelStrip::makeContents() {
    if (contents_ != nullptr) return;
    // Built from the strip's height at this moment, which decides whether it has a pan knob and
    // whether it is tiny.
    contents_ = new StripContents(session_, contentInputs(), toQColor(session_.trackColor(track_.id)), this);
    pad_->addWidget(contents_);
    // Made together, they stand together in the window's focus chain for now.
    for (QWidget* w = contents_->nextInFocusChain(); w != contents_ && contents_->isAncestorOf(w);
         w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus) tabStops_.emplace_back(w);
    // Shown now rather than on the layout's later turn, so the next paint has them.
    if (isVisible()) contents_->show();
}

StripContents::Inputs ChannelStrip::contentInputs() const {
    // The mode is worked out from the present height at every call and not stored, so a resize
    // needs nothing more than fresh inputs.
    const MixerLayout::StripMode mode = MixerLayout::stripMode(height());
    return {track_, slice_, MixerLayout::naturalRack(slice_), rack_, mode.showsPan, mode.tiny, reservesSourceLine_};
}

// Stores everything without comparing; the contents and the look each decide for themselves
// whether something changed.
void ChannelStrip::setInputs(Track track, TrackSlice slice, double rack, bool reservesSourceLine) {
    track_ = std::move(track);
    slice_ = std::move(slice);
    rack_ = rack;
    reservesSourceLine_ = reservesSourceLine;
    setAccessibleName(QString::fromStdString(track_.name));
    push();
}

void ChannelStrip::push() {
    // Before the contents exist only the look is kept up. Nothing is lost by that, since
    // makeContents() reads the stored track, slice and rack itself.
    if (contents_ != nullptr) {
        contents_->setInputs(contentInputs());
        contents_->setColor(toQColor(session_.trackColor(track_.id)));
    }
    refreshLook();
}

void ChannelStrip::refreshLook() {
    const QColor color = toQColor(session_.trackColor(track_.id));
    // Only a new look repaints the ground, so a commit elsewhere repaints no other strip.
    const Look look{selected(), track_.kind == TrackKind::bus, color.rgba()};
    // Muting a track, for instance, leaves selection, kind and colour alone, so the ground is not
    // repainted; selecting it changes the first of them and is.
    if (look != look_) {
        look_ = look;
        update();
    }
}

bool ChannelStrip::selected() const { return session_.selection().trackIDs.contains(track_.id); }

void ChannelStrip::resizeEvent(QResizeEvent*) {
    // The height enters the inputs only through the mode, so growing by a point within one mode
    // gives equal inputs and no build. Crossing into another mode changes them and does.
    if (contents_ != nullptr) contents_->setInputs(contentInputs());
}

void ChannelStrip::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    const bool chosen = selected();
    // Selection comes before kind: a selected bus has the same ground as a selected track.
    const std::uint32_t ground = chosen                          ? palette.raisedHigh
                                 : track_.kind == TrackKind::bus ? palette.raised
                                                                 : palette.surface;
    QColor border = chosen ? toQColor(session_.trackColor(track_.id)) : paletteColor(palette.hairlineBase);
    border.setAlphaF(chosen ? 0.7 : (palette.isDark ? 0.07 : 0.09));
    // The accent takes part in the key, so a strip lit by a drag does not reuse its unlit image.
    const QColor accent = dropTargeted_ ? paletteColor(palette.accent) : QColor();
    const qreal dpr = devicePixelRatioF();
    // The rounded ground is drawn once per look and size and blitted: an antialiased fill of a
    // strip's height on every frame of a scroll or a pane drag costs more than the strip's controls.
    const Ground key{size(), dpr, paletteColor(ground).rgba(), border.rgba(), accent.rgba()};
    if (!(key == groundKey_) || groundImage_.isNull()) {
        groundKey_ = key;
        // Strips of one look share its image, so a row of them draws it once.
        const QString shared = QStringLiteral("quorl.stripGround.%1x%2@%3.%4.%5.%6")
                                   .arg(key.size.width())
                                   .arg(key.size.height())
                                   .arg(key.dpr)
                                   .arg(key.ground)
                                   .arg(key.border)
                                   .arg(key.accent);
        // The name spells out each field of the key: a strip 90 by 400 at scale 2 asks for one
        // that begins "quorl.stripGround.90x400@2". Anything new that changes the drawing has to
        // go into both the key and this name, or strips that differ would be given one image.
        if (!QPixmapCache::find(shared, &groundImage_)) {
            // The pixmap is sized in device pixels, so 90 by 400 at scale 2 makes 180 by 800.
            // Setting the ratio then lets the drawing below use the widget's own coordinates.
            groundImage_ = QPixmap((QSizeF(size()) * dpr).toSize());
            groundImage_.setDevicePixelRatio(dpr);
            groundImage_.fill(Qt::transparent);
            QPainter cache(&groundImage_);
            cache.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            // A stroke is centred on its path, so an inset of half the pen's width keeps all of it
            // inside the strip: 0.5 for the border of 1, and 0.75 for the drop outline of 1.5.
            shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            cache.fillPath(shape, paletteColor(ground));
            cache.setPen(QPen(border, 1));
            cache.drawPath(shape);
            if (dropTargeted_) {
                QPainterPath inner;
                inner.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
                cache.setPen(QPen(accent, 1.5));
                cache.drawPath(inner);
            }
            // The painter has to let go of the pixmap before the cache takes its shared copy.
            cache.end();
            QPixmapCache::insert(shared, groundImage_);
        }
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, groundImage_);
}

void ChannelStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (session_.focus() != EditingFocus::mixer) session_.setFocus(EditingFocus::mixer);
    // On macOS Qt reports the Command key as ControlModifier, so the same test serves there.
    session_.selectTrack(track_.id, event->modifiers().testFlag(Qt::ShiftModifier),
                         event->modifiers().testFlag(Qt::ControlModifier));
    event->accept();
}

std::unique_ptr<QMenu> ChannelStrip::menu() const {
    auto menu = std::make_unique<QMenu>();
    const std::vector<std::string> tracks = session_.actionTracks(track_.id);
    // With fewer than two tracks to act on, the menu holds only the routing items.
    if (tracks.size() >= 2) {
        // The method is const, but the actions run later and change the session, hence the cast.
        // The guarded pointer turns them into no-ops should the session go first.
        QPointer<Session> session(const_cast<Session*>(&session_));
        // The menu is the context of each connection, so the handlers go when it does. Each holds
        // its own copy of the track list and acts on the tracks counted in the title, even if the
        // selection changes while the menu is open.
        const auto add = [&](const QString& title, std::function<void(Session&)> run) {
            QAction* action = menu->addAction(title);
            QObject::connect(action, &QAction::triggered, menu.get(), [session, run] {
                if (session) run(*session);
            });
            return action;
        };
        const qulonglong count = tracks.size();
        // A disabled entry that serves as the heading of the group.
        menu->addAction(stripText("%1 Selected Tracks").arg(count))->setEnabled(false);
        add(stripText("Random Colours"), [tracks](Session& s) { s.randomizeTrackColors(tracks); });
        add(stripText("Mute or Unmute All"), [tracks](Session& s) { s.tracks().toggleMute(tracks); });
        add(stripText("Solo or Unsolo All"), [tracks](Session& s) { s.tracks().toggleSolo(tracks); });
        add(stripText("Group into Bus"), [tracks](Session& s) { s.tracks().groupIntoBus(tracks, std::nullopt); });
        add(stripText("Delete %1 Tracks").arg(count), [tracks](Session& s) { s.requestTrackDeletion(tracks); });
        menu->addSeparator();
    }
    // The routing items are given this strip's track alone, even when the entries above act on
    // several.
    RoutingMenuItems(*menu, const_cast<Session&>(session_), track_);
    return menu;
}

void ChannelStrip::contextMenuEvent(QContextMenuEvent* event) {
    auto built = menu();
    // A set hook is only lent the menu: `built` still owns it and destroys it on return, so the
    // hook has to be done with it by then.
    if (showMenu) return showMenu(*built, event->globalPos());
    // popup() returns while the menu is still open, so ownership is given up here and the menu
    // deletes itself on closing. Kept in `built`, it would vanish as soon as this method ended.
    QMenu* shown = built.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

void ChannelStrip::dragEnterEvent(QDragEnterEvent* event) {
    // Any text lights the strip; only a device drag of ours is taken when dropped.
    if (!event->mimeData()->hasText()) return event->ignore();
    // Set only after the test for text, so a refused drag leaves the strip unlit. The next paint
    // reads the flag for its outline.
    dropTargeted_ = true;
    update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ChannelStrip::dragLeaveEvent(QDragLeaveEvent*) {
    dropTargeted_ = false;
    update();
}

void ChannelStrip::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the outline is taken off here, whether or not the
    // drop is then accepted.
    dropTargeted_ = false;
    update();
    // The event's source is null for a drag that began in another application, and take() refuses
    // such a drop.
    if (!take(*event->mimeData(), event->source() != nullptr)) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

bool ChannelStrip::take(const QMimeData& data, bool fromInside) {
    // A drop refused here leaves the current device drag as it was, since nothing shows that it
    // belongs to this one.
    if (!DeviceDrag::current() || !fromInside || !data.hasText()) return false;
    // The text is at hand now, so the drop is taken only when it names a device or an
    // instrument: a text that merely could be read is not success.
    if (!DeviceDrag::parse(data.text().toStdString())) {
        // load() is not reached on this path, so the current drag is cleared by hand.
        DeviceDrag::current().reset();
        return false;
    }
    // The handler holds a guarded session and a copied id and nothing of the strip, so it needs
    // neither the strip nor its `track_` when it runs.
    QPointer<Session> session(&session_);
    const std::string id = track_.id;
    return DeviceDrag::load({&data}, this, [session, id](const DeviceDrag::Payload& payload) {
        if (session) session->devices().add(payload, id);
    });
}

} // namespace quorl::studio
