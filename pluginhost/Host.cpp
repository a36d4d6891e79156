/*
 * Runs one plug-in and its control channel over a socket. The queued load fills plugin_ and
 * controllable_, sends the description, then starts the render thread and the poll timer. The
 * reader thread turns frames into queued calls to handle, so the plug-in is driven by messages in
 * arrival order on the thread that owns context_. Answers and reports leave through send, either
 * as a Reply with the caller's request id or unasked with id 0. A socket that can no longer be
 * read or written ends the process.
 */
#include "pluginhost/Host.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <cmath>
#include <string>
#include <utility>

#include "core/platform/plugins/clap/ClapPlugin.h"
#include "core/platform/plugins/vst3/Vst3Plugin.h"
#include "pluginhost/AudioUnitPlugin.h"
#include "pluginhost/HostWindow.h"
#include "pluginhost/RenderLoop.h"

namespace quorl::pluginhost {

namespace {

namespace remote = platform::remote;
using remote::Message;
using platform::ControllablePlugin;

// Written only by the constructor; a second Host would silently take over this slot.
Host* gHost = nullptr;

// 1/60 s, as a whole number of milliseconds for the timer.
constexpr int kPollMilliseconds = 16;
// Parameters with this many steps carry a label for every step in the description.
constexpr std::int32_t kFewestLabelledSteps = 2;
// With the upper bound, one parameter adds at most 65 label texts to the description.
constexpr std::int32_t kMostLabelledSteps = 64;

// Packs the four booleans into one word for the description. A parameter that is writable and the
// bypass gives 1 | 4 = 5.
std::uint32_t flagsOf(const ControllablePlugin::Parameter& p) {
    return (p.writable ? 1u : 0u) | (p.hidden ? 2u : 0u) | (p.bypass ? 4u : 0u) | (p.programChange ? 8u : 0u);
}

// Hands a freshly loaded plug-in to its two views: the owning processor pointer and the plain
// controllable pointer. Both name the same object, so the second is valid just as long as the
// first owns it.
template <typename Loaded>
void keep(std::unique_ptr<Loaded> loaded, std::unique_ptr<instrument::PluginProcessor>& plugin,
          ControllablePlugin*& controllable) {
    // A failed load leaves both targets as they were, and load recognises the failure by the null
    // plugin_.
    if (loaded == nullptr) return;
    // Taken before the move, which empties the smart pointer.
    controllable = loaded.get();
    plugin = std::move(loaded);
}

} // namespace

// The context object belongs to the thread that runs this constructor, and that is why calls
// queued to it run on that thread.
Host::Host(Arguments arguments, int socket, remote::Block* block)
    : arguments_(std::move(arguments)), socket_(socket), block_(block), context_(new QObject()) {
    gHost = this;
}

Host* Host::instance() noexcept { return gHost; }

// A queued call does not run inside this one, even on the same thread, but later from the event
// loop. Frames posted afterwards to the same object line up behind it.
void Host::queueLoad() {
    QMetaObject::invokeMethod(context_, [this] { load(); }, Qt::QueuedConnection);
}

void Host::startReader() { std::thread([this] { read(); }).detach(); }

// Blocks on the socket for the life of the process and touches no plug-in state itself.
void Host::read() {
    for (;;) {
        Message message{};
        std::uint32_t requestId = 0;
        std::vector<std::uint8_t> payload;
        // The process ends directly from this thread: a normal exit would run static destructors
        // while the main and render threads are still at work.
        if (!remote::receiveFrame(socket_, message, requestId, payload)) _exit(0);
        // Shared, so that copies of the queued functor share the payload bytes instead of
        // duplicating them; the last copy frees them once handle has returned.
        auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(payload));
        QMetaObject::invokeMethod(
            context_, [this, message, requestId, shared] { handle(message, requestId, *shared); },
            Qt::QueuedConnection);
    }
}

// The lock covers the whole frame, so frames from two threads cannot interleave on the socket.
void Host::send(Message message, std::uint32_t requestId, const remote::Writer& writer) {
    std::lock_guard lock(sendLock_);
    if (!remote::sendFrame(socket_, message, requestId, writer.span())) _exit(0);
}

// The order matters: the transport is attached first, the description is sent next, and only then
// do the render thread and the poll begin. No Restart, Changes or Gestures frame from the poll can
// therefore precede Loaded.
void Host::load() {
    std::string error;
    const std::string& format = arguments_.format;
    if (format == "au") keep(platform::AudioUnitPlugin::load(arguments_.id, error), plugin_, controllable_);
    else if (format == "vst3") keep(platform::Vst3Plugin::load(arguments_.bundle, arguments_.id, error), plugin_, controllable_);
    else if (format == "clap") keep(platform::ClapPlugin::load(arguments_.bundle, arguments_.id, error), plugin_, controllable_);
    else error = "Unknown plug-in format";
    // A loader may fail without giving a reason, so an empty error is replaced by a general text.
    // The process stays alive afterwards, with the reader still running to receive Quit.
    if (plugin_ == nullptr) {
        send(Message::LoadFailed, 0, remote::Writer().text(error.empty() ? std::string("The plug-in couldn't be loaded") : error));
        return;
    }
    // Must be set before the render thread exists, since both are given the same transport record.
    plugin_->transport = &transport_;
    // Read before the announcement: a call the application makes once it knows the plug-in is
    // served, one it made before is not (it has already given up on it).
    const std::uint32_t lastRequest = remote::loadAcquire(block_->request);
    remote::Writer description;
    writeDescription(description);
    send(Message::Loaded, 0, description);
    // The thread works on references into this object, so the host has to outlive it; quit joins
    // it before the process ends.
    render_ = std::thread([this, lastRequest] { runRenderLoop(*block_, *plugin_, transport_, stop_, lastRequest); });
    poll_ = new QTimer(context_);
    poll_->setTimerType(Qt::PreciseTimer);
    poll_->setInterval(kPollMilliseconds);
    QObject::connect(poll_, &QTimer::timeout, context_, [this] { poll(); });
    poll_->start();
}

// The fields carry no tags: their order and widths are the format, and whoever reads the frame
// must match any change made here.
void Host::writeDescription(remote::Writer& w) {
    w.u32(plugin_->acceptsSidechain() ? 1 : 0).u32(plugin_->auxiliaryOutputPairs()).u32(plugin_->latencyFrames());
    w.u32(controllable_->hasEditor() ? 1 : 0);
    const auto& list = controllable_->parameters();
    w.u32(static_cast<std::uint32_t>(list.size()));
    for (const auto& p : list) {
        // Read once, so the number and its display text in the frame describe the same value.
        const double value = controllable_->normalized(p.id);
        w.u32(p.id).text(p.title).text(p.units).u32(static_cast<std::uint32_t>(p.stepCount)).f64(p.defaultValue);
        w.u32(flagsOf(p)).f64(value).text(controllable_->display(p.id, value));
        // A parameter with n steps has n + 1 positions. With stepCount 4 the count written is 4
        // and five texts follow, for 0, 0.25, 0.5, 0.75 and 1. With stepCount 1 or 100 the count
        // is 0 and no text follows.
        const bool labelled = p.stepCount >= kFewestLabelledSteps && p.stepCount <= kMostLabelledSteps;
        const std::uint32_t labels = labelled ? static_cast<std::uint32_t>(p.stepCount) : 0;
        w.u32(labels);
        for (std::uint32_t i = 0; labels != 0 && i <= labels; ++i)
            w.text(controllable_->display(p.id, static_cast<double>(i) / labels));
    }
    const auto presets = controllable_->presets();
    w.u32(static_cast<std::uint32_t>(presets.size()));
    for (const auto& preset : presets) w.text(preset.name).u32(preset.factory);
}

// Used where any parameter may have moved at once: after a restored state, a loaded preset or a
// parameter restart. It has the same layout as the Changes frame that poll sends.
void Host::sendAllValues() {
    remote::Writer w;
    const auto& list = controllable_->parameters();
    w.u32(static_cast<std::uint32_t>(list.size()));
    for (const auto& p : list) {
        const double value = controllable_->normalized(p.id);
        w.u32(p.id).f64(value).text(controllable_->display(p.id, value));
    }
    send(Message::Changes, 0, w);
}

// Runs on the timer between messages, so it never overlaps handle. An idle tick sends nothing.
void Host::poll() {
    const std::uint32_t flags = controllable_->takeRestartFlags();
    if (flags != 0) {
        // Refreshed before the frame is built, so that Restart carries the new latency and not the
        // previous one.
        if ((flags & ControllablePlugin::kRestartLatency) != 0) plugin_->refreshLatency();
        send(Message::Restart, 0, remote::Writer().u32(flags).u32(plugin_->latencyFrames()));
        if ((flags & ControllablePlugin::kRestartParameters) != 0) sendAllValues();
    }
    const auto changes = controllable_->takeChanges();
    if (!changes.empty()) {
        remote::Writer w;
        w.u32(static_cast<std::uint32_t>(changes.size()));
        for (const auto& c : changes) w.u32(c.id).f64(c.value).text(controllable_->display(c.id, c.value));
        send(Message::Changes, 0, w);
    }
    const auto gestures = controllable_->takeGestures();
    if (!gestures.empty()) {
        remote::Writer w;
        w.u32(static_cast<std::uint32_t>(gestures.size()));
        for (const auto& g : gestures) w.u32(g.id).u32(g.began ? 1 : 0);
        send(Message::Gestures, 0, w);
    }
}

// The stop flag is raised before the join, or the render loop would have no reason to return.
// Joining first also means that the process does not end in the middle of a render call. The
// thread is not joinable when the load failed.
void Host::quit() {
    stop_.store(true, std::memory_order_release);
    if (render_.joinable()) render_.join();
    _exit(0);
}

// Dispatches one frame. Payload lengths are checked before fixed-size values are used, and
// messages that expect an answer get a Reply even when their input is unusable.
void Host::handle(Message message, std::uint32_t requestId, const std::vector<std::uint8_t>& payload) {
    // Tested before the plug-in check, so a process whose load failed can still be told to end.
    if (message == Message::Quit) quit();
    const auto number = static_cast<std::uint32_t>(message);
    // Only numbers 20 to 36 go on to the switch; without a plug-in everything except Quit is
    // dropped.
    if (plugin_ == nullptr || number < 20 || number > 36) return;
    remote::Reader r(payload);
    switch (message) {
    case Message::SetNormalized:
    case Message::ShowValue:
        // Twelve bytes are a 4-byte id and an 8-byte double.
        if (payload.size() >= 12) {
            const std::uint32_t id = r.u32();
            const double value = r.f64();
            // Values come from another process: one that is not finite never reaches the plug-in.
            if (!std::isfinite(value)) break;
            if (message == Message::SetNormalized) controllable_->setNormalized(id, value);
            else controllable_->showValue(id, value);
        }
        break;
    // A short payload or a value that is not finite is answered with an empty text, so the request
    // does not stay open.
    case Message::Display: {
        std::string text;
        if (payload.size() >= 12) {
            const std::uint32_t id = r.u32();
            const double value = r.f64();
            if (std::isfinite(value)) text = controllable_->display(id, value);
        }
        send(Message::Reply, requestId, remote::Writer().text(text));
        break;
    }
    case Message::GetState: {
        std::vector<std::uint8_t> bytes;
        // Clears whatever a failed call may have left behind; an empty blob is the sign of
        // failure.
        if (!controllable_->state(bytes)) bytes.clear();
        send(Message::Reply, requestId, remote::Writer().blob(bytes));
        break;
    }
    case Message::SetState: {
        const std::vector<std::uint8_t> bytes = r.blob();
        // An empty or cut-off blob never reaches the plug-in. There is no Reply here: success
        // shows as a Changes frame with all values.
        if (r.good() && !bytes.empty() && controllable_->setState(bytes.data(), bytes.size())) sendAllValues();
        break;
    }
    case Message::LoadPreset:
        if (payload.size() >= 4 && controllable_->loadPreset(r.u32())) sendAllValues();
        break;
    case Message::SetRendering:
        controllable_->setRendering(r.u32() != 0);
        break;
    // The empty Reply is sent after the call returns, so it tells the sender that the switch has
    // been made.
    case Message::SetOffline:
        plugin_->setOffline(r.u32() != 0);
        send(Message::Reply, requestId, remote::Writer());
        break;
    case Message::Reset:
        plugin_->reset();
        send(Message::Reply, requestId, remote::Writer());
        break;
    case Message::SetMusicalKeys: {
        musicalKeys_.clear();
        const std::uint32_t count = r.u32();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t code = r.u32();
            // The count is not trusted for its own sake: a list announced as 1000 codes but
            // holding 3 ends at the fourth read and keeps the 3.
            if (!r.good()) break;
            musicalKeys_.insert(code);
        }
        break;
    }
    case Message::Convert: {
        std::uint32_t converted = 0;
        double out = 0.0;
        // Sixteen bytes: id, direction and value. The Reply always has a success word and a
        // number, and the number is 0 on failure.
        if (payload.size() >= 16) {
            const std::uint32_t id = r.u32();
            const bool toPlain = r.u32() != 0;
            const double value = r.f64();
            const bool done = std::isfinite(value) &&
                              (toPlain ? controllable_->toPlain(id, value, out) : controllable_->fromPlain(id, value, out));
            converted = done ? 1 : 0;
            if (!done) out = 0.0;
        }
        send(Message::Reply, requestId, remote::Writer().u32(converted).f64(out));
        break;
    }
    case Message::ShowEditor:
        showEditor(payload);
        break;
    case Message::HideEditor:
        if (window_ != nullptr) window_->hideEditor();
        break;
    case Message::SetAccessory:
        if (window_ != nullptr) window_->fillMenus(payload);
        break;
    case Message::SetAppActive:
        if (window_ != nullptr) window_->followApplication(r.u32() != 0);
        break;
    case Message::SetAppearance:
        setAppearance(r.u32() != 0);
        break;
    default:
        break;
    }
    // Done after the switch, so the window acts on the complete new set.
    if (message == Message::SetMusicalKeys && window_ != nullptr) window_->musicalKeysChanged();
}

// The window is made on the first request and reused later, so the plug-in's editor is kept
// between showings.
void Host::showEditor(const std::vector<std::uint8_t>& payload) {
    // Windows need the widget application that the program makes; a bare core application
    // (some tests) has no window to show.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    remote::Reader r(payload);
    const std::string title = r.text();
    // The studio window's X id follows the title; a sender without it asks for no parent.
    const std::uint32_t transientFor = r.good() ? r.u32() : 0;
    if (window_ == nullptr)
        window_ = new HostWindow(*controllable_, arguments_, musicalKeys_,
                                 [this](Message m, const remote::Writer& w) { send(m, 0, w); });
    window_->showEditor(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), transientFor);
}

// Affects the whole application, so widgets made later follow it too. The style is set before the
// palette because the light palette is taken from the style now in force.
void Host::setAppearance(bool dark) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application == nullptr) return;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (!dark) {
        QApplication::setPalette(QApplication::style()->standardPalette());
        return;
    }
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xe6, 0xe6, 0xe8);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x7b, 0xd9));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(palette);
}

} // namespace quorl::pluginhost
