#pragma once

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;

namespace quorl::studio {

class AutomationModeMenu;
class Explained;
class MeterMenu;
class PositionReadout;
class Session;
class TempoAtPlayhead;
class ToolButton;

// Play and stop. It waits (dimmed, ignoring clicks) while an export runs and the transport is
// stopped; while playing it stays clickable so playback can stop.
class PlayButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlayButton(Session& session, QWidget* parent = nullptr);
    bool playing() const;
    bool waiting() const; // an export runs and the transport is stopped
    QString explanation() const;
    QSize sizeHint() const override { return {40, 28}; }
    // Re-reads the session (the export state has no signal of its own).
    void follow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Session& session_;
    Explained* explained_;
};

// Record, with the standby ring that "pref.recordButton" set to standby makes possible.
class RecordButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { idle, standby, recording };
    explicit RecordButton(Session& session, QWidget* parent = nullptr);
    Look look() const;
    QString explanation() const;
    QSize sizeHint() const override { return {30, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    Session& session_;
    Explained* explained_;
};

// The transport bar's centre group: go to start, play, record, loop, metronome, follow, the
// automation mode, the position, the tempo and the time signature.
class TransportControls final : public QWidget {
    Q_OBJECT
public:
    explicit TransportControls(Session& session, QWidget* parent = nullptr);

    ToolButton* goToStart() const { return start_; }
    PlayButton* play() const { return play_; }
    RecordButton* record() const { return record_; }
    ToolButton* loop() const { return loop_; }
    ToolButton* metronome() const { return metronome_; }
    ToolButton* follow() const { return follow_; }
    AutomationModeMenu* automationMode() const { return mode_; }
    PositionReadout* position() const { return position_; }
    TempoAtPlayhead* tempo() const { return tempo_; }
    MeterMenu* meter() const { return meter_; }

    // The meters the bar passes, in order.
    static const std::vector<std::pair<int, int>>& meterOptions();

private:
    void makeFollowButton();
    Session& session_;
    QHBoxLayout* row_;
    ToolButton* start_;
    PlayButton* play_;
    RecordButton* record_;
    ToolButton* loop_;
    ToolButton* metronome_;
    ToolButton* follow_ = nullptr;
    AutomationModeMenu* mode_;
    PositionReadout* position_;
    TempoAtPlayhead* tempo_;
    MeterMenu* meter_;
};

// Flips following the playhead and says so in a notice.
void toggleFollowPlayhead(Session& session);

} // namespace quorl::studio
