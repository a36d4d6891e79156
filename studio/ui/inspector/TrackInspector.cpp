/*
 * Shows one track as three sections, identity, routing and devices, and takes new values without
 * being rebuilt as a whole. The constructor builds the sections in that order, and later
 * replacements rely on their indices. setTrack brings in each new state: it updates the controls
 * in place and replaces a section or a device card only when that is not enough, so a plain change
 * of level leaves its slider alive. Edits go out through handlers that hold the session and the
 * track's id, not this view. The pointers to controls belong to the section now in place and must
 * be renewed with it.
 */
#include "studio/ui/inspector/TrackInspector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "studio/model/values/FaderLaw.h"
#include "studio/model/values/PanLaw.h"
#include "studio/model/project/TrackSlice.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/controls/text/RenameableText.h"
#include "studio/ui/inspector/DeviceRows.h"
#include "studio/ui/inspector/InspectorParts.h"
#include "studio/ui/inspector/InspectorRows.h"
#include "studio/ui/inspector/InspectorValues.h"
#include "studio/ui/inspector/ParameterSlider.h"
#include "studio/ui/mixer/DeviceSlots.h"
#include "studio/ui/mixer/OutputPicker.h"
#include "studio/ui/mixer/SendSlots.h"

namespace quorl::studio {

namespace track_inspector {

QString text(std::string_view s) { return QString::fromStdString(localized(s)); }

QWidget* column(QWidget* parent, int spacing) {
    auto* content = new QWidget(parent);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return content;
}

QVBoxLayout* stackOf(QWidget* content) { return static_cast<QVBoxLayout*>(content->layout()); }

// A lane without points counts as no automation. identityShape and levelRow both ask here, so the
// recorded shape agrees with the kind of row built.
bool hasPoints(const ProjectState& state, const std::string& trackID, const AutomationParameter& parameter) {
    const AutomationLane* lane = state.automationLane(trackID, parameter);
    return lane != nullptr && !lane->points.empty();
}

} // namespace track_inspector

// Only pan is told apart: every other kind of parameter is written as gain.
void TrackInspector::commitLevel(Session& session, const std::string& trackID, const AutomationParameter& parameter,
                                 double value) {
    // A copy: the commit's refresh may replace what the caller's reference points into.
    const std::string id = trackID;
    if (parameter.kind == AutomationParameter::Kind::pan) session.tracks().setPan(id, value);
    else session.tracks().setGain(id, value);
}

TrackInspector::TrackInspector(Session& session, Track track, QWidget* parent)
    : QWidget(parent), session_(session), track_(std::move(track)) {
    // It paints nothing itself: a new width repaints only what its rows change.
    setAttribute(Qt::WA_StaticContents);
    // Recorded from the same state the sections are built from, so the first setTrack compares
    // against what is shown.
    shape_ = identityShape();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The builders read track_ and fill the control pointers, and the braces run them in this
    // order. setTrack replaces index 0 and refreshDevices index 2, so a section inserted before
    // either shifts those numbers.
    const std::pair<QString, QWidget*> parts[] = {
        {QString::fromStdString(sectionTitle(track_)), identity()},
        {track_inspector::text("Routing"), routing()},
        {track_inspector::text("Devices"), devices()},
    };
    for (const auto& [title, content] : parts) {
        auto* section = new InspectorSection(title, content, this);
        sections_.push_back(section);
        stack->addWidget(section);
    }
}

// Holds what decides which rows identity() builds, and not the levels. A gain moved from −6 to −3
// leaves it equal, and the slider just takes the number; the first point in the gain lane changes
// it, and an automated row replaces the slider. A new condition on a row in identity() needs an
// entry here, or setTrack will not notice it.
TrackInspector::IdentityShape TrackInspector::identityShape() const {
    return {track_.kind, track_.input, track_.input.notes && !session_.devices().instrument(track_.id),
            track_inspector::hasPoints(session_.state(), track_.id, AutomationParameter::gain()),
            track_inspector::hasPoints(session_.state(), track_.id, AutomationParameter::pan())};
}

InspectorSection* TrackInspector::replaceSection(std::size_t index, InspectorSection* section) {
    InspectorSection* old = sections_[index];
    // replaceWidget returns the old widget's layout item, which is the caller's to delete; the
    // widget itself is not deleted with it.
    delete layout()->replaceWidget(old, section);
    // Later: this may run under a handler of one of the old controls.
    old->hide();
    old->deleteLater();
    sections_[index] = section;
    ++partsRebuilt_;
    return section;
}

void TrackInspector::setTrack(Track track) {
    track_ = std::move(track);
    partsRebuilt_ = 0;
    const IdentityShape shape = identityShape();
    if (shape != shape_) {
        shape_ = shape;
        // Cleared before identity() runs, because that sets only the pointers of the rows it
        // builds. Once pan is automated, a leftover pan_ would point to a deleted slider, and a
        // later setTrack would call it.
        mute_ = solo_ = nullptr;
        volume_ = pan_ = nullptr;
        automatedVolume_ = automatedPan_ = nullptr;
        input_ = nullptr;
        keys_ = nullptr;
        replaceSection(0, new InspectorSection(QString::fromStdString(sectionTitle(track_)), identity(), this));
    } else {
        // Each identity section has a name, a mute and a solo switch, so these need no test;
        // volume_ or pan_ is null while that level is automated.
        name_->setText(QString::fromStdString(track_.name));
        if (volume_ != nullptr) volume_->setValue(track_.gainDB);
        if (pan_ != nullptr) pan_->setValue(track_.pan);
        mute_->setOn(track_.muted);
        solo_->setOn(track_.soloed);
    }
    // A track without a slice gets an empty one, here as in routing().
    const auto found = session_.slices().find(track_.id);
    const TrackSlice slice = found != session_.slices().end() ? found->second : TrackSlice{};
    output_->setInputs(track_, slice);
    sends_->setInputs(track_, slice);
    if (feed_ != nullptr) feed_->setText(QString::fromStdString(busFeedText(session_.state(), track_)));
    refreshDevices();
}

void TrackInspector::refreshDevices() {
    const std::vector<Processor> list = session_.state().devicesOn(track_.id);
    // Ids are compared in order, so a move counts as a change: a, b against b, a builds the
    // section anew. The loop does not start when the sizes differ, which keeps devices_[i] within
    // the list.
    bool same = list.size() == devices_.size();
    for (std::size_t i = 0; same && i < list.size(); ++i) same = list[i].id == devices_[i]->device().id;
    if (!same) {
        // devices() appends to this list, so the old cards must leave it first; the widgets go
        // with the old section.
        devices_.clear();
        noDevices_ = nullptr;
        add_ = nullptr;
        replaceSection(2, new InspectorSection(track_inspector::text("Devices"), devices(), this));
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        DeviceRowCard* row = devices_[i];
        // The card takes the new state itself where it can. On false only this card is replaced,
        // at the same place in the layout.
        if (row->take(list[i])) continue;
        DeviceRowCard* fresh = makeDeviceRow(session_, list[i], row->parentWidget());
        delete row->parentWidget()->layout()->replaceWidget(row, fresh);
        row->hide();
        row->deleteLater();
        devices_[i] = fresh;
        ++partsRebuilt_;
    }
}

QWidget* TrackInspector::identity() {
    const auto& palette = ThemeStore::shared().palette();
    QWidget* content = track_inspector::column(this, 10);
    QVBoxLayout* stack = track_inspector::stackOf(content);
    Session* s = &session_;
    const std::string id = track_.id;

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    dot_ = new ColorDot(session_, id, content);
    nameRow->addWidget(dot_);
    name_ = new RenameableText(
        QString::fromStdString(track_.name), controlFont(14, QFont::DemiBold), Qt::ElideRight,
        [s, id](const QString& name) { s->tracks().renameTrack(id, name.toStdString()); }, content);
    nameRow->addWidget(name_, 1);
    stack->addLayout(nameRow);

    if (track_.kind != TrackKind::bus) {
        input_ = new TrackInputRow(session_, track_, content);
        stack->addWidget(input_);
    }

    // The same test as in identityShape: once the session has an instrument for the track, the
    // shape differs and the next setTrack builds the section without this row.
    if (track_.input.notes && !session_.devices().instrument(id)) {
        keys_ = new QWidget(content);
        auto* row = new QHBoxLayout(keys_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto* mark = new QLabel(keys_);
        mark->setPixmap(SymbolImages::image("pianokeys", 11, paletteColor(palette.muted), devicePixelRatioF()));
        row->addWidget(mark);
        row->addWidget(inspectorText(track_inspector::text("Quorl Keys · built-in"), 11, QFont::Normal, palette.muted,
                                     false, keys_));
        row->addStretch(1);
        QPushButton* sampler = chipButton(track_inspector::text("Sampler"), false,
                                          [s, id] { s->devices().addSampler(id, SamplerPatch(), true); }, keys_);
        Explained::attach(sampler, explained(track_inspector::text("Replace Quorl Keys with a sampler")));
        row->addWidget(sampler);
        stack->addWidget(keys_);
    }

    stack->addWidget(levelRow(AutomationParameter::gain()));
    stack->addWidget(levelRow(AutomationParameter::pan()));

    auto* switches = new QHBoxLayout;
    switches->setSpacing(6);
    mute_ = new StateToggle(
        "M", track_.muted, paletteColor(palette.muteAmber), 26, [s, id] { s->tracks().toggleMute(id); }, content);
    solo_ = new StateToggle(
        "S", track_.soloed, paletteColor(palette.accent), 26, [s, id] { s->tracks().toggleSolo(id); }, content);
    switches->addWidget(mute_);
    switches->addWidget(solo_);
    switches->addStretch(1);
    const bool bus = track_.kind == TrackKind::bus;
    // The confirmation is asked on a later turn, never inside the click.
    delete_ = chipButton(track_inspector::text(bus ? "Delete Bus" : "Delete Track"), false, [s, id] {
        QMetaObject::invokeMethod(
            s, [s, id] { s->requestTrackDeletion(std::vector<std::string>{id}); }, Qt::QueuedConnection);
    }, content);
    switches->addWidget(delete_);
    stack->addLayout(switches);
    return content;
}

// Sets one of the parameter's two pointers, slider or automated row, and leaves the other null,
// which tells setTrack what is there. The row starts as a child of this view and moves into
// identity()'s content when it joins that layout.
QWidget* TrackInspector::levelRow(const AutomationParameter& parameter) {
    const bool pan = parameter.kind == AutomationParameter::Kind::pan;
    if (track_inspector::hasPoints(session_.state(), track_.id, parameter)) {
        auto* row = new AutomatedParameterRow(session_, track_, parameter, this);
        (pan ? automatedPan_ : automatedVolume_) = row;
        return row;
    }
    Session* s = &session_;
    const std::string id = track_.id;
    ParameterSlider::Settings settings;
    settings.defaultValue = 0;
    if (pan) {
        settings.title = track_inspector::text("Pan");
        settings.value = track_.pan;
        // Without mappings the positions are linear: −1 lies at 0, 0 at 0.5 and 0.5 at 0.75.
        settings.range = {-1, 1};
        settings.format = [](double v) { return QString::fromStdString(panLabel(v)); };
        settings.bipolar = true;
        settings.preview = [s, id](double v) {
            s->automation().automationChanged(id, AutomationParameter::pan(), v);
            s->tracks().previewPan(id, v);
        };
    } else {
        settings.title = track_inspector::text("Volume");
        settings.value = track_.gainDB;
        settings.range = {-144, 6};
        settings.format = [](double v) { return QString::fromStdString(FaderLaw::label(v)); };
        // A linear scale from −144 to 6 would put 0 at 144 / 150 = 0.96 of the way, so the fader
        // law places the values instead.
        settings.toPosition = [](double v) { return FaderLaw::position(v); };
        // Rounded to tenths: −6.27 is scaled to −62.7, rounded to −63 and becomes −6.3.
        settings.fromPosition = [](double p) { return std::round(FaderLaw::db(p) * 10) / 10; };
        settings.preview = [s, id](double v) {
            s->automation().automationChanged(id, AutomationParameter::gain(), v);
            s->tracks().previewGain(id, v);
        };
    }
    // Captured by value, since the slider commits long after the caller's parameter may be gone.
    settings.commit = [s, id, parameter](double v) { commitLevel(*s, id, parameter, v); };
    auto* slider = new ParameterSlider(std::move(settings), this);
    (pan ? pan_ : volume_) = slider;
    return slider;
}

// Runs once, from the constructor; later states reach these controls through setTrack.
QWidget* TrackInspector::routing() {
    const auto& palette = ThemeStore::shared().palette();
    QWidget* content = track_inspector::column(this, 10);
    QVBoxLayout* stack = track_inspector::stackOf(content);
    const auto found = session_.slices().find(track_.id);
    const TrackSlice slice = found != session_.slices().end() ? found->second : TrackSlice{};

    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(inspectorText(track_inspector::text("Output"), 11.5, QFont::Normal, palette.muted, false,
                                       content));
    outputRow->addStretch(1);
    output_ = new OutputPicker(session_, track_, slice, false, content);
    output_->setFixedWidth(130);
    outputRow->addWidget(output_);
    stack->addLayout(outputRow);

    sends_ = new SendSlots(session_, track_, slice, content);
    stack->addWidget(sends_);

    // For other kinds feed_ stays null, and setTrack skips it.
    if (track_.kind == TrackKind::bus) {
        feed_ = inspectorText(QString::fromStdString(busFeedText(session_.state(), track_)), 10.5, QFont::Normal,
                              palette.dim, false, content);
        feed_->setWordWrap(true);
        stack->addWidget(feed_);
    }
    return content;
}

// Adds the cards in the order of the session's list, which refreshDevices needs to pair cards with
// devices by index.
QWidget* TrackInspector::devices() {
    const auto& palette = ThemeStore::shared().palette();
    QWidget* content = track_inspector::column(this, 8);
    QVBoxLayout* stack = track_inspector::stackOf(content);
    const std::vector<Processor> list = session_.state().devicesOn(track_.id);
    if (list.empty()) {
        noDevices_ = inspectorText(track_inspector::text("No devices yet."), 11.5, QFont::Normal, palette.muted, false,
                                   content);
        stack->addWidget(noDevices_);
    }
    for (const Processor& device : list) {
        DeviceRowCard* row = makeDeviceRow(session_, device, content);
        devices_.push_back(row);
        stack->addWidget(row);
    }
    add_ = new AddDeviceMenu(session_, track_.id, content);
    add_->setCompact(false);
    add_->setFixedWidth(110);
    stack->addWidget(add_, 0, Qt::AlignLeft);
    return content;
}

} // namespace quorl::studio
