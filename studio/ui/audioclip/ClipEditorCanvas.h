#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "studio/ui/audioclip/CanvasImageCache.h"
#include "studio/ui/audioclip/ClipEditorGeometry.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Waveform.h"
#include "studio/ui/controls/support/Modifiers.h"

class QMenu;
class QPainter;

namespace quorl::studio {

class EdgeScroller;
class FrameLink;
class PlayheadView;
class Session;

// One placed audio clip of the open project drawn on the project's timeline: a bar ruler, the
// waveform or spectrum, the grid, onsets, the selection, fades and warp markers with their
// rates, and the playhead. The picture is a cached image rendered only when marked dirty; the
// playhead is a child moved by the frame clock without touching it. Drags are previewed in the
// canvas's own fields and committed once, on release. Main thread only.
class ClipEditorCanvas final : public QWidget {
    Q_OBJECT
public:
    struct Gestures {
        struct Marker { std::size_t index = 0; };
        struct Select { std::int64_t anchor = 0; bool moved = false; };
        struct Fade { bool isIn = true; };
        struct None {};
        struct Seek {};
    };
    using Gesture = std::variant<Gestures::Marker, Gestures::Select, Gestures::Fade, Gestures::None, Gestures::Seek>;

    // The engine's slow reads, run on the background executor. Empty functions read the open
    // document's engine; tests put their own in. [any-thread]
    struct Analyses {
        std::function<std::vector<WavePeak>(const std::string& sourceID)> overview;
        std::function<std::vector<std::int64_t>(const std::string& sourceID, FrameRange range)> onsets;
        std::function<std::optional<std::vector<float>>(const std::string& sourceID, FrameRange range,
                                                        std::int64_t columns, std::int64_t rows)>
            spectrogram;
    };

    struct SpectrumImage {
        std::string key;
        QImage image; // Format_RGBX8888, row 0 the highest band
        std::int64_t from = 0;
        std::int64_t to = 0;
    };

    explicit ClipEditorCanvas(Session& session, QWidget* parent = nullptr);
    ~ClipEditorCanvas() override;

    // ---------------------------------------------------------------- fields, in order
    Session& session;
    const std::string& clipID() const { return clipID_; }
    // A different id refits on the next draw.
    void setClipID(const std::string& id);
    bool showsSpectrum() const { return showsSpectrum_; }
    void setShowsSpectrum(bool spectrum);
    std::optional<SpectrumImage> spectrumCache;
    double pixelsPerSample = 0.01;
    double originSample = 0.0;
    bool fitted = false;
    std::optional<clipcanvas::Fades> fadePreview;
    Gesture gesture = Gestures::None{};
    std::optional<std::vector<WarpMarker>> preview;
    std::optional<std::size_t> hoverMarker;
    PlayheadView* playheadView = nullptr;
    FrameLink* displayLink = nullptr; // runs while shown
    std::unique_ptr<EdgeScroller> edgeScroller; // made on first use
    Analyses analyses;
    // The modifier keys held right now; empty asks the platform. Tests put their own in.
    std::function<Qt::KeyboardModifiers()> currentModifiers;

    clipcanvas::Zoom zoom() const { return {pixelsPerSample, originSample}; }
    QRectF lane() const;
    // The placed clip shown, or none.
    const AudioClip* clip() const;
    // The mapping of the clip through `preview` while a marker is dragged, else its own markers.
    clipcanvas::ClipMapping map(const AudioClip& clip) const;
    // The onsets known for the clip's source: on a miss the engine is asked off the main
    // thread and an empty list is answered until it has replied.
    std::vector<std::int64_t> onsets(const AudioClip& clip);
    // The spectrum image for these rows and colour: the cached one, or none while a new one is
    // made off the main thread (the previous image stays in the cache meanwhile).
    const SpectrumImage* spectrum(const AudioClip& clip, std::int64_t rows, const QColor& color);
    // The source's peaks from the document's shared waveform cache, finer peaks included.
    std::shared_ptr<WaveformPyramid> waveform(const std::string& sourceID);
    std::string spectrumKey(const AudioClip& clip, std::int64_t rows, const QColor& color) const;

    // ---------------------------------------------------------------- playhead and picture
    void frameTick();
    void markDirty();
    bool dirty() const { return cache_.dirty(); }
    int contentRenders() const { return cache_.renders(); }
    const QImage& cache() const { return cache_.image(); }
    void renderCache(double scale = 0.0);
    void draw(QPainter& painter);

    // ---------------------------------------------------------------- interaction
    std::optional<std::size_t> marker(QPointF near, const AudioClip& clip) const;
    std::optional<std::int64_t> snapStep() const;
    std::int64_t snapped(QPointF point, bool bypass) const;
    void seek(QPointF point);
    void drag(QPointF to, Modifiers flags);
    void addMarker(QPointF at, const AudioClip& clip);
    void removeMarker(std::size_t index, const AudioClip& clip);
    void insertMarkers(const std::vector<std::int64_t>& frames, const AudioClip& clip,
                       const clipcanvas::ClipMapping& mapping, const std::string& label);
    void quantizeMarkers(const AudioClip& clip);
    // The context menu at a point; none without a clip.
    std::unique_ptr<QMenu> menu(QPointF at);
    EdgeScroller& scroller();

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
    void mouseDown(QPointF point, int clicks, Modifiers flags);
    void mouseUp();
    void commitMarkers(const AudioClip& clip, const std::vector<WarpMarker>& markers, const std::string& label);
    void drawGrid(QPainter& painter, const QRectF& lane);
    void drawWaveform(QPainter& painter, const AudioClip& clip, const clipcanvas::ClipMapping& mapping,
                      const QRectF& lane, const QColor& color);
    void drawSpectrum(QPainter& painter, const AudioClip& clip, const clipcanvas::ClipMapping& mapping,
                      const QRectF& lane, const QRectF& clipRect, const QColor& color);
    void drawFades(QPainter& painter, const AudioClip& clip, const QRectF& lane, const QColor& color);
    void drawRuler(QPainter& painter, const AudioClip& clip, const QColor& color);
    void drawMarkers(QPainter& painter, const AudioClip& clip, const clipcanvas::ClipMapping& mapping,
                     const QRectF& lane);
    void drawHint(QPainter& painter, const QRectF& lane);
    clipcanvas::Fades fades(const AudioClip& clip) const;

    struct KnownOnsets {
        std::int64_t document = -1;
        std::string sourceID;
        std::vector<std::int64_t> frames;
    };

    std::string clipID_;
    bool showsSpectrum_ = false;
    CanvasImageCache cache_;
    std::optional<KnownOnsets> onsets_;
    std::optional<std::pair<std::int64_t, std::string>> onsetsAsked_;
    std::optional<std::string> spectrumAsked_;
    std::weak_ptr<WaveformPyramid> detailed_;
};

} // namespace quorl::studio
