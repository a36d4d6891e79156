// Track freezing: a track is rendered once through the engine's export job and then plays the
// render while its instrument and plug-ins rest.
#include "studio/model/session/Session.h"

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
        std::size_t end = longest;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    if (text.empty()) text = "Track";
    return text;
}

} // namespace

fs::path Clips::freezeFolder() { return Session::applicationSupport() / "Freeze"; }

std::optional<std::string> Clips::freezeProblem(const std::string& trackID) const {
    const Track* track = session_.state_.track(trackID);
    if (track == nullptr) return localized("That track is gone");
    if (track->kind == TrackKind::bus) return localized("Buses can't be frozen");
    if (track->frozenSource) return track->name + localized(" is already frozen");
    if (session_.exportRunning() || session_.freezingTrackID_)
        return localized("Wait for the current render to finish");
    const auto clips = session_.state_.allClips();
    if (std::none_of(clips.begin(), clips.end(), [&](const Clip& clip) {
            return clip.audio() != nullptr ? clip.audio()->trackID == trackID : clip.midi()->trackID == trackID;
        }))
        return track->name + localized(" has nothing to render");
    std::set<std::string> ownDevices;
    for (const auto& processor : session_.state_.processors.notes())
        if (processor.trackID == trackID) ownDevices.insert(processor.id);
    for (const auto& other : session_.state_.tracks.notes())
        if (other.source && ownDevices.count(other.source->processorID) != 0)
            return localized("Its instrument feeds output channels, which would fall silent");
    return std::nullopt;
}

void Clips::freezeTrack(const std::string& trackID) {
    if (auto problem = freezeProblem(trackID)) {
        session_.show(*problem, Notice::Tone::warning);
        return;
    }
    const Track* found = session_.state_.track(trackID);
    if (found == nullptr) return;
    const std::string name = found->name;

    // The render must hear the settings the user sees now.
    std::vector<std::string> devices;
    for (const auto& processor : session_.state_.processors.notes())
        if (processor.trackID == trackID) devices.push_back(processor.id);
    for (const auto& id : devices) session_.devices().commitPluginState(id);

    std::error_code error;
    fs::create_directories(freezeFolder(), error);
    if (error) {
        session_.show(localized("Couldn't make room for the render: ") + error.message(), Notice::Tone::warning);
        return;
    }
    const std::string random = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString().substr(0, 8);
    const fs::path render = freezeFolder() / (fileComponent(name) + "-" + random + ".wav");

    Engine::ExportJob job;
    const auto bar = std::int64_t(session_.state_.clock.samplesPerBar());
    job.range = FrameRange{0, std::max(bar, session_.state_.contentEnd())};
    job.fileType = ExportSettings::FileType::wav;
    job.bitDepth = 32;
    job.sampleRate = 48000;
    job.untilSilent = true;
    job.tailSeconds = 30;
    job.stems = {Engine::ExportStem{trackID, render}};
    job.stemsPreFader = true;
    job.normalize = ExportSettings::Normalize::off;
    job.targetLufs = -14;
    job.ceilingDb = -1;
    job.bitRate = 256;
    job.embedMetadata = false;

    if (session_.transportClock_.isPlaying()) session_.transport().stopPlayback();
    if (auto started = session_.engine_->startExport(job); !started) {
        session_.show(started.error().message, Notice::Tone::warning);
        return;
    }
    session_.setFreezingTrackID(trackID);
    session_.show(localized("Freezing ") + name + "…", Notice::Tone::info);

    QPointer<Session> guard(&session_);
    TimerService& timers = session_.services_.timers;
    session_.exportPoll = Timer(timers, timers.repeating(freezePollInterval, [guard, trackID, render] {
        if (!guard) return;
        Session& session = *guard;
        const Engine::ExportState state = session.engine_->exportState();
        if (const auto* running = std::get_if<Engine::ExportRunning>(&state)) {
            session.setFreezeProgress(running->progress);
            return;
        }
        // Cancelled before `freezeFinished` runs: it may start the next poll itself.
        session.exportPoll.cancel();
        session.clips().freezeFinished(trackID, render, state);
    }));
}

void Clips::freezeFinished(const std::string& trackID, const fs::path& render, const Engine::ExportState& outcome) {
    session_.setFreezingTrackID(std::nullopt);
    session_.setFreezeProgress(0.0);
    if (!std::holds_alternative<Engine::ExportFinished>(outcome)) {
        std::error_code ignored;
        fs::remove(render, ignored);
        if (const auto* failed = std::get_if<Engine::ExportFailed>(&outcome))
            session_.show(localized("Freeze failed: ") + failed->message, Notice::Tone::warning);
        return;
    }
    const Track* track = session_.state_.track(trackID);
    const std::string name = track != nullptr ? track->name : localized("Track");
    if (!session_.commit(localized("Freeze ") + name, "ui",
                         [&](std::uint64_t base) { return session_.engine_->freezeTrack(trackID, render, base); }))
        return;

    // The devices rest now, so their editors go.
    std::vector<std::string> devices;
    for (const auto& processor : session_.state_.processors.notes())
        if (processor.trackID == trackID) devices.push_back(processor.id);
    auto windows = session_.visiblePluginWindows_;
    for (const auto& id : devices) {
        if (PluginHost::Window* panel = session_.plugins_->window(id)) panel->orderOut();
        if (session_.plugins_->remote.contains(id) && session_.engine_->remoteEditorVisible(id))
            session_.engine_->hideRemoteEditor(id);
        windows.erase(id);
    }
    session_.setVisiblePluginWindows(std::move(windows));
    session_.show(localized("Froze ") + name + localized(": its instrument and plug-ins rest until you unfreeze it"),
                  Notice::Tone::success);
}

void Clips::unfreezeTrack(const std::string& trackID) {
    const Track* track = session_.state_.track(trackID);
    if (track == nullptr || !track->frozenSource) return;
    session_.commit(localized("Unfreeze ") + track->name, "ui",
                    [&](std::uint64_t base) { return session_.engine_->unfreezeTrack(trackID, base); });
}

} // namespace quorl::studio
