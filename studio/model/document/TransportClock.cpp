/*
 * Polls the engine on a frame timer and turns its readings into the playhead position, DSP load
 * and decaying meters that the display shows. Each tick works on live values first, then copies
 * position, track and master levels to their published fields at a slower pace while playing.
 * Seeks and retimes set the position at once and hold off engine readings until the engine has
 * caught up. A second, slower timer ticks when the frame timer falls behind. Without an engine a
 * tick only notes the time.
 */
#include "studio/model/document/TransportClock.h"

#include "studio/model/seams/Clocks.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {
namespace {

constexpr double framesPerSecond = 48000.0;
// While playing, position and levels are published about 30 times a second, roughly every second
// tick at 60 Hz.
constexpr double publishInterval = 1.0 / 30.0;
// A long stall counts as this much, so one late frame does not empty every meter at once.
constexpr double longestStep = 0.1;
constexpr double dspInterval = 0.25;
constexpr double holdTime = 1.5;
constexpr double fallbackStaleness = 0.12;
// About -66 dB. Cutting lower levels to 0 lets a decaying meter come to rest instead of changing
// on every tick.
constexpr float silence = 0.0005f;
// The most transport readings a seek or retime may wait for the engine, about half a second at 60
// Hz.
constexpr int heldReadings = 31;

// One hook shared by every clock in the process.
std::function<void()>& meterRefresh() {
    static std::function<void()> refresh;
    return refresh;
}

float gate(float level) { return level < silence ? 0.0f : level; }
// A reading that is not a number shows as silence instead of sticking the meter.
float finite(float level) { return std::isfinite(level) ? level : 0.0f; }

// Half away from zero, to two decimals.
double hundredths(float value) { return std::round(double(value) * 100.0) / 100.0; }

} // namespace

std::string MeterScale::dbLabel(double decibels) {
    // "nan" is no level at all; it reads as silence rather than as a number.
    if (!std::isfinite(decibels)) return decibels > 0 ? "+\u221E" : "\u2212\u221E";
    // Anything that would round to -60.0 or lower reads as minus infinity; -59.9 still shows its
    // number.
    if (decibels <= -59.95) return "\u2212\u221E";
    const double rounded = std::round(decibels * 10.0) / 10.0;
    const double magnitude = std::fabs(rounded);
    // Catches values that round to zero from either side, so -0.04 gives "0.0" without a sign.
    if (magnitude < 0.05) return "0.0";
    // Digits by hand: printf's "%.1f" follows the C locale's decimal point.
    const auto tenths = static_cast<long long>(std::llround(magnitude * 10.0));
    // For -6.3 dB, tenths is 63, giving the minus sign, "6", the point and "3".
    std::string text = rounded > 0 ? "+" : "\u2212";
    text += std::to_string(tenths / 10);
    text += '.';
    text += char('0' + tenths % 10);
    return text;
}

// Starting lastTick_ at the current time keeps the first tick's step short. It reads clocks_,
// which must therefore be initialized before it.
TransportClock::TransportClock(TimerService& timers, Clocks& clocks, QObject* parent)
    : QObject(parent), timers_(timers), clocks_(clocks), lastTick_(now()) {}

TransportClock::~TransportClock() { stop(); }

std::chrono::steady_clock::time_point TransportClock::now() const { return clocks_.monotonic(); }

void TransportClock::setPlaying(bool playing) {
    if (playing == isPlaying_) return;
    isPlaying_ = playing;
    emit isPlayingChanged();
}

void TransportClock::setMasterClipped(bool clipped) {
    if (clipped == masterClipped_) return;
    masterClipped_ = clipped;
    emit masterClippedChanged();
}

void TransportClock::setPosition(std::int64_t frame) {
    if (frame == position_) return;
    position_ = frame;
    emit positionChanged();
}

void TransportClock::setMeterRefresh(std::function<void()> refresh) { meterRefresh() = std::move(refresh); }

// Creates the cell on first use, so asking for an unknown track gives a silent meter.
MeterLevel& TransportClock::level(const std::string& trackID) { return cells_[trackID]; }

std::map<std::string, float> TransportClock::trackLevels() const {
    std::map<std::string, float> levels;
    for (const auto& [id, cell] : cells_) levels.emplace(id, cell.value);
    return levels;
}

// Shows the new place at once; pendingSeek_ then keeps tick() from pulling the playhead back to
// readings taken before the engine moved.
void TransportClock::seek(std::int64_t frame) {
    frame = std::max<std::int64_t>(frame, 0);
    setPosition(frame);
    livePosition = frame;
    pendingSeek_ = frame;
    pendingSeekFrames_ = 0;
    emit jumped();
}

// Like a seek but without jumped(), and released by a change of the transport's epoch rather than
// by the position reached.
void TransportClock::retime(std::int64_t frame) {
    frame = std::max<std::int64_t>(frame, 0);
    setPosition(frame);
    livePosition = frame;
    retimeEpoch_ = lastEpoch_;
    retimeFrames_ = 0;
}

// A running clock is restarted because the timers take their interval only in start(). A rate that
// is not finite and positive counts as 60 Hz.
void TransportClock::setRefreshRate(double hertz) {
    const double rate = std::isfinite(hertz) && hertz > 0 ? hertz : 60.0;
    if (rate == refreshRate_) return;
    refreshRate_ = rate;
    if (!started()) return;
    stop();
    start();
}

void TransportClock::start() {
    if (frameTimer_.active()) return;
    const auto frame = std::chrono::nanoseconds(std::llround(1e9 / refreshRate_));
    // The timers belong to the clock and are cancelled with it, so `this` never outlives them.
    // Polls: with the output quiet and nothing else happening there is nothing new to read.
    frameTimer_ = Timer(timers_, timers_.poll(frame, [this] { tick(); }));
    // tick() renews lastTick_, so this one acts only when more than 0.12 s have passed without a
    // tick from either timer.
    fallbackTimer_ = Timer(timers_, timers_.poll(std::chrono::milliseconds(50), [this] {
        if (std::chrono::duration<double>(now() - lastTick_).count() > fallbackStaleness) tick();
    }));
}

void TransportClock::stop() {
    frameTimer_.cancel();
    fallbackTimer_.cancel();
}

// Keeps direct pointers so a tick needs no lookup by id. They point into cells_, so its entries
// must stay in place while cached, and their order must match trackIDs, which the meter readings
// follow by index.
void TransportClock::cacheCells() {
    if (cachedIDs_ == trackIDs) return;
    cachedIDs_ = trackIDs;
    trackCells_.clear();
    trackCells_.reserve(trackIDs.size());
    for (const auto& id : trackIDs) trackCells_.push_back(&cells_[id]);
}

void TransportClock::tick() {
    const auto current = now();
    double dt = std::chrono::duration<double>(current - lastTick_).count();
    // Renewed even without an engine, so time spent detached does not count as one long step
    // later.
    lastTick_ = current;
    if (engine == nullptr) return;
    dt = std::clamp(dt, 0.0, longestStep);

    publishAge_ += dt;
    // While stopped every tick publishes, so a seek or a falling meter shows without delay.
    const bool publishing = publishAge_ >= publishInterval || !isPlaying_;
    if (publishing) publishAge_ = 0;
    bool changed = false;

    // Transport.
    const auto transport = sources.transport ? sources.transport() : engine->readTransport();
    if (transport) {
        if (pendingSeek_) {
            ++pendingSeekFrames_;
            // Reached means at the target or less than one second past it: for a seek to 96000,
            // readings from 96000 to 143999 count. A reading further on is taken as the old place.
            const bool reached = transport->position >= *pendingSeek_ &&
                                 transport->position - *pendingSeek_ < std::int64_t(framesPerSecond);
            if (reached || pendingSeekFrames_ >= heldReadings) pendingSeek_.reset();
        }
        bool retimeHolds = false;
        if (retimeEpoch_) {
            ++retimeFrames_;
            // The same epoch means the reading predates the retime; the 31st reading ends the wait
            // regardless.
            if (transport->epoch == *retimeEpoch_ && retimeFrames_ < heldReadings)
                retimeHolds = true;
            else
                retimeEpoch_.reset();
        }
        lastEpoch_ = transport->epoch;
        // During either wait livePosition keeps the frame that was set. Otherwise displayMap, when
        // there is one, translates the engine's frame to the displayed one.
        if (!retimeHolds && !pendingSeek_)
            livePosition = displayMap && *displayMap ? (*displayMap)(transport->position) : transport->position;
        if (publishing && position_ != livePosition) {
            setPosition(livePosition);
            changed = true;
        }
        engineLoop_ = transport->loop;
        const double countIn = double(transport->countIn) / framesPerSecond;
        if (countIn != countInRemaining_) {
            countInRemaining_ = countIn;
            emit countInRemainingChanged();
        }
    }

    // DSP load, retried every tick after a failed read.
    dspAge_ += dt;
    if (dspAge_ > dspInterval) {
        if (auto load = sources.dsp ? sources.dsp() : engine->dspLoad()) {
            dspAge_ = 0;
            // Rounded before comparing, so changes too small to show emit no signal.
            load->average = hundredths(float(load->average));
            load->peak = hundredths(float(load->peak));
            if (!(*load == dsp_)) {
                // Compared before dsp_ is overwritten, so the callback runs only when the count of
                // invalid blocks grows.
                const bool moreInvalid = load->invalidBlocks > dsp_.invalidBlocks;
                if (moreInvalid && onInvalidAudio) onInvalidAudio();
                dsp_ = *load;
                emit dspChanged();
            }
        }
    }

    // Held levels fall by 24 dB a second.
    const float fall = std::pow(10.0f, float(-24.0 * dt / 20.0));

    // Track meters.
    cacheCells();
    const bool metered = sources.meters ? sources.meters(trackIDs.size(), meterReading_)
                                        : engine->readMeters(trackIDs.size(), meterReading_);
    for (std::size_t i = 0; i < trackCells_.size(); ++i) {
        MeterLevel& cell = *trackCells_[i];
        const float reading = metered && i < meterReading_.levels.size() ? finite(meterReading_.levels[i]) : 0.0f;
        // A louder reading takes over at once, otherwise the held level decays: over a 0.1 s step
        // fall is about 0.76, so 0.5 drops to 0.38. A failed or missing reading counts as 0 and
        // lets the meter fall.
        cell.held = gate(std::max(reading, cell.held * fall));
        if (publishing && cell.value != cell.held) {
            cell.value = cell.held;
            changed = true;
        }
    }

    // Master meters and the clip light; the first reading only records the clip count.
    MasterLevels master;
    if (!metered) {
        master = {std::max(heldMaster_.left * fall, 0.0f), std::max(heldMaster_.right * fall, 0.0f)};
    } else {
        // Only a growing count lights the clip light; nothing in tick() turns it off.
        if (clippedSamplesSeen_ && meterReading_.clippedSamples > *clippedSamplesSeen_) setMasterClipped(true);
        clippedSamplesSeen_ = meterReading_.clippedSamples;
        master = {std::max(heldMaster_.left * fall, finite(meterReading_.master.first)),
                  std::max(heldMaster_.right * fall, finite(meterReading_.master.second))};
    }
    master = {gate(master.left), gate(master.right)};
    heldMaster_ = master;
    if (publishing && !(masterLevels_ == heldMaster_)) {
        masterLevels_ = heldMaster_;
        emit masterLevelsChanged();
        changed = true;
    }

    // Input meter.
    if (monitorsInput || inputLevel_ != 0) {
        // After monitoring ends the input counts as 0, so the level decays to rest and this block
        // is then skipped.
        const float input = monitorsInput && sources.inputPeak ? finite(sources.inputPeak()) : 0.0f;
        inputLevel_ = gate(std::max(inputLevel_ * fall, input));
    }

    // Master hold: rises at once, steps down to the current peak every 1.5 s.
    const float peak = std::max(heldMaster_.left, heldMaster_.right);
    holdAge_ += dt;
    // A peak at or above the hold restarts its age. After a burst at 0.8 the hold stays there
    // until more than 1.5 s pass, then takes the current peak.
    if (masterHold_ <= peak || holdAge_ > holdTime) {
        if (masterHold_ != peak) {
            masterHold_ = peak;
            emit masterHoldChanged();
        }
        holdAge_ = 0;
    }

    // The meters read the levels just set, once per frame.
    if (const auto& refresh = meterRefresh()) refresh();

    // Sent once, after the refresh, for changes of position, track or master levels; count-in, DSP
    // load and hold have their own signals.
    if (changed) emit published();
}

} // namespace quorl::studio
