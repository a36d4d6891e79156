/*
 * Builds a session around a new engine, wires the plug-in host, preferences and MIDI input to it,
 * and takes that wiring down on destruction. The constructor makes the engine first, since the
 * clock, the sink and the plug-in host all need it or its handle; audio comes last and only on
 * request. Callbacks given to the plug-in host and posted to the timers hold a `QPointer` and do
 * nothing once the session is gone. The invalid-audio and limit reports remember what they last
 * told, so that repeated checks don't repeat a notice.
 */
#include "studio/model/session/Session.h"


#include "studio/model/text/Localized.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/documents/RecentProjects.h"

#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorl::studio {
namespace {

std::atomic<bool> runningTestsFlag{false};

bool environmentSaysTests() {
    // Read once and kept, so a later change of the environment has no effect. Only the exact text
    // "1" counts.
    static const bool fromEnvironment = [] {
        const char* value = std::getenv("QUORL_RUNNING_TESTS");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return fromEnvironment;
}

// The session whose hooks the shared catalogue and panels hold, so its destructor can
// take them back and leave nothing that points at it.
Session* sharedHooksOwner = nullptr;

} // namespace

// The environment wins: clearing the flag doesn't end test mode while the variable says 1. Relaxed
// order is enough because the flag guards no other data.
bool Session::runningTests() { return runningTestsFlag.load(std::memory_order_relaxed) || environmentSaysTests(); }

void Session::setRunningTests(bool running) { runningTestsFlag.store(running, std::memory_order_relaxed); }

Session::Session(bool startAudio, SessionServices services, QObject* parent)
    : Document(std::move(services), parent) {
    auto& preferences = services_.preferences;
    recoveryID = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // A negative width would hide the column and its handle with no way back; it reads as unset.
    headerWidth_ = preferences.number("trackHeaderWidth").value_or(214.0);
    // Written as a negated comparison so that NaN, which fails every ordered comparison, falls
    // back to 214 too; a width of 0 is kept.
    if (!(headerWidth_ >= 0.0)) headerWidth_ = 214.0;
    followPlayhead_ = preferences.optionalBoolean("pref.followPlayhead").value_or(true);
    recentProjects_ = RecentProjects::load(preferences, false);

    // An empty value turns the engine's disk cache of renders off, so tests never share one.
    if (runningTests()) ::setenv("QUORL_RENDER_CACHE", "", 1);

    auto made = services_.makeEngine ? services_.makeEngine(services_.timers) : Engine::init(services_.timers);
    if (!made) qFatal("The engine could not be created: %s", made.error().message.c_str());
    engine_ = std::make_unique<Engine>(std::move(made).value());

    // Turns null when the session is destroyed, so a callback that runs after that finds nothing
    // to call.
    QPointer<Session> guard(this);
    transportClock_.engine = engine_.get();
    transportClock_.onInvalidAudio = [guard] {
        if (guard) guard->reportInvalidAudio();
    };
    setEngineHandleInSink(engine_->handle());
    connectPluginHost();
    refresh();
    // Comes after the refresh, so that anything the refresh changes in the history isn't taken for
    // an edit by `isDirty`.
    markSaved();

    keyboard_.setPreferences(&preferences);
    // Runs for a change of any preference, whichever it is; `applyMetronomeLevel` returns at once
    // when the level is the same.
    preferencesObserver_ = connect(&preferences, &Preferences::changed, this, [this](const std::string&) {
        applyMetronomeLevel();
    });

    // On the first turn of the main thread, when the window is there to show it.
    services_.timers.post([guard] {
        if (!guard) return;
        if (const auto missing = guard->plugins_->missingHostNotice()) {
            ::syslog(LOG_WARNING, "%s", missing->c_str());
            guard->show(localized(*missing), Notice::Tone::warning, false);
        }
    });

    startsAudio_ = startAudio;
    if (!startAudio) return;
    bootAudio();
    services_.timers.post([guard] {
        if (!guard) return;
        Session* session = guard.data();
        // The callbacks capture the plain pointer, so `midiInput_` must not outlive the session;
        // the destructor resets it early. Each callback only queues its event, and the session
        // handles it on a later turn of its own thread.
        session->midiInput_ = MidiInput::make(
            [session](const MidiInput::Note& note) {
                deliverToSession(session, [note](Session& s) { s.transport().midiNote(note); });
            },
            [session](const MidiInput::Controller& controller) {
                deliverToSession(session, [controller](Session& s) { s.transport().midiController(controller); });
            },
            [session](const std::vector<std::string>& names) {
                deliverToSession(session, [names](Session& s) { s.setMidiSources(names); });
            });
    });
    // 1,000,000,000 / 30 is 33,333,333 ns, about thirty polls a second. The work captures plain
    // `this`, so the timer has to be cancelled before the facades go.
    automationEchoTimer = Timer(services_.timers, services_.timers.poll(std::chrono::nanoseconds(1'000'000'000 / 30),
                                                                        [this] { devices().echoPluginAutomation(); }));
}

// Cuts the paths back into the session while its members still exist: timers and the preferences
// observer first, then the shared hooks, MIDI input, the clock and the sink.
Session::~Session() {
    noticeTask.cancel();
    automationEchoTimer.cancel();
    warpPollTimer.cancel();
    disconnect(preferencesObserver_);
    // Another session made later may have put its own hooks into these shared places. Only the
    // current owner clears them, or closing the older session would unhook the newer one.
    if (sharedHooksOwner == this) {
        PluginCatalogStore::shared().onScanned = nullptr;
        PluginCatalog::preferredFormat = nullptr;
        PluginPanel::hostPIDs() = nullptr;
        sharedHooksOwner = nullptr;
    }
    midiInput_.reset();
    // The clock holds a raw pointer to the engine, so it is stopped and emptied here, before
    // `engine_` is destroyed.
    transportClock_.stop();
    transportClock_.engine = nullptr;
    transportClock_.onInvalidAudio = nullptr;
    // The remote stream must stop playing into the handle before it is destroyed.
    setEngineHandleInSink(nullptr);
}

void Session::keepMusicalPositions(const MusicalClock& previous) { transport_.keepMusicalPositions(previous); }

// The handle changes under the sink's lock, so code that holds the lock while it uses the handle
// can't have it swapped midway. Null takes the handle away.
void Session::setEngineHandleInSink(quorl_project* handle) {
    std::lock_guard lock(remoteSink_.lock);
    remoteSink_.handle = handle;
}

// ---------------------------------------------------------------- start-up

void Session::bootAudio() {
    auto threads = services_.preferences.integer("pref.renderThreads");
    // The clamp must come before the narrowing cast, which would wrap: -1 would ask for 4294967295
    // threads and 4294967296 for none. Clamped, they become 0 and 4294967295.
    threads = std::clamp<std::int64_t>(threads, 0, std::numeric_limits<std::uint32_t>::max());
    services_.runtime.setRenderThreads(engine_->handle(), std::uint32_t(threads));

    quorl_result result{};
    const quorl_status status = quorl_project_engine_start(engine_->handle(), &result);
    // A failed start isn't fatal. The session stays open with the transport told that there is no
    // audio, and the clock is not started.
    if (status != QUORL_STATUS_OK) {
        transport_.setAudioAvailable(false);
        show(localized("Audio output is unavailable: ") + Engine::error(status, result).message, Notice::Tone::warning);
        return;
    }
    transport_.setAudioAvailable(true);
    transportClock_.start();
}

// Needs `engine_` to exist already. The hooks reach the engine through the session when they run,
// so they follow one swapped in later, while the appearance, active state and musical keys sent
// here go to the present engine only.
void Session::connectPluginHost() {
    devices().watchPluginWindows();
    QPointer<Session> guard(this);
    PluginCatalogStore::shared().onScanned = [guard] {
        if (guard) guard->refresh();
    };
    PluginCatalog::preferredFormat = [guard] {
        return guard ? guard->services_.preferences.pluginFormat() : PluginFormat::clap;
    };
    PluginPanel::hostPIDs() = [guard]() -> std::set<int> {
        if (!guard) return {};
        return guard->plugins_->hostPIDs(*guard->engine_);
    };
    sharedHooksOwner = this;

    auto* handle = engine_->handle();
    services_.runtime.setAppearance(handle, paletteOf(chosenTheme()).isDark);
    // The model has no windowing layer to ask, so the studio counts as active.
    services_.runtime.setAppActive(handle, true);
    std::vector<std::uint16_t> keys;
    for (const auto& [code, offset] : MusicalKeyboard::noteKeys()) keys.push_back(code);
    for (auto code : MusicalKeyboard::controlKeys()) keys.push_back(code);
    services_.runtime.setMusicalKeys(handle, keys);

    auto& host = *plugins_;
    // Settle waits, the poll and loaded actions run on later turns of the main thread.
    host.scheduler = &services_.timers;
    host.preferences = &services_.preferences;
    host.onRemoteCrash = [guard](const std::string& id) {
        if (!guard) return;
        guard->setPluginGeneration(guard->pluginGeneration() + 1);
        guard->show(localized("“") + guard->processorName(id) +
                        localized("” stopped working. Everything else plays on; reload it from its device."),
                    Notice::Tone::warning);
    };
    host.onRemoteFailure = [guard](const std::string& id, const std::string& message) {
        if (!guard) return;
        const std::string name = guard->processorName(id);
        ::syslog(LOG_WARNING, "Plug-in “%s” couldn't be loaded: %s", name.c_str(), message.c_str());
        guard->show(localized("“") + name + localized("” couldn't be loaded: ") + message, Notice::Tone::warning);
    };
    host.onRemoteChange = [guard] {
        if (guard) guard->setPluginGeneration(guard->pluginGeneration() + 1);
    };
    host.onRemoteWindowWillShow = [guard](const std::string& id) {
        if (guard) guard->devices().sendRemoteAccessory(id, false);
    };
    host.onRemoteKey = [guard](std::uint16_t key, bool down, std::uint32_t flags) {
        if (guard) guard->devices().remoteKey(key, down, flags);
    };
    host.onRemoteUnusedKey = [guard](std::uint16_t key, std::uint32_t flags, const std::string& character) {
        if (guard) guard->remoteUnusedKey(key, flags, character);
    };
    host.onRemoteAccessory = [guard](const std::string& id, const PluginWindowEvent& event) {
        if (guard) guard->devices().remoteAccessoryChosen(id, event);
    };
    host.onSettled = [guard](const std::string& id) {
        if (guard) guard->devices().pluginSettled(id);
    };
    host.automatedAddresses = [guard](const std::string& id) -> std::set<std::uint64_t> {
        if (!guard) return {};
        return guard->devices().automatedAddresses(id);
    };
    host.onParameterChange = [guard](const std::string& id, std::uint64_t address, double value) {
        if (!guard) return;
        // The API server takes the list every tick; past 512 moves the rest wait for none.
        if (guard->pendingParameterEvents.size() < maxPendingParameterEvents)
            guard->pendingParameterEvents.push_back({id, address, value});
        // A full list drops only the API server's copy of the move; the device facade and macro
        // mapping still get it.
        guard->devices().pluginParameterMoved(id, address, value);
        guard->mapMovedControl(id, address);
    };
    host.onGesture = [guard](const std::string& id, std::uint64_t address, bool began) {
        if (guard) guard->devices().pluginGesture(id, address, began);
    };
}

void Session::applyMetronomeLevel() {
    const float level = float(services_.preferences.metronomeLevel());
    if (level == transport_.appliedMetronomeLevel) return;
    transport_.appliedMetronomeLevel = level;
    quorl_result result{};
    (void)quorl_project_set_metronome(engine_->handle(), transport_.metronomeEnabled() ? 1 : 0, level, &result);
}

void Session::reportInvalidAudio() {
    const auto id = services_.runtime.invalidProcessorID(engine_->handle());
    // The same processor is told about once in a row. Without an id this check can't match, so the
    // nameless notice shows again, and the memory is emptied: reports of A, none, A give three
    // notices.
    if (id && invalidAudioReported && *id == *invalidAudioReported) return;
    invalidAudioReported = id;
    const Processor* processor = nullptr;
    if (id)
        for (const auto& candidate : state_.processors.notes())
            if (candidate.id == *id) processor = &candidate;
    // An id that matches no device in the state ends in the nameless notice, just as a missing id
    // does.
    if (processor != nullptr)
        show(localized("“") + processor->name +
                 localized("” made invalid audio, so it's being silenced. Reopening the project resets it."),
             Notice::Tone::warning);
    else
        show(localized("An instrument made invalid audio, so it's being silenced."), Notice::Tone::warning);
}

void Session::reportEngineLimits() {
    // Each count is compared with the last one seen, so a notice means that more is left out than
    // before. The counts are stored even when they fall, which lets a later rise speak again: from
    // 0, clip counts of 3, 5, 0 and 2 give notices for 3, 5 and 2.
    const EngineLimits now = services_.runtime.limits(engine_->handle());
    // std::to_string writes integers without any locale's grouping.
    if (now.clips > limitsReported.clips)
        show(localized("This song has more clips than Quorl can play at once: ") + std::to_string(now.clips) +
                 localized(" stay silent."),
             Notice::Tone::warning);
    if (now.devices > limitsReported.devices)
        show(localized("This song has more devices than Quorl can run: ") + std::to_string(now.devices) +
                 localized(" are left out."),
             Notice::Tone::warning);
    if (now.sends > limitsReported.sends)
        show(localized("This song has more sends than Quorl can run: ") + std::to_string(now.sends) +
                 localized(" are left out."),
             Notice::Tone::warning);
    if (now.keys > limitsReported.keys)
        show(localized("This song has more sidechain keys than Quorl can run: ") + std::to_string(now.keys) +
                 localized(" are left out."),
             Notice::Tone::warning);
    limitsReported = now;
}

void Session::pluginsDidChange() {
    setPluginGeneration(pluginGeneration_ + 1);
    // Collected first because erasing from `pluginsToReopen` while looping over it would
    // invalidate the loop's iterator. Ids without an instance yet stay in the set for a later
    // call.
    std::vector<std::string> ready;
    for (const auto& id : pluginsToReopen)
        if (plugins_->instances.count(id) != 0) ready.push_back(id);
    for (const auto& id : ready) {
        // The id leaves the set before its plug-in is opened, so a nested call of this method
        // wouldn't open it a second time.
        pluginsToReopen.erase(id);
        devices().openPlugin(id);
    }
}

void Session::refreshRemoteAccessories() {
    for (const auto& id : plugins_->openWindowIDs())
        if (plugins_->remote.count(id) != 0) devices().sendRemoteAccessory(id, true);
}

bool Session::isDirty() const {
    // These three make the document dirty whatever the marker says, even with a history that
    // matches it.
    if (clientDataEdited || group_ || openedIncomplete_) return true;
    // Head and count are compared separately, so two histories of the same length with different
    // heads still differ.
    return historyHead_ != savedMarker.head || std::int64_t(history_.size()) != savedMarker.count ||
           checkpoints_ != savedMarker.checkpoints;
}

// ---------------------------------------------------------------- small helpers

RemoteGesture& Session::remoteGestureBox(const std::string& key) {
    // `operator[]` leaves a null pointer for a new key, which is filled here. The object sits
    // behind a `unique_ptr` in the map, so the returned reference stays valid while other keys are
    // added.
    auto& box = remoteGestureValues_[key];
    if (!box) box = std::make_unique<RemoteGesture>();
    return *box;
}

std::size_t Session::trackColorIndex(const std::string& trackID) const {
    // 32-bit FNV-1a: xor the byte in, then multiply, with unsigned wrap-around. Unlike `std::hash`
    // its result is fixed across libraries and runs, so a track keeps its palette place. Changing
    // the constants or the order would recolour the tracks that have no stored colour.
    std::uint32_t hash = 2166136261u;
    // `unsigned char` keeps bytes above 127, as in UTF-8 text, from being sign-extended into the
    // upper bits of the hash.
    for (unsigned char byte : trackID) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash % trackColorCount;
}

RGBColor Session::trackColor(const std::string& trackID) const {
    auto stored = trackColors_.find(trackID);
    if (stored != trackColors_.end()) {
        std::string_view digits = stored->second;
        if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
        std::uint32_t value = 0;
        // Eight hex digits are the most that 32 bits hold. A longer text still runs through the
        // loop, but it is already marked unreadable and its value goes unused.
        bool readable = !digits.empty() && digits.size() <= 8;
        for (char c : digits) {
            int nibble = -1;
            if (c >= '0' && c <= '9') nibble = c - '0';
            else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
            // One character that isn't a hex digit rejects the whole text, and the track gets its
            // palette colour instead.
            if (nibble < 0) {
                readable = false;
                break;
            }
            value = (value << 4) | std::uint32_t(nibble);
        }
        // Only the low 24 bits are used: "#3366CC" gives 51, 102 and 204, which is 0.2, 0.4 and
        // 0.8. With eight digits the first two are ignored, and a short text fills from the right,
        // so "FF" is pure blue.
        if (readable)
            return RGBColor{double((value >> 16) & 255) / 255.0, double((value >> 8) & 255) / 255.0,
                            double(value & 255) / 255.0, 1.0};
    }
    // The theme is asked on each call, so a track without a stored colour follows a change of
    // theme while its index stays the same.
    return trackColorOf(paletteOf(chosenTheme()), trackColorIndex(trackID));
}

std::string Session::processorName(const std::string& id) const {
    for (const auto& processor : state_.processors.notes())
        if (processor.id == id) return processor.name;
    // General words stand in for the name, so a notice about a device that has already left the
    // state still reads as a sentence.
    return localized("A plug-in");
}

void Session::setRenderThreads(std::int64_t count) {
    // The hook is a replaceable `std::function`, and calling an empty one would throw
    // `std::bad_function_call`. The count is clamped before the cast as at start-up, so -5 asks
    // for 0.
    if (services_.runtime.setRenderThreads)
        services_.runtime.setRenderThreads(engine_->handle(),
                                           static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, UINT32_MAX)));
}

void Session::setDarkAppearance(bool dark) {
    if (services_.runtime.setAppearance) services_.runtime.setAppearance(engine_->handle(), dark);
}

void Session::setApplicationActive(bool active) {
    if (services_.runtime.setAppActive) services_.runtime.setAppActive(engine_->handle(), active);
}

} // namespace quorl::studio
