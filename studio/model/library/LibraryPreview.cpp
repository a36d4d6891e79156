/*
 * Auditions one library sound at a time and reads sounds' information and peak overviews in the
 * background. `play` hands a decoder to the output under a generation number while a repeating
 * timer polls the progress; each stop or new audition raises the number, so a late end report is
 * recognised as stale. The playing rate follows the project's tempo and the tempo the sound's path
 * states. Background reads touch no player state: they post their results through the timer
 * service, which fills the entries.
 */
#include "studio/model/library/LibraryPreview.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "studio/model/library/AuditionDecoder.h"
#include "studio/model/library/AuditionOutput.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/QtTimerService.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {
namespace {

LibraryPreview* sharedPreview = nullptr;
std::optional<LibraryPreview::Services> sharedPreviewServices;

// The services of a program that gave none: made once and never destroyed, like the player.
LibraryPreview::Services programPreviewServices() {
    static Preferences* preferences = new Preferences;
    static QtTimerService* timers = new QtTimerService;
    static ThreadPoolExecutor* background = new ThreadPoolExecutor(1);
    // No document's engine to play on: auditions stay silent until the studio gives one.
    static AuditionOutput* output = new AuditionOutput(nullptr, AuditionOutput::Feeding::thread);
    return {preferences, timers, background, output};
}

constexpr std::chrono::nanoseconds progressInterval{1'000'000'000 / 30};

} // namespace

// ---------------------------------------------------------------- entries

void LibraryPreviewEntry::setInfo(const std::optional<LibraryPreviewInfo>& info) {
    if (info_ == info) return;
    info_ = info;
    emit infoChanged();
}

void LibraryPreviewEntry::setOverview(std::optional<std::vector<float>> overview) {
    if (overview_ == overview) return;
    overview_ = std::move(overview);
    emit overviewChanged();
}

// ---------------------------------------------------------------- the shared player

LibraryPreview& LibraryPreview::shared() {
    if (sharedPreview == nullptr)
        sharedPreview = new LibraryPreview(sharedPreviewServices.value_or(programPreviewServices()));
    return *sharedPreview;
}

void LibraryPreview::useServices(Services services) {
    // The old player goes first, while its services must still be alive: its destructor calls its
    // output.
    delete sharedPreview;
    sharedPreview = nullptr;
    if (services.preferences != nullptr && services.timers != nullptr && services.background != nullptr &&
        services.output != nullptr)
        sharedPreviewServices = services;
    else
        sharedPreviewServices.reset();
}

void LibraryPreview::follow(Session& session) {
    auto keepTempo = [&session] {
        auto& preview = shared();
        const double tempo = session.state().clock.tempo();
        // Without this test every state read would reach `applyRate` and the output, even at an
        // unchanged tempo.
        if (preview.projectTempo() != tempo) preview.setProjectTempo(tempo);
    };
    keepTempo();
    // The session is its own context object, so the connection ends with it and the captured
    // reference is not used afterwards.
    QObject::connect(&session, &Session::stateRead, &session, keepTempo);
    session.endAudition = [] {
        auto& preview = shared();
        if (!preview.playingPath()) return false;
        preview.stop();
        return true;
    };
}

LibraryPreview::LibraryPreview(Services services, QObject* parent) : QObject(parent), services_(services) {
    matchTempo_ = services_.preferences->boolean(matchTempoKey);
    QPointer<LibraryPreview> self(this);
    TimerService* timers = services_.timers;
    // The report is posted rather than handled inside the output's callback, and the guarded
    // pointer makes a post that arrives after the player's end do nothing.
    services_.output->setOnPlayedBack([self, timers](std::uint64_t generation) {
        timers->post([self, generation] {
            if (self) self->playedBack(generation);
        });
    });
    services_.output->setVolume(volume_);
    services_.output->setRate(rate_);
}

LibraryPreview::~LibraryPreview() {
    // The callback goes first, so that stopping cannot report back into a player being destroyed.
    services_.output->setOnPlayedBack(nullptr);
    services_.output->stop(++generation_);
}

// ---------------------------------------------------------------- settings

void LibraryPreview::setVolume(float volume) {
    // A volume from a control or a client: a value that is no number leaves it as it is.
    if (std::isfinite(volume)) {
        volume = std::clamp(volume, 0.0f, 1.0f);
        if (volume != volume_) {
            volume_ = volume;
            emit volumeChanged();
        }
    }
    services_.output->setVolume(volume_);
}

void LibraryPreview::setMatchTempo(bool on) {
    if (on != matchTempo_) {
        matchTempo_ = on;
        emit matchTempoChanged();
    }
    services_.preferences->set(matchTempoKey, on);
    applyRate();
}

void LibraryPreview::setProjectTempo(double tempo) {
    if (std::isfinite(tempo) && tempo != projectTempo_) {
        projectTempo_ = tempo;
        emit projectTempoChanged();
    }
    applyRate();
}

// The factor that brings the sound to the project's tempo, kept between half and double speed: 120
// over 90 gives about 1.33, while 174 over 60 gives 2.9 and is cut to 2.0. An unknown tempo, or
// one that makes no sensible ratio, leaves the sound at 1.0.
double LibraryPreview::rateFor(bool matchTempo, std::optional<int> soundTempo, double projectTempo) {
    if (!matchTempo || !soundTempo || *soundTempo < 1 || !std::isfinite(projectTempo) || projectTempo <= 0)
        return 1.0;
    return std::clamp(projectTempo / *soundTempo, 0.5, 2.0);
}

// The counter and the output see every call, the signal just real changes. `stop` leaves
// `playingTempo_` alone, so between auditions the rate still follows the last sound.
void LibraryPreview::applyRate() {
    const double rate = rateFor(matchTempo_, playingTempo_, projectTempo_);
    ++rateApplications_;
    if (rate != rate_) {
        rate_ = rate;
        emit rateChanged();
    }
    services_.output->setRate(rate_);
}

void LibraryPreview::setPlayingPath(std::optional<std::string> path) {
    if (path == playingPath_) return;
    playingPath_ = std::move(path);
    emit playingPathChanged();
}

void LibraryPreview::setProgress(double progress) {
    if (progress == progress_) return;
    progress_ = progress;
    emit progressChanged();
}

// ---------------------------------------------------------------- auditions

void LibraryPreview::play(const LibraryItem& item) {
    // Comes before the checks, so asking for a preset or an unreadable file still ends the running
    // audition.
    stop();
    if (item.kind != LibraryItem::Kind::audio) return;
    auto decoder = AuditionDecoder::open(item.path);
    if (!decoder) return;
    AuditionOutput& output = *services_.output;
    // The output is started before its stream rate is asked for, because the decoder is converted
    // to that rate.
    if (!output.start()) return;
    if (!decoder->convertTo(static_cast<int>(output.streamRate()), 2)) return;
    output.setVolume(volume_);
    playingTempo_ = item.tempo();
    playingFrames_ = decoder->header().frames;
    playingRate_ = decoder->header().sampleRate;
    applyRate();
    // `stop` above took one number and this takes the next: after audition 4, `stop` makes it 5
    // and the new audition is 6, so a late report for 4 no longer matches.
    const std::uint64_t generation = ++generation_;
    if (!output.play(std::move(decoder), playingRate_, generation)) return;
    setPlayingPath(item.path);
    timer_ = Timer(*services_.timers, services_.timers->repeating(progressInterval, [this] { tick(); }));
}

void LibraryPreview::stop() {
    // Raised even when nothing plays, which makes an end report still waiting in the queue out of
    // date.
    ++generation_;
    services_.output->stop(generation_);
    timer_.cancel();
    setPlayingPath(std::nullopt);
    setProgress(0);
}

void LibraryPreview::playedBack(std::uint64_t generation) {
    // The end of an audition already replaced or stopped changes nothing.
    if (generation == generation_ && playingPath_) stop();
}

void LibraryPreview::tick() {
    // Guards the division below against a file of no frames. 22,050 frames played of 88,200 give
    // 0.25.
    if (!playingPath_ || playingFrames_ < 1) return;
    setProgress(std::min(services_.output->filePlayed() / static_cast<double>(playingFrames_), 1.0));
}

// ---------------------------------------------------------------- information and overviews

LibraryPreview::Entry& LibraryPreview::entry(const std::string& path) {
    auto& slot = entries_[path];
    if (!slot) slot = std::make_unique<Entry>();
    return *slot;
}

void LibraryPreview::loadInfo(const LibraryItem& item) {
    Entry& found = entry(item.path);
    if (item.kind != LibraryItem::Kind::audio || found.info() || loading_.contains(item.path)) return;
    loading_.insert(item.path);
    QPointer<LibraryPreview> self(this);
    TimerService* timers = services_.timers;
    const std::string path = item.path;
    // The job takes a copy of the path and touches no member; entries and the loading set change
    // in the posted part.
    services_.background->run([self, timers, path] {
        auto result = info(path);
        timers->post([self, path, result] {
            if (!self) return;
            // Cleared on failure too, so a later request tries the file again.
            self->loading_.erase(path);
            if (result) self->entry(path).setInfo(result);
        });
    });
}

void LibraryPreview::load(const LibraryItem& item) {
    Entry& found = entry(item.path);
    // Kept apart from `loading_`, so a running `loadInfo` for the same path does not hold the
    // overview back.
    if (item.kind != LibraryItem::Kind::audio || found.overview() || loadingOverview_.contains(item.path)) return;
    loadingOverview_.insert(item.path);
    QPointer<LibraryPreview> self(this);
    TimerService* timers = services_.timers;
    const std::string path = item.path;
    services_.background->run([self, timers, path] {
        auto result = read(path);
        timers->post([self, path, result = std::move(result)]() mutable {
            if (!self) return;
            self->loadingOverview_.erase(path);
            if (!result) return;
            Entry& target = self->entry(path);
            // Information goes in first, so it is there when the overview's signal is sent.
            target.setInfo(result->first);
            target.setOverview(std::move(result->second));
        });
    });
}

namespace {

LibraryPreview::Info infoOf(const AuditionDecoder::Header& header) {
    return {static_cast<double>(header.frames) / header.sampleRate, header.sampleRate, header.channels};
}

} // namespace

std::optional<LibraryPreview::Info> LibraryPreview::info(const std::filesystem::path& file) {
    const auto decoder = AuditionDecoder::open(file);
    if (!decoder) return std::nullopt;
    return infoOf(decoder->header());
}

std::optional<std::pair<LibraryPreview::Info, std::vector<float>>> LibraryPreview::read(
    const std::filesystem::path& file) {
    const auto decoder = AuditionDecoder::open(file);
    if (!decoder) return std::nullopt;
    const AuditionDecoder::Header& header = decoder->header();
    // Starts silent: an empty file stays all zero, and so does the rest when decoding ends early.
    std::vector<float> peaks(overviewPoints, 0.0f);
    const std::int64_t length = header.frames;
    if (length > 0) {
        const auto channels = static_cast<std::size_t>(decoder->outputChannels());
        std::vector<float> block(static_cast<std::size_t>(overviewBlockFrames) * channels);
        std::int64_t position = 0;
        while (position < length) {
            const int frames = decoder->read(block.data(), overviewBlockFrames);
            if (frames <= 0) break;
            for (int i = 0; i < frames; ++i) {
                float peak = 0;
                const float* frame = block.data() + static_cast<std::size_t>(i) * channels;
                for (std::size_t c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(frame[c]));
                // An infinite sample would fill its point, so that frame is left out; a NaN does
                // not get this far, since `std::max` keeps its first argument when the comparison
                // fails.
                if (!std::isfinite(peak)) continue;
                // Spreads the frames evenly: with 4 points and 1,000 frames, frame 250 lands in
                // point 1 and frame 999 in point 3. The upper bound keeps frames beyond the
                // header's length in the last point.
                const auto bin = std::min<std::int64_t>(((position + i) * overviewPoints) / length, overviewPoints - 1);
                auto& slot = peaks[static_cast<std::size_t>(bin)];
                slot = std::max(slot, std::min(peak, 1.0f));
            }
            position += frames;
        }
    }
    return std::pair{infoOf(header), std::move(peaks)};
}

} // namespace quorl::studio
