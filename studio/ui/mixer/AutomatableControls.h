#pragma once

#include "studio/model/project/ProjectState.h"
#include "studio/model/project/TrackSlice.h"
#include "studio/model/document/SessionTypes.h"
#include "studio/ui/mixer/StripValuesModel.h"

#include <QColor>
#include <QMetaObject>
#include <QWidget>

class QLabel;

namespace quorl::studio {

class Explained;
class Fader;
class PanKnob;
class Session;
class TrackMeter;

// The small "A" disc over an automated pan knob: 12 × 12 points.
class AutomationBadge final : public QWidget {
    Q_OBJECT
public:
    explicit AutomationBadge(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The pan and volume section of a channel strip: the pan knob with its text, the fader beside
// the track's meter, and the volume text. A dragged control previews in the engine and feeds
// automation recording at every step and makes one "Pan" or "Volume" step when let go, unless a
// recording pass took the gesture or the value is the stored one. An automated parameter shows
// its lane at the playhead in the accent colour and cannot be grabbed in read mode; otherwise a
// remote client's gesture is followed live. The view follows the session's state for its track
// by itself; only an automated view listens to the playhead. Main thread only.
class AutomatableControls final : public QWidget {
    Q_OBJECT
public:
    AutomatableControls(Session& session, Track track, TrackSlice slice, QColor color, bool showsPan,
                        bool showsLevel, QWidget* parent = nullptr);
    ~AutomatableControls() override;

    // A host with fresher data pushes it; the view redraws only what changed.
    void setInputs(Track track, TrackSlice slice, QColor color);

    const Track& track() const { return track_; }
    StripValues shown() const { return shown_; }

    Fader* fader() const { return fader_; }
    PanKnob* knob() const { return knob_; }
    AutomationBadge* badge() const { return badge_; }
    QLabel* panText() const { return panText_; }
    QLabel* volumeText() const { return volumeText_; }
    TrackMeter* meter() const { return meter_; }
    // Whether the view is listening to the playhead now.
    bool followsPlayhead() const { return static_cast<bool>(playhead_); }

    // The fader's explanation for the automation state and mode.
    static QString faderExplanation(bool gainAutomated, AutomationMode mode);

private:
    void follow();
    void refresh();
    void previewPan(double pan);
    void previewGain(double gainDB);
    void commit(const AutomationParameter& parameter, double value);

    Session& session_;
    Track track_;
    TrackSlice slice_;
    QColor color_;
    StripValues shown_;
    PanKnob* knob_ = nullptr;
    AutomationBadge* badge_ = nullptr;
    QLabel* panText_ = nullptr;
    Fader* fader_ = nullptr;
    TrackMeter* meter_ = nullptr;
    QLabel* volumeText_ = nullptr;
    Explained* faderExplained_ = nullptr;
    QMetaObject::Connection playhead_, remoteGain_, remotePan_;
};

} // namespace quorl::studio
