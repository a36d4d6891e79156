#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace quorl::studio {

class DeviceSlots;
class Fader;
class Session;
class StateToggle;
class TransportClock;

// The lit "CLIP" light: a click clears the master's clip flag until it clips again.
class ClipIndicator final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ClipIndicator(std::function<void()> reset, QWidget* parent = nullptr);
    void setClipped(bool clipped);
    bool clipped() const { return clipped_; }
    QSize sizeHint() const override { return {44, 15}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool clipped_ = false;
};

// The held master peak as text, in the clip colour from just under 0 dB.
class MasterPeak final : public QWidget {
    Q_OBJECT
public:
    explicit MasterPeak(TransportClock& transport, QWidget* parent = nullptr);
    QString text() const;
    bool inClipColour() const;
    QSize sizeHint() const override { return {60, 13}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TransportClock& transport_;
};

// The master's strip: its title and automation-lane switch, the inserts (from 200 points of
// height), the clip light, the fader with the two master meters, the volume text and the held
// peak (from 170 points). The fader previews straight into the engine and commits one "Master
// Volume" step on release unless automation took it or the value is unchanged. Main thread only.
class MasterStrip final : public QWidget {
    Q_OBJECT
public:
    explicit MasterStrip(Session& session, QWidget* parent = nullptr);
    static constexpr int width = 84;

    // The fader's two actions, as a drag calls them.
    void preview(double db);
    void commit(double db);
    // The volume shown: a remote client's gesture while one is under way, else the stored one.
    double shownVolume() const;

    DeviceSlots* inserts() const { return inserts_; }
    QScrollArea* insertsBox() const { return box_; }
    MasterPeak* peak() const { return peak_; }
    ClipIndicator* clip() const { return clip_; }
    Fader* fader() const { return fader_; }
    StateToggle* automationToggle() const { return lane_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void fitInserts();
    Session& session_;
    StateToggle* lane_ = nullptr;
    QScrollArea* box_ = nullptr;
    DeviceSlots* inserts_ = nullptr;
    ClipIndicator* clip_ = nullptr;
    Fader* fader_ = nullptr;
    QLabel* volume_ = nullptr;
    MasterPeak* peak_ = nullptr;
};

} // namespace quorl::studio
