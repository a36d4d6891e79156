#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

class Engine;

// The display-rate transport and meter state the views draw: the playhead shown, whether
// playback runs, and which tracks' meters are read. The session owns one for its lifetime.
// Main thread only.
class TransportClock final : public QObject {
    Q_OBJECT
public:
    // Maps a real transport frame to the frame shown while a tempo preview runs.
    using DisplayMap = std::function<std::int64_t(std::int64_t)>;

    std::int64_t position() const { return position_; }
    std::int64_t livePosition = 0;
    bool isPlaying() const { return isPlaying_; }
    void setPlaying(bool playing);
    bool monitorsInput = false;
    // Ids of the tracks whose meters the clock reads; kept in step by the state refresh.
    std::vector<std::string> trackIDs;
    std::optional<DisplayMap> displayMap;
    // The engine the clock polls; the session sets it and clears it before the engine goes.
    Engine* engine = nullptr;
    // Called on the main thread when the engine reports more invalid audio blocks than before.
    std::function<void()> onInvalidAudio;

    // Shows the new position at once and keeps it until the engine reports it.
    void seek(std::int64_t frame);
    // Moves the shown position to a new frame without a seek.
    void retime(std::int64_t frame);
    // Begins the per-frame tick.
    void start();
    bool started() const { return started_; }
    // Reads how many invalid audio blocks the engine has reported so far and calls
    // `onInvalidAudio` when the count grew; the frame tick calls it, tests call it directly.
    void noteInvalidBlocks(std::uint64_t count);

signals:
    void positionChanged();
    void isPlayingChanged();

private:
    std::int64_t position_ = 0;
    bool isPlaying_ = false;
    bool started_ = false;
    std::uint64_t invalidBlocks_ = 0;
};

} // namespace quorl::studio
