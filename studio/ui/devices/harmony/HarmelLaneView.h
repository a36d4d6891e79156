#pragma once

#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "studio/model/api/HarmelReading.h"
#include "studio/ui/devices/kit/StockLiveView.h"

namespace quorl::studio {

class Session;

// The harmony device's chord lane: over an eight-bar window that follows the song it draws the
// chords the device has read as named blocks, with bar lines, numbers and the playhead, and
// above them the key and the last note in and out. At each display tick it copies the device's
// five display values and asks for the chords ("chords") only when the device's generation
// moved; while the device publishes nothing, or its last reply could not be read, it asks at
// most every 30th frame. Main thread only.
class HarmelLaneView final : public QWidget, public DisplayTicker::Subscriber {
    Q_OBJECT
public:
    // How the view reaches the device; the session's engine (read anew each time) by default.
    struct Channel {
        std::function<std::size_t(const std::string& processorID, std::vector<float>& into)> visualize;
        std::function<std::string(const std::string& processorID, const std::string& message)> message;
    };
    static constexpr std::size_t valueCount = 5;
    static constexpr int rereadFrames = 30;

    // The eight bars shown: the bar length in quarter notes, the first bar (from 0) and the
    // window's start and end in quarter notes.
    struct Window {
        double barLength = 4;
        std::int64_t firstBar = 0;
        double start = 0, end = 32;
        friend bool operator==(const Window&, const Window&) = default;
    };
    // Pure. A meter that gives no positive bar counts as 4/4; a position that is not a finite
    // number counts as 0. The playhead's bar is the second shown once the song passed bar 1.
    static Window window(double position, int numerator, int denominator);
    // "KEY  " and the tonic's name with " MAJOR" or " MINOR": only the mode is upper-cased, so
    // a flat keeps its small b ("KEY  Bb MAJOR").
    static QString keyLine(const HarmelReading& reading);
    // "C# → D": the names of the two pitches in the reading's spelling; empty unless both are
    // known (0 or more).
    static QString noteLine(const HarmelReading& reading, int in, int out);

    HarmelLaneView(Session& session, std::string processorID, QWidget* parent = nullptr);
    ~HarmelLaneView() override;

    void setChannel(Channel channel) { channel_ = std::move(channel); }
    void tick();
    void displayTick(std::int64_t nowNanoseconds) override;

    const HarmelReading& reading() const { return reading_; }
    double position() const { return position_; }
    int lastIn() const { return lastIn_; }
    int lastOut() const { return lastOut_; }
    // How many "chords" messages the view sent.
    std::uint64_t messages() const { return messages_; }
    bool listening() const { return listening_; }
    int paints() const { return paints_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void listen(bool on);
    void readChords();

    Session& session_;
    std::string processorID_;
    Channel channel_;
    std::vector<float> values_;
    HarmelReading reading_;
    double position_ = 0;
    int lastIn_ = -1, lastOut_ = -1;
    int sinceRead_ = 0;
    bool asked_ = false;
    std::uint64_t messages_ = 0;
    bool listening_ = false;
    int paints_ = 0;
};

} // namespace quorl::studio
