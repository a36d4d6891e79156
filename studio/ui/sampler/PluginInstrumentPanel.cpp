/*
 * Shows one plug-in instrument and turns clicks into calls on the session and its device
 * management. The constructor builds the fixed widgets once; after that refresh() sets what they
 * show, from facts() and from the copies of the device and track that present() replaces. Session
 * signals about plug-in instances and editor windows lead to the same refresh(), so there is one
 * place where the look is decided. Removal and replacement run later than the click or menu call
 * that starts them, so their handlers carry their own copies of what they need.
 */
#include "studio/ui/sampler/PluginInstrumentPanel.h"

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/plugins/PluginControlsView.h"
#include "studio/ui/sampler/InstrumentViews.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorl::studio {

namespace plugin_instrument_detail {

QString pluginText(const char* english) { return QString::fromStdString(localized(english)); }

QPushButton* pluginChip(const QString& title, bool prominent) {
    auto* button = new QPushButton(title);
    ChipButtonStyle::apply(button, prominent);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Searching backwards from position 0 can match only at the start: "vst3:x" passes, "x vst3:" does
// not, and the rest of the text is not scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace plugin_instrument_detail

using plugin_instrument_detail::pluginChip;
using plugin_instrument_detail::pluginText;

// The flags come from separate sets and may hold together, so the order decides: a device listed
// as both crashed and live reads as crashed. With none of the three set it is still loading.
PluginInstrumentPanel::State PluginInstrumentPanel::Facts::state() const {
    if (missing) return State::missing;
    if (crashed) return State::crashed;
    if (live) return State::live;
    return State::loading;
}

// The match is on the identifier's prefix and is case-sensitive; no identifier, or one with
// another prefix, ends at the last line.
QString PluginInstrumentPanel::formatWord(const std::optional<std::string>& plugin) {
    using plugin_instrument_detail::startsWith;
    if (plugin && startsWith(*plugin, "vst3:")) return QStringLiteral("VST3");
    if (plugin && startsWith(*plugin, "clap:")) return QStringLiteral("CLAP");
    if (plugin && startsWith(*plugin, "stock:")) return QStringLiteral("Quorl");
    return pluginText("Audio Unit");
}

QString PluginInstrumentPanel::stateLine(State state, const std::optional<std::string>& plugin,
                                         const std::string& trackName) {
    switch (state) {
    case State::missing: return pluginText("Not installed on this computer \u00B7 its settings are kept");
    case State::crashed: return pluginText("Stopped working \u00B7 everything else plays on");
    case State::live:
        // Both values go into one arg() call, which fills the markers in a single pass. With
        // chained calls, a track named "%1" could have its own name taken for a marker.
        return pluginText("Instrument \u00B7 %1 \u00B7 plays \u201C%2\u201D")
            .arg(formatWord(plugin), QString::fromStdString(trackName));
    case State::loading: break;
    }
    return pluginText("Loading\u2026");
}

PluginInstrumentPanel::PluginInstrumentPanel(Session& session, Processor processor, Track track, QWidget* parent)
    : QWidget(parent), session_(session), processor_(std::move(processor)), track_(std::move(track)) {
    setObjectName(QStringLiteral("pluginInstrumentPanel"));
    fillWithGraphite(*this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new TrackDot(session_, track_.id), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    name_ = new PaletteLabel(QString(), controlFont(14, QFont::DemiBold), &Palette::silver);
    state_ = new PaletteLabel(QString(), controlFont(11), &Palette::muted);
    titles->addWidget(name_);
    titles->addWidget(state_);
    header->addLayout(titles);
    header->addStretch(1);

    reload_ = pluginChip(pluginText("Reload"), true);
    Explained::attach(reload_, explained(pluginText("Start it again with the settings it had")));
    // The id is read at the click, not when the button is made, so after present() the action goes
    // to the device now shown.
    connect(reload_, &QPushButton::clicked, this, [this] { session_.devices().reloadPlugin(processor_.id); });
    editor_ = pluginChip(pluginText("Open Editor"), true);
    connect(editor_, &QPushButton::clicked, this, [this] { session_.devices().togglePluginWindow(processor_.id); });
    bypass_ = pluginChip(pluginText("Bypass"), false);
    // Attached with an empty entry; refresh() writes the text, which depends on whether the device
    // is bypassed.
    bypassExplanation_ = Explained::attach(bypass_, explained(QString()));
    connect(bypass_, &QPushButton::clicked, this, &PluginInstrumentPanel::toggleBypass);
    replace_ = pluginChip(pluginText("Replace\u2026"), false);
    connect(replace_, &QPushButton::clicked, this, &PluginInstrumentPanel::presentReplaceMenu);
    remove_ = new ToolButton(QStringLiteral("trash"), pluginText("Remove the instrument (the track plays Quorl Keys)"), false,
                             24, [this] { remove(); });
    // The buttons have different classes, and a braced list needs one element type, hence the
    // casts to QWidget*.
    for (QWidget* button : {static_cast<QWidget*>(reload_), static_cast<QWidget*>(editor_),
                            static_cast<QWidget*>(bypass_), static_cast<QWidget*>(replace_),
                            static_cast<QWidget*>(remove_)})
        header->addWidget(button, 0, Qt::AlignVCenter);
    column->addLayout(header);

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->hide();
    column->addWidget(scroll_, 1);
    // Takes the same stretch as the scroll area and is shown exactly when that is hidden, so the
    // header stays at the top while there are no parameters to show.
    spacer_ = new QWidget;
    column->addWidget(spacer_, 1);

    connect(&session_, &Session::pluginGenerationChanged, this, &PluginInstrumentPanel::refresh);
    connect(&session_, &Session::visiblePluginWindowsChanged, this, &PluginInstrumentPanel::refresh);
    // The signals report only later changes, so the first look is set here, after every widget
    // that refresh() touches exists.
    refresh();
}

// Four facts are looked up by device id in the host and the session; bypassed comes from this
// panel's own copy of the device, so it changes only through present().
PluginInstrumentPanel::Facts PluginInstrumentPanel::facts() const {
    PluginHost& host = session_.plugins();
    Facts f;
    f.missing = host.missing.contains(processor_.id);
    f.crashed = host.crashed.contains(processor_.id);
    f.live = host.instances.contains(processor_.id);
    f.editorShown = session_.visiblePluginWindows().contains(processor_.id);
    f.bypassed = processor_.bypassed;
    return f;
}

void PluginInstrumentPanel::present(const Processor& processor, const Track& track) {
    // Equal records skip the refresh. The track is compared too because the state line shows its
    // name.
    if (processor == processor_ && track == track_) return;
    processor_ = processor;
    track_ = track;
    refresh();
}

void PluginInstrumentPanel::refresh() {
    const Facts f = facts();
    const State state = f.state();
    name_->setText(QString::fromStdString(processor_.name));
    name_->setRole(f.bypassed || f.missing ? &Palette::dim : &Palette::silver);
    state_->setText(stateLine(state, processor_.plugin, track_.name));
    state_->setRole(f.missing || f.crashed ? &Palette::muteAmber : &Palette::muted);

    reload_->setVisible(f.crashed);
    editor_->setText(f.editorShown ? pluginText("Hide Editor") : pluginText("Open Editor"));
    // An instance may still be listed for a device marked missing or crashed, so live alone does
    // not enable the button; together the three tests equal State::live.
    editor_->setEnabled(f.live && !f.missing && !f.crashed);
    bypass_->setText(f.bypassed ? pluginText("Turn On") : pluginText("Bypass"));
    bypassExplanation_->setEntry(explained(f.bypassed ? pluginText("Play this instrument again")
                                                      : pluginText("Silence it; the track falls back to nothing")));

    // The parameter list is the device's own: made once, the first time an instance is live,
    // and read again only when a new instance (a reload) takes over.
    if (f.live && controls_ == nullptr) {
        auto* holder = new QWidget;
        auto* inner = new QVBoxLayout(holder);
        inner->setContentsMargins(0, 0, 6, 0);
        controls_ = new PluginControlsView(session_, processor_, true, false);
        ++controlsMade_;
        inner->addWidget(controls_);
        inner->addStretch(1);
        // The scroll area takes ownership of the holder and with it the parameter list, which is
        // hidden but kept while no instance is live.
        scroll_->setWidget(holder);
    } else if (f.live && !wasLive_ && controls_ != nullptr) {
        // Reached on the step from not live to live once the list exists. Live, crashed, live
        // again gives wasLive_ true, false, then a rebuild here; refreshes during an unbroken live
        // spell leave the list alone.
        controls_->rebuild();
    }
    wasLive_ = f.live;
    scroll_->setVisible(f.live);
    spacer_->setVisible(!f.live);
}

void PluginInstrumentPanel::toggleBypass() {
    // Nothing is changed in the panel itself: the chip and its explanation follow once present()
    // brings a record with the other bypass value.
    session_.toggleBypass(processor_);
}

void PluginInstrumentPanel::remove() {
    // The confirmation runs a loop of its own: never from inside the click that asked for it.
    QPointer<PluginInstrumentPanel> guard(this);
    // Copied now, so the queued call removes the device that was shown at the click even if
    // present() has put another in processor_ by then. The call also uses no member of the panel,
    // which may go away while the removal runs; if it is gone before the call starts, nothing is
    // removed.
    const Processor device = processor_;
    Session* session = &session_;
    QMetaObject::invokeMethod(
        this,
        [guard, session, device] {
            if (guard) session->devices().removeProcessor(device, true);
        },
        Qt::QueuedConnection);
}

std::vector<InstrumentMenuEntry> PluginInstrumentPanel::replaceItems(Session& session, const Processor& processor,
                                                                     const Track& track,
                                                                     const std::vector<PluginComponent>& instruments) {
    std::vector<InstrumentMenuEntry> out;
    Session* s = &session;
    // Captured by value in the handlers below, since a menu entry is chosen after this function
    // has returned.
    const std::string trackID = track.id;
    out.push_back(InstrumentMenuEntry::item(pluginText("Sampler"), [s, trackID] {
        // A new patch: its amplitude envelope is the sampler's usual 2 ms, 0.3 s, full, 0.3 s.
        s->devices().addSampler(trackID, SamplerPatch(), true);
    }));
    for (const auto& [maker, list] : instrumentsByMaker(instruments)) {
        std::vector<InstrumentMenuEntry> children;
        for (const PluginComponent& component : list) {
            // A device without an identifier leaves nothing out. With instruments A and B from one
            // maker and A being replaced, the submenu holds only B.
            if (processor.plugin && component.identifier == *processor.plugin) continue;
            // The component is copied into the handler, which outlives this loop's reference to
            // it.
            children.push_back(InstrumentMenuEntry::item(QString::fromStdString(component.name),
                                                         [s, component, trackID] { s->devices().addPlugin(component, trackID, true); }));
        }
        out.push_back(InstrumentMenuEntry::submenu(QString::fromStdString(maker), std::move(children)));
    }
    return out;
}

void PluginInstrumentPanel::presentReplaceMenu() {
    // popup() returns at once, so the menu must live on the heap; it deletes itself on closing, or
    // goes with the panel as its child. Each call builds a new one from the current device and
    // track.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillInstrumentMenu(*menu, replaceItems(session_, processor_, track_, PluginCatalog::instruments()));
    menu->popup(QCursor::pos());
}

} // namespace quorl::studio
