#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "studio/model/values/AutomationParameter.h"
#include "studio/model/project/ProjectState.h"
#include "studio/ui/controls/drag/DragSurface.h"
#include "studio/ui/inspector/InspectorValues.h"

class QLabel;

namespace quorl::studio {

class Session;

// A labelled horizontal slider for one value: the title and the value's text on one line, a
// thin track with its fill and a round thumb below. Dragging previews every step and commits
// once on release (a fifth of the speed with Shift); a double-click previews and commits the
// default. It knows nothing of tracks: its creator gives the value, range, text, mappings and
// the two actions, and hands it the committed value again after each commit. Pointer only.
class ParameterSlider final : public QWidget {
    Q_OBJECT
public:
    using Format = std::function<QString(double)>;
    using Action = std::function<void(double)>;
    struct Settings {
        QString title;
        double value = 0;
        SliderRange range;
        Format format;
        double defaultValue = 0;
        PositionMapping toPosition;   // none: linear over the range
        PositionMapping fromPosition; // none: linear over the range, rounded to hundredths
        bool bipolar = false;
        Action preview;
        Action commit;
    };

    explicit ParameterSlider(Settings settings, QWidget* parent = nullptr);
    ~ParameterSlider() override;

    const Settings& settings() const { return settings_; }
    // The committed value, as the creator hands it over.
    void setValue(double value);
    double value() const { return settings_.value; }
    std::optional<double> draft() const { return draft_; }
    double shownValue() const { return draft_.value_or(settings_.value); }
    // Positions of the shown value and of the fill's origin, 0…1.
    double position() const;
    double fillOrigin() const;
    QString valueText() const;
    QString helpText() const;
    // The track area, which takes the drag.
    QWidget* trackArea() const;
    DragSurface::SurfaceView* surface() const { return surface_; }
    QSize sizeHint() const override;

    // How many sliders are being dragged now; views that rebuild wait while any is.
    static int dragsUnderWay();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Images;
    QRect trackRect() const;
    void dragged(DragSurface::Phase phase, QSizeF travel, Modifiers modifiers);
    void reset();
    void shownChanged();

    Settings settings_;
    std::optional<double> draft_;
    double startPosition_ = 0;
    std::unique_ptr<Images> images_;
    QFont titleFont_, valueFont_;
    int lineHeight_ = 0;
    QString shownText_;
    double titleWidth_ = 0, valueWidth_ = 0;
    QFontMetricsF valueMetrics_{QFont()};
    DragSurface::SurfaceView* surface_ = nullptr;
};

// Tells views that wait for drags to end when the last slider drag under way has ended.
class ParameterSliderDrags final : public QObject {
    Q_OBJECT
public:
    static ParameterSliderDrags& shared();
signals:
    void settled();
};

// What takes the slider's place for a track parameter whose lane has points: the title, the
// "Automated" badge, the lane's value at the playhead (following playback) and "Show", which
// shows that lane under the track in the arrangement and commits nothing.
class AutomatedParameterRow final : public QWidget {
    Q_OBJECT
public:
    AutomatedParameterRow(Session& session, Track track, AutomationParameter parameter, QWidget* parent = nullptr);
    QString valueText() const;
    QLabel* badge() const { return badge_; }
    QWidget* showButton() const { return show_; }

private:
    void refresh();
    Session& session_;
    Track track_;
    AutomationParameter parameter_;
    QLabel* badge_ = nullptr;
    QLabel* value_ = nullptr;
    QWidget* show_ = nullptr;
};

} // namespace quorl::studio
