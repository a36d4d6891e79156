#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "studio/model/notes/music/Tonnetz.h"
#include "studio/model/project/ProjectState.h"

class QPainter;

namespace quorl::studio {

class EditorViews;
class FrameLink;
class Session;
struct NoteWrite;
struct ThemeColors;

// The harmony editor's view: the Tonnetz of the twelve pitch classes (up triangles major, down
// triangles minor) with the open clip's classes outlined, above a 46-point strip of the clip's
// chords. While the song plays or notes are held, the sounding classes light their nodes, every
// triad they hold fills, the chord's name shows in a badge and chords that stop leave a trail
// that fades over 1.6 s. The lattice is rendered into a cached image at the device-pixel ratio
// only when the size, the theme, the ratio or the clip's classes change; the live marks are
// drawn over it on each frame of the shared frame clock while the view is shown. Main thread only.
class TonnetzCanvas final : public QWidget {
    Q_OBJECT
public:
    // One clip of a playable track, in timeline ticks.
    struct Part {
        struct Note {
            std::int64_t start = 0;
            std::int64_t end = 0; // cut at the clip's end
            int pitch = 0;
        };
        std::pair<std::int64_t, std::int64_t> range; // [startTicks, startTicks + lengthTicks)
        std::vector<Note> notes;
    };
    // The pressed node or triangle.
    using Target = std::variant<Tonnetz::Node, Tonnetz::Triangle>;

    static constexpr double stripHeight = 46.0;
    static constexpr double trailSeconds = 1.6;

    explicit TonnetzCanvas(Session& session, QWidget* parent = nullptr);
    ~TonnetzCanvas() override;

    // ---------------------------------------------------------------- fields
    Session& session;
    EditorViews& views;
    // The clock trails age by; the frame clock's unless a test injects one.
    std::function<double()> now;
    FrameLink* displayLink = nullptr; // runs while shown
    double spacing = 50.0;
    QPointF origin;
    std::vector<Part> parts;
    std::set<int> clipClasses;
    std::vector<Tonnetz::Segment> segments;
    std::optional<std::int64_t> selectedStart;
    std::optional<Target> target;
    std::vector<int> playing;
    std::vector<int> lastClose;
    bool scrubbing = false;
    std::set<int> shownClasses;
    std::set<Tonnetz::Triangle> shownChords;
    double shownHead = std::numeric_limits<double>::quiet_NaN();

    // What the live marks show, in view coordinates.
    struct Trail {
        QPainterPath path;
        std::vector<Tonnetz::Triangle> triangles; // what the outline is made of
        double born = 0.0;
    };
    QPainterPath litNotes;
    QPainterPath litChords;
    std::vector<QPointF> litNoteCentres;
    std::vector<Tonnetz::Triangle> litChordShapes;
    QPainterPath held;
    std::vector<Trail> trails;
    std::optional<QString> chordName; // the badge's text, none when hidden
    QRectF chordNameFrame;
    std::optional<QRectF> stripHead;

    // ---------------------------------------------------------------- geometry
    QRectF gridArea() const;
    QRectF stripBand() const;
    QRectF stripRect() const;
    double nodeRadius() const { return std::max(0.24 * spacing, 9.0); }
    QPointF point(const Tonnetz::Node& node) const { return origin + Tonnetz::position(node, spacing); }
    void layoutGrid();
    std::vector<Tonnetz::Node> visibleNodes() const;
    QPointF centroid(const Tonnetz::Triangle& triangle) const;
    QPainterPath path(const Tonnetz::Triangle& of, double inset) const;
    double stripX(const MidiClip& clip, std::int64_t tick) const;
    std::int64_t stripTick(const MidiClip& clip, double x) const;

    // ---------------------------------------------------------------- state and live display
    // Everything derived from the project and the settings, then a redraw and a live refresh.
    void rebuild();
    // One display frame: the sounding set, the trails' fade and the strip head.
    void refreshLive();
    void showSounding(const std::set<int>& classes);
    void leaveTrail(const std::set<Tonnetz::Triangle>& stopped);
    void moveStripHead(std::int64_t tick);
    void heldPath();
    // A trail's opacity at an age in seconds: 1 − the ease-out curve (0, 0, 0.58, 1) over 1.6 s.
    static double trailOpacity(double age);

    // ---------------------------------------------------------------- drawing
    void drawGrid(QPainter& painter);
    void drawStrip(QPainter& painter);
    // Asks for a new lattice image on the next paint.
    void markGridDirty() { gridDirty_ = true; }
    // Renders the lattice image now when it is stale, at `scale` or the widget's ratio.
    void renderGrid(double scale = 0.0);
    const QImage& gridImage() const { return grid_; }
    // How many times the lattice image was rendered.
    int gridRenders() const { return gridRenders_; }

    // ---------------------------------------------------------------- playing and writing
    struct Voicing {
        std::vector<int> close; // the close voicing, the reference for the next one
        std::vector<int> notes; // what sounds or is written, ascending
    };
    static std::set<int> pitchClasses(const Target& target);
    static int root(const Target& target);
    // The chord voiced near the register after `lastClose`, spread by the voicing setting.
    Voicing voice(const std::set<int>& classes, int root) const;
    Voicing voice(const Target& target) const { return voice(pitchClasses(target), root(target)); }
    // The node or triangle under a point of the view; nodes win over the triangles around them.
    Target targetAt(QPointF at) const;
    // Makes the target (or none) the sounding one: common tones keep sounding, the rest is
    // released on the track that started it.
    void sound(const std::optional<Target>& next);
    // Writes the target's chord over the selected chord, else one step at the playhead.
    void write(const Target& target);
    void pressStrip(QPointF at);
    void seek(std::int64_t toSource, const MidiClip& clip);
    void deleteSelected();
    // Releases every note this view holds, as a release of the press does.
    void releaseAll();
    // The track each held note was started on, by pitch.
    std::map<int, std::optional<Track>> playingOn;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    // One "Write Chord" or "Delete Chord" step on the clip's source; false when refused.
    bool commitNotes(const MidiClip& clip, const std::vector<NoteWrite>& upserts,
                     const std::vector<std::string>& removals, const std::string& label);
    void resetCaches();
    void frameTick();
    QRectF trailBounds() const;
    const QStaticText& staticText(const QString& text, const QFont& font, const QString& fontKey);

    // The live marks, each drawn once at the current spacing, scale and theme and then blitted.
    struct MarkSprites {
        double spacing = 0, scale = 0;
        std::int64_t theme = -1;
        QImage ring, up, down, upTrail, downTrail;
    };
    const MarkSprites& markSprites(double scale);
    MarkSprites marks_;
    // The lattice's node and name sprites, kept while their look stays the same.
    struct GridSprites {
        double spacing = 0, scale = 0;
        std::int64_t theme = -1;
        QString fonts;
        std::map<std::pair<int, bool>, QImage> circles; // by class and outline
        std::array<QImage, 24> labels;                  // major then minor, by root
        std::array<QSizeF, 24> labelSizes;
    };
    GridSprites gridSprites_;
    QImage grid_;
    bool gridDirty_ = true;
    int gridRenders_ = 0;
    std::int64_t gridTheme_ = -1;
    bool forceShow_ = true;
    std::map<std::pair<QString, QString>, QStaticText> texts_; // by font and text
};

} // namespace quorl::studio
