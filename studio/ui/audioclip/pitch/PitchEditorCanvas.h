#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "studio/ui/audioclip/CanvasImageCache.h"
#include "studio/ui/audioclip/pitch/PitchEditorGeometry.h"
#include "studio/model/pitch/PitchEditorModel.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/session/Session.h"

class QMenu;
class QPainter;

namespace quorl::studio {

class FrameLink;
class PlayheadView;

// The sung notes of one audio clip as bars over pitch rows, with the detected pitch line and the
// corrected one, a key column, ruler, grid and playhead. The picture is a cached image rendered
// only when marked dirty; the playhead is a child moved by the frame clock. Notes are selected,
// moved (by whole semitones, freely with Alt), split and corrected through the session; the
// selection, key and scale are the shared model's. Main thread only.
class PitchEditorCanvas final : public QWidget {
    Q_OBJECT
public:
    using PitchNote = Notes::PitchNote;
    struct Gestures {
        struct Move { double anchorY = 0; PitchNote grabbed; };
        struct Marquee { QPointF from; };
        struct None {};
        struct Seek {};
    };
    using Gesture = std::variant<Gestures::Move, Gestures::Marquee, Gestures::None, Gestures::Seek>;
    struct CurveCache {
        std::vector<PitchEdit> edits;
        std::string source;
        std::vector<float> shifts;
    };

    PitchEditorCanvas(Session& session, PitchEditorModel& model, QWidget* parent = nullptr);
    ~PitchEditorCanvas() override;

    Session& session;
    PitchEditorModel* model() const { return model_; }
    void setModel(PitchEditorModel& model);
    const std::string& clipID() const { return clipID_; }
    void setClipID(const std::string& id);
    pitchcanvas::View view;
    bool fitted = false;
    Gesture gesture = Gestures::None{};
    double dragShift = 0;
    std::optional<QRectF> marquee;
    PlayheadView* playheadView = nullptr;
    FrameLink* displayLink = nullptr;
    std::optional<CurveCache> curveCache;

    const AudioClip* clip() const;
    // The timeline position of a source frame of the clip, and back.
    double timeline(const AudioClip& clip, double sourceFrame) const;
    std::int64_t sourceFrame(const AudioClip& clip, double timelineSample) const;
    static double shownPitch(const PitchNote& note);
    pitchcanvas::Bar blob(const PitchNote& note, const AudioClip& clip, double shifted) const;
    std::vector<PitchEdit> editsShown(const AudioClip& clip) const;
    std::optional<PitchNote> note(QPointF at, const AudioClip& clip) const;
    // The fit for the clip and its notes; false when the view is too small.
    bool fit(const AudioClip& clip, const std::vector<PitchNote>& notes);
    // The context menu at a point; none without a clip or for a reversed one.
    std::unique_ptr<QMenu> menu(QPointF at);

    void frameTick();
    void markDirty();
    bool dirty() const { return cache_.dirty(); }
    int contentRenders() const { return cache_.renders(); }
    int curveComputations() const { return curveComputations_; }
    // How many times the rows and grid, or the key column and ruler, were drawn afresh.
    int layerRenders() const { return layerRenders_; }
    const QImage& cache() const { return cache_.image(); }
    void renderCache(double scale = 0.0);
    void draw(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    void mouseDown(QPointF p, int clicks, Qt::KeyboardModifiers mods);
    void drawRows(QPainter& painter, const QRectF& area, const std::array<bool, 12>& mask);
    struct GridLine {
        double x = 0;
        bool bar = false;
    };
    struct RulerTick {
        double x = 0;
        std::int64_t bar = 0;
    };
    struct StaticLayer {
        QByteArray key;
        QImage image;
    };
    std::vector<GridLine> gridLines() const;
    std::vector<RulerTick> rulerTicks() const;
    void drawGrid(QPainter& painter, const QRectF& area, const std::vector<GridLine>& lines);
    void drawCurves(QPainter& painter, const AudioClip& clip, const PitchAnalysis& analysis);
    void drawNotes(QPainter& painter, const AudioClip& clip, const std::vector<PitchNote>& notes);
    void drawNoteShape(QPainter& painter, const QRectF& r, const QColor& color, bool outline);
    void drawKeys(QPainter& painter, const QRectF& area, const std::array<bool, 12>& mask);
    void drawRuler(QPainter& painter, const std::vector<RulerTick>& ticks, double x0, double w, const QColor& track);
    void drawMessage(QPainter& painter, const QRectF& area, const QString& text);
    void seekTo(double x);

    QPointer<PitchEditorModel> model_;
    std::string clipID_;
    CanvasImageCache cache_;
    QImage curveLayer_;
    StaticLayer background_, overlay_;
    int layerRenders_ = 0;
    struct NoteSpriteKey {
        std::int64_t x, y, width, height, scale;
        QRgb color;
        bool outline;
        auto operator<=>(const NoteSpriteKey&) const = default;
    };
    std::map<NoteSpriteKey, QImage> noteSprites_;
    int curveComputations_ = 0;
};

} // namespace quorl::studio
