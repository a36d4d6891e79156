// Track freezing: a track is rendered once through the engine's export job and then plays the
// render while its instrument and plug-ins rest.
#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"
#include "studio/model/transport/Transport.h"
#include "studio/model/devices/Devices.h"

#include "studio/model/text/Localized.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;

constexpr auto freezePollInterval = std::chrono::milliseconds(100);

// The track's name as one file-name component: separators and NULs become "-", and the name is
// cut short enough that the random part and the extension still fit a 255-byte name.
std::string fileComponent(const std::string& name) {
    std::string text;
    for (char c : name) text += (c == '/' || c == '\0' || c == '\\') ? '-' : c;
    constexpr std::size_t longest = 200;
    if (text.size() > longest) {
        // Steps back from the cut until the byte there starts a character, so none is split. If a
        // two-byte character fills bytes 199 and 200, the cut falls at 199. With "-", eight random
        // characters and ".wav", the longest name is 213 bytes.
        std::size_t end = longest;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    if (text.empty()) text = "Track";
    return text;
}

} // namespace

fs::path Clips::freezeFolder() { return Document::applicationSupport() / "Freeze"; }

// Checks run from the track itself to its surroundings, and the first problem found is the one
// returned. `freezeTrack` calls this before it changes anything.
std::optional<std::string> Clips::freezeProblem(const std::string& trackID) const {
    const Track* track = document_.state().track(trackID);
    if (track == nullptr) return localized("That track is gone");
    if (track->kind == TrackKind::bus) return localized("Buses can't be frozen");
    if (track->frozenSource) return track->name + localized(" is already frozen");
    // A freeze shares the engine's export job and the document's `exportPoll` with other exports,
    // so only one render can run at a time.
    if (document_.exportRunning() || freezingTrackID())
        return localized("Wait for the current render to finish");
    // One clip on the track is enough, muted or not. A clip that holds no audio is read as MIDI.
    const auto clips = document_.state().allClips();
    if (std::none_of(clips.begin(), clips.end(), [&](const Clip& clip) {
            return clip.audio() != nullptr ? clip.audio()->trackID == trackID : clip.midi()->trackID == trackID;
        }))
        return track->name + localized(" has nothing to render");
    // Collects the processors on this track, then looks for a track whose `source` takes its sound
    // from one of them. Freezing would rest that processor and silence the other track.
    std::set<std::string> ownDevices;
    for (const auto& processor : document_.state().processors.notes())
        if (processor.trackID == trackID) ownDevices.insert(processor.id);
    for (const auto& other : document_.state().tracks.notes())
        if (other.source && ownDevices.count(other.source->processorID) != 0)
            return localized("Its instrument feeds output channels, which would fall silent");
    return std::nullopt;
}

// Starts the render and returns at once; the poll set up at the end hands the result to
// `freezeFinished`, which commits the actual freeze. Until then the project itself is not marked
// as frozen.
void Clips::freezeTrack(const std::string& trackID) {
    if (auto problem = freezeProblem(trackID)) {
        document_.show(*problem, Notice::Tone::warning);
        return;
    }
    const Track* found = document_.state().track(trackID);
    if (found == nullptr) return;
    const std::string name = found->name;

    // The render must hear the settings the user sees now.
    std::vector<std::string> devices;
    // The ids are copied out first, so the walk over the document's processors is over before any
    // plug-in state is committed.
    for (const auto& processor : document_.state().processors.notes())
        if (processor.trackID == trackID) devices.push_back(processor.id);
    for (const auto& id : devices) devices_.commitPluginState(id);

    std::error_code error;
    fs::create_directories(freezeFolder(), error);
    if (error) {
        document_.show(localized("Couldn't make room for the render: ") + error.message(), Notice::Tone::warning);
        return;
    }
    // The first eight hexadecimal digits of a new UUID keep renders apart, so tracks with the same
    // name, or a track frozen again, get files of their own.
    const std::string random = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString().substr(0, 8);
    const fs::path render = freezeFolder() / (fileComponent(name) + "-" + random + ".wav");

    Engine::ExportJob job;
    const auto bar = std::int64_t(document_.state().clock.samplesPerBar());
    // Starting at frame 0 keeps the render aligned with the timeline. The range lasts at least one
    // bar: if a bar is 96000 frames and the content ends at 60000, it runs to 96000.
    job.range = FrameRange{0, std::max(bar, document_.state().contentEnd())};
    job.fileType = ExportSettings::FileType::wav;
    job.bitDepth = 32;
    job.sampleRate = 48000;
    job.untilSilent = true;
    job.tailSeconds = 30;
    // The job writes a single stem, this track alone. It is taken before the fader and without
    // normalising, so the fader's level is not baked into the render.
    job.stems = {Engine::ExportStem{trackID, render}};
    job.stemsPreFader = true;
    job.normalize = ExportSettings::Normalize::off;
    job.targetLufs = -14;
    job.ceilingDb = -1;
    job.bitRate = 256;
    job.embedMetadata = false;

    if (document_.transportClock().isPlaying()) transport_.stopPlayback();
    // A refused start returns before `freezingTrackID` is set, so there is no freeze state to
    // undo.
    if (auto started = document_.engine().startExport(job); !started) {
        document_.show(started.error().message, Notice::Tone::warning);
        return;
    }
    setFreezingTrackID(trackID);
    document_.show(localized("Freezing ") + name + "…", Notice::Tone::info);

    // The pointer turns null when the document is destroyed, and the callback tests it before
    // touching anything else. Track id and path are captured by value because the poll outlives
    // this call.
    QPointer<Document> guard(&document_);
    TimerService& timers = document_.services().timers;
    document_.exportPoll = Timer(timers, timers.repeating(freezePollInterval, [this, guard, trackID, render] {
        if (!guard) return;
        Document& session = *guard;
        const Engine::ExportState state = session.engine().exportState();
        // Whatever is not running counts as the end, be it finished, failed or cancelled;
        // `freezeFinished` tells them apart.
        if (const auto* running = std::get_if<Engine::ExportRunning>(&state)) {
            setFreezeProgress(running->progress);
            return;
        }
        // Cancelled before `freezeFinished` runs: it may start the next poll itself.
        session.exportPoll.cancel();
        freezeFinished(trackID, render, state);
    }));
}

void Clips::freezeFinished(const std::string& trackID, const fs::path& render, const Engine::ExportState& outcome) {
    // Cleared before any early return, so however the render ended, the next freeze is not held up
    // by this one.
    setFreezingTrackID(std::nullopt);
    setFreezeProgress(0.0);
    if (!std::holds_alternative<Engine::ExportFinished>(outcome)) {
        // A failed or cancelled render leaves no partial file. Only a failure is reported.
        std::error_code ignored;
        fs::remove(render, ignored);
        if (const auto* failed = std::get_if<Engine::ExportFailed>(&outcome))
            document_.show(localized("Freeze failed: ") + failed->message, Notice::Tone::warning);
        return;
    }
    // The track may have been deleted while the render ran, so its name is looked up again and has
    // a fallback.
    const Track* track = document_.state().track(trackID);
    const std::string name = track != nullptr ? track->name : localized("Track");
    if (!document_.commit(localized("Freeze ") + name, "ui",
                         [&](std::uint64_t base) { return document_.engine().freezeTrack(trackID, render, base); }))
        return;

    // The devices rest now, so their editors go.
    std::vector<std::string> devices;
    for (const auto& processor : document_.state().processors.notes())
        if (processor.trackID == trackID) devices.push_back(processor.id);
    // The set is edited as a copy and stored once after the loop. Both kinds of editor are
    // handled: a window of the plug-in host is ordered out, and a visible remote one is hidden
    // through the engine.
    auto windows = document_.visiblePluginWindows();
    for (const auto& id : devices) {
        if (PluginHost::Window* panel = document_.plugins().window(id)) panel->orderOut();
        if (document_.plugins().remote.contains(id) && document_.engine().remoteEditorVisible(id))
            document_.engine().hideRemoteEditor(id);
        windows.erase(id);
    }
    document_.setVisiblePluginWindows(std::move(windows));
    document_.show(localized("Froze ") + name + localized(": its instrument and plug-ins rest until you unfreeze it"),
                  Notice::Tone::success);
}

void Clips::unfreezeTrack(const std::string& trackID) {
    const Track* track = document_.state().track(trackID);
    // A track that is gone or not frozen makes no step and shows no notice.
    if (track == nullptr || !track->frozenSource) return;
    document_.commit(localized("Unfreeze ") + track->name, "ui",
                    [&](std::uint64_t base) { return document_.engine().unfreezeTrack(trackID, base); });
}

} // namespace quorl::studio
