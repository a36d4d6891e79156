#pragma once

#include "studio/model/session/Session.h"
#include "studio/model/project/Waveform.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/arrangement/SourceDrag.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QDropEvent;
class QMimeData;
class QPainter;
class QTimer;

namespace quorl::studio {

// What the embedding view hands the zone waveform on every update: the zone, its source's
// length and overview, the header title, the zone colour, the sounding voices of the whole
// instrument, and the callbacks through which every edit and drop leaves the view.
struct ZoneWaveform {
    using Zone = SamplerPatch::Zone;
    using Playhead = Devices::SamplerPlayhead;

    Zone zone;
    std::int64_t frames = 0;
    std::shared_ptr<WaveformPyramid> pyramid;
    QString title;
    QColor color;
    std::function<std::vector<Playhead>()> playheads;
    int zoneIndex = 0;
    std::function<void(const Zone&)> change;
    std::function<void(const QString& label)> commit;
    // The Bool is true when the drop adds a zone, false when it replaces this zone's sample.
    std::function<void(const QString& path, bool addsZone)> dropFile;
    std::function<void(const SourceDrag&, bool addsZone)> dropSource;
    // The length of a source a drop may name: pool sources and "@keys"; none for any other id.
    // Without it no dropped source is taken.
    std::function<std::optional<std::int64_t>(const std::string& sourceID)> sourceFrames;
};

// One draggable position of the zone: a slice point (by index), the start, the end, or a loop
// bound.
struct ZoneHandle {
    enum class Kind { slice, start, end, loopStart, loopEnd };
    Kind kind = Kind::start;
    int index = 0; // slices only

    static ZoneHandle slice(int i) { return {Kind::slice, i}; }
    static ZoneHandle start() { return {Kind::start, 0}; }
    static ZoneHandle end() { return {Kind::end, 0}; }
    static ZoneHandle loopStart() { return {Kind::loopStart, 0}; }
    static ZoneHandle loopEnd() { return {Kind::loopEnd, 0}; }
    friend bool operator==(const ZoneHandle&, const ZoneHandle&) = default;
};

// The geometry and edit arithmetic of the zone waveform, free of widgets. `frames` is the
// source length as given; every mapping uses it raised to at least 1.
namespace zonewave {

using Zone = SamplerPatch::Zone;

constexpr int maxSlices = 64;
constexpr int maxDroppedFiles = 16;
constexpr std::int64_t keysFrames = 172800;

std::int64_t span(std::int64_t frames);
std::int64_t zoneEnd(const Zone& zone, std::int64_t frames);
std::int64_t loopStartOf(const Zone& zone);
std::int64_t loopEndOf(const Zone& zone, std::int64_t frames);
// The loop region, its handles and flags appear only for a looping zone without slices.
bool showsLoop(const Zone& zone);

// The bounds inset 10 left and right; below an 18-point header and 4 points of air, with 4
// points at the bottom.
QRectF waveArea(QSizeF size);
double x(std::int64_t frame, QSizeF size, std::int64_t frames);
std::int64_t frame(double x, QSizeF size, std::int64_t frames);
// The right part of the bounds where a hovering drop adds a zone instead.
QRectF newZoneStrip(QSizeF size);

std::vector<std::pair<ZoneHandle, QRectF>> handleRects(const Zone& zone, QSizeF size, std::int64_t frames);
// Slice handles first, then the loop bounds, then start and end.
std::optional<ZoneHandle> handle(const Zone& zone, QPointF at, QSizeF size, std::int64_t frames);

// `origin` (the zone at the press) with the handle moved to frame `f`, clamped as each handle
// allows: start and end 64 frames apart, loop bounds 16, slices 32 from their neighbours.
Zone dragged(const Zone& origin, ZoneHandle handle, std::int64_t f, std::int64_t frames);
// The zone with a slice point at `f`; none when there are 64 already or f is not strictly
// inside the zone. The first point added brings the zone start with it.
std::optional<Zone> addedSlice(const Zone& zone, std::int64_t f, std::int64_t frames);
// Point `i` removed; a lone point left over goes too (one piece is the whole zone).
Zone removedSlice(const Zone& zone, int i);
// The slice piece that holds `f`: from the last inner point at or before it (else the zone
// start) to the next one after it (else the zone end), never empty.
SourceDrag::Range pieceRange(const Zone& zone, std::int64_t f, std::int64_t frames);
// What dragging the piece at `f` out carries: the source with the piece's range under the
// studio's own source type and no other; none for a zone without a sample or a built-in one.
std::unique_ptr<QMimeData> pieceDrag(const Zone& zone, std::int64_t f, std::int64_t frames);
// Whether a drop adds a zone: always for a zone without a sample, with Alt held, or over the
// new-zone strip.
bool addsZone(const Zone& zone, bool alt, QPointF at, QSizeF size);

// The undo label of a finished handle drag.
QString label(ZoneHandle handle);

// A source drag from a drop, checked against the project: only when the drag came from this
// application (`fromApplication`), only pool sources or "@keys" (`sourceFrames` answers), the
// range clamped to the source's length; none when nothing of the range is left.
std::optional<SourceDrag> checkedSourceDrop(const QMimeData& data, bool fromApplication,
                                            const std::function<std::optional<std::int64_t>(const std::string&)>& sourceFrames);
std::optional<SourceDrag> checkedSource(const SourceDrag& drag,
                                        const std::function<std::optional<std::int64_t>(const std::string&)>& sourceFrames);

// The header line: title, "  ·  ", the length in seconds, and "  ·  reversed".
QString headerText(const QString& title, std::int64_t frames, bool reversed);

} // namespace zonewave

// One zone's sample with its handles, loop, slices and sounding voices; the view the sampler's
// sample column and the drum kit's pad editor embed. It owns no project data: every edit goes
// out through the model's callbacks, and between gestures it keeps none of its own.
class ZoneWaveformView final : public QWidget {
public:
    using Zone = SamplerPatch::Zone;
    using Handle = ZoneHandle;
    using Playhead = Devices::SamplerPlayhead;

    explicit ZoneWaveformView(QWidget* parent = nullptr);
    ~ZoneWaveformView() override;

    void configure(ZoneWaveform model);
    const std::optional<ZoneWaveform>& model() const { return model_; }
    const Zone& zone() const { return zone_; }
    const std::optional<Handle>& dragging() const { return dragging_; }
    const std::vector<Playhead>& heads() const { return heads_; }
    bool dropHighlight() const { return dropHighlight_; }
    bool dropAddsZone() const { return dropAddsZone_; }

    std::int64_t frames() const { return model_ ? model_->frames : 0; }
    double x(std::int64_t frame) const { return zonewave::x(frame, QSizeF(size()), frames()); }
    std::int64_t frame(double x) const { return zonewave::frame(x, QSizeF(size()), frames()); }
    std::optional<Handle> handle(QPointF at) const { return zonewave::handle(zone_, at, QSizeF(size()), frames()); }

    void addSlice(std::int64_t frame);
    void removeSlice(int index);
    // The context menu of a click at `point`, made but not shown; none without a sample.
    std::unique_ptr<QMenu> buildMenu(QPointF point);
    // Reads the sounding voices and repaints only when this zone's changed.
    void refreshPlayheads();

    // How many repaints the view asked for, and how many times the cached picture was drawn.
    int updates() const { return updates_; }
    int pictureDraws() const { return pictureDraws_; }
    bool polling() const;

    // Where a hovering drag came from; empty: `QDropEvent::source()` (null for another
    // program). Tests stand in for a drag made in this application through it.
    std::function<const QObject*(const QDropEvent&)> dragOrigin;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    void press(QMouseEvent* event, int clicks);
    void report(const Zone& zone, const QString& label);
    void redraw();
    void dragOut(QPointF from);
    bool hasSample() const { return !zone_.source.empty(); }
    // Whether a drag carries something this view takes; the source drag when it is one.
    bool usable(QDropEvent* event, std::optional<SourceDrag>* source) const;
    bool addsZone(QDropEvent* event) const;
    void updateDrop(QDropEvent* event);
    void updateCursor(QPointF at);

    // The drawing, in ZoneWaveformDrawing.cpp.
    void drawPicture(QPainter& painter, QSizeF size);
    void drawPlaceholder(QPainter& painter);
    void drawFlag(QPainter& painter, double at, const QString& label, QColor color, bool top);
    void drawWaveform(QPainter& painter, QSizeF size);
    void drawOverlay(QPainter& painter);

    std::optional<ZoneWaveform> model_;
    Zone zone_;
    std::optional<Handle> dragging_;
    std::optional<Zone> dragZone_;
    std::vector<Playhead> heads_;
    QTimer* timer_ = nullptr;
    bool dropHighlight_ = false;
    bool dropAddsZone_ = false;
    std::optional<QPointF> pressPoint_;

    // The waveform and everything under the playheads, kept until what it shows changes.
    struct PictureKey {
        Zone zone;
        QSize size;
        double ratio = 0;
        std::int64_t frames = 0;
        const WaveformPyramid* pyramid = nullptr;
        QString title;
        QColor color;
        std::int64_t theme = -1;
        friend bool operator==(const PictureKey&, const PictureKey&) = default;
    };
    QImage picture_;
    std::optional<PictureKey> pictureKey_;
    int updates_ = 0;
    int pictureDraws_ = 0;
};

} // namespace quorl::studio
