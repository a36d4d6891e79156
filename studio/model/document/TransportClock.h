#pragma once

#include <QObject>

#include "studio/model/engine/Engine.h"
#include "studio/model/seams/TimerService.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorl::studio {

class Clocks;

// One track's meter. Views keep the address (it lives as long as the clock) and read `value`
// after the clock's `published()` signal; `held` moves on every tick.
struct MeterLevel {
    float value = 0;
    float held = 0;
};

// The master meter pair, linear.
struct MasterLevels {
    float left = 0;
    float right = 0;
    friend bool operator==(const MasterLevels&, const MasterLevels&) = default;
};

// Meter texts, the same in every locale.
namespace MeterScale {
// "−∞" at or below −59.95 dB, else one decimal with "+" or "−" (U+2212), "0.0" near zero.
std::string dbLabel(double decibels);
} // namespace MeterScale

// The display-rate transport and meter state the views draw: the playhead shown, count-in,
// the loop the engine plays, track and master meters with fall-back, peak hold and clip light,
// the input level and the DSP load. It polls the engine once per frame on the main thread;
// position and meter values change at most 30 times a second while playing (every tick while
// stopped), and every observed value notifies only when it changed. The session owns one for
// its lifetime. Main thread only.
class TransportClock final : public QObject {
    Q_OBJECT
public:
    // Maps a real transport frame to the frame shown while a tempo preview runs.
    using DisplayMap = std::function<std::int64_t(std::int64_t)>;
    using Loop = FrameRange;

    // Where the clock's readings come from; an empty member reads the engine. Tests script them.
    struct Sources {
        std::function<std::optional<TransportReading>()> transport;
        // Fills the reading for the given number of tracks; false when nothing new was queued.
        std::function<bool(std::size_t, MeterReading&)> meters;
        std::function<std::optional<Engine::DSPLoad>()> dsp;
        // The input peak since the previous call; none reads 0 (the engine offers no input meter).
        std::function<float()> inputPeak;
    };

    TransportClock(TimerService& timers, Clocks& clocks, QObject* parent = nullptr);
    ~TransportClock() override;

    // ---------------------------------------------------------------- observed
    std::int64_t position() const { return position_; }
    bool isPlaying() const { return isPlaying_; }
    void setPlaying(bool playing);
    double countInRemaining() const { return countInRemaining_; }
    MasterLevels masterLevels() const { return masterLevels_; }
    float masterHold() const { return masterHold_; }
    bool masterClipped() const { return masterClipped_; }
    // Views write false to clear the clip light; only the clock lights it.
    void setMasterClipped(bool clipped);
    const Engine::DSPLoad& dsp() const { return dsp_; }

    // ---------------------------------------------------------------- plain
    // The playhead of the newest engine reading, for views that draw every frame.
    std::int64_t livePosition = 0;
    bool monitorsInput = false;
    // Ids of the tracks whose meters the clock reads; the i-th level of a reading belongs to
    // the i-th id. Kept in step by the state refresh.
    std::vector<std::string> trackIDs;
    std::optional<DisplayMap> displayMap;
    // The engine the clock polls; the session sets it and clears it before the engine goes.
    Engine* engine = nullptr;
    // Called when the engine reports more invalid audio blocks than before.
    std::function<void()> onInvalidAudio;
    Sources sources;

    MasterLevels heldMaster() const { return heldMaster_; }
    float inputLevel() const { return inputLevel_; }
    const std::optional<Loop>& engineLoop() const { return engineLoop_; }
    const std::optional<std::int64_t>& pendingSeek() const { return pendingSeek_; }

    // The track's cell, made zeroed on first use; its address stays valid for the clock's life.
    MeterLevel& level(const std::string& trackID);
    // Every cell's current value by track id.
    std::map<std::string, float> trackLevels() const;

    // ---------------------------------------------------------------- control
    // Shows the new position at once (negative frames show 0) and holds it until the engine
    // reports it, or for at most 31 readings.
    void seek(std::int64_t frame);
    // Moves the shown position without a seek and holds it while the engine's epoch stays,
    // for at most 31 readings.
    void retime(std::int64_t frame);
    // Begins the frame tick and its fallback timer; nothing when already ticking.
    void start();
    // Drops both tick sources; a later `start` makes new ones.
    void stop();
    bool started() const { return frameTimer_.active(); }
    // The frame rate of the screen the studio window is on; anything not a positive finite
    // rate means 60 Hz. Takes effect on the next `start`, or at once while ticking.
    void setRefreshRate(double hertz);
    double refreshRate() const { return refreshRate_; }
    // One frame: reads the engine and publishes what changed. The timers call it.
    void tick();

    // The one hook of the display-rate meters: called once at the end of every tick that read
    // the engine, after the track and input levels moved. The interface installs its meter
    // refresh here (the model knows no widget); one for the process, empty calls nothing.
    static void setMeterRefresh(std::function<void()> refresh);

signals:
    void positionChanged();
    // Once for every seek, to a new position or to the one shown: the playhead was sent there
    // rather than played there.
    void jumped();
    void isPlayingChanged();
    void countInRemainingChanged();
    void masterLevelsChanged();
    void masterHoldChanged();
    void masterClippedChanged();
    void dspChanged();
    // Once per publishing tick in which the position, a track cell or the master levels changed.
    void published();

private:
    std::chrono::steady_clock::time_point now() const;
    void setPosition(std::int64_t frame);
    void cacheCells();

    TimerService& timers_;
    Clocks& clocks_;
    Timer frameTimer_;
    Timer fallbackTimer_;
    double refreshRate_ = 60.0;

    std::int64_t position_ = 0;
    bool isPlaying_ = false;
    double countInRemaining_ = 0;
    std::map<std::string, MeterLevel> cells_;
    std::vector<std::string> cachedIDs_;
    std::vector<MeterLevel*> trackCells_;
    MeterReading meterReading_;
    double publishAge_ = 0;
    MasterLevels masterLevels_;
    MasterLevels heldMaster_;
    float masterHold_ = 0;
    bool masterClipped_ = false;
    std::optional<std::uint64_t> clippedSamplesSeen_;
    Engine::DSPLoad dsp_;
    double dspAge_ = 0;
    float inputLevel_ = 0;
    std::optional<Loop> engineLoop_;
    std::optional<std::int64_t> pendingSeek_;
    int pendingSeekFrames_ = 0;
    std::chrono::steady_clock::time_point lastTick_;
    double holdAge_ = 0;
    std::uint64_t lastEpoch_ = 0;
    std::optional<std::uint64_t> retimeEpoch_;
    int retimeFrames_ = 0;
};

} // namespace quorl::studio
