#include "studio/ui/harmony/TonnetzCanvas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

#include "studio/ui/support/EditorViews.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace tonnetzcanvas {

QColor at(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

QColor qcolor(const RGBColor& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

// The font sizes are in points of the design (pixels at 1×); half sizes need the point size.
QFont sized(const QWidget& view, double px, QFont::Weight weight) {
    QFont font = view.font();
    const int dpi = view.logicalDpiY() > 0 ? view.logicalDpiY() : 96;
    font.setPointSizeF(px * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

// The cubic Bézier (0, 0, 0.58, 1) at x, solved for its parameter by bisection.
double easeOut(double x) {
    if (!(x > 0.0)) return 0.0;
    if (x >= 1.0) return 1.0;
    auto bx = [](double s) { return 3.0 * (1 - s) * s * s * 0.58 + s * s * s; };
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 40; ++k) {
        const double mid = (lo + hi) / 2;
        (bx(mid) < x ? lo : hi) = mid;
    }
    const double s = (lo + hi) / 2;
    return 3.0 * (1 - s) * s * s + s * s * s;
}

} // namespace tonnetzcanvas

using namespace tonnetzcanvas;

TonnetzCanvas::TonnetzCanvas(Session& session_, QWidget* parent)
    : QWidget(parent), session(session_), views(EditorViews::shared()), now([] { return FrameClock::now(); }) {
    setObjectName(QStringLiteral("tonnetzCanvas"));
    setAccessibleName(QString::fromStdString(localized("Harmony: chords on the Tonnetz above the clip's chords")));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(false);
    displayLink = new FrameLink(this, [this] { frameTick(); });
}

TonnetzCanvas::~TonnetzCanvas() { releaseAll(); }

// ---------------------------------------------------------------- geometry

QRectF TonnetzCanvas::gridArea() const { return {0, 0, double(width()), std::max(height() - stripHeight, 0.0)}; }

QRectF TonnetzCanvas::stripBand() const {
    return {0, std::max(height() - stripHeight, 0.0), double(width()), stripHeight};
}

QRectF TonnetzCanvas::stripRect() const { return {10, height() - 39.0, std::max(width() - 20.0, 0.0), 32}; }

void TonnetzCanvas::layoutGrid() {
    const double w = width(), h = std::max(height() - stripHeight, 0.0);
    const double candidate = std::min(h / 2.4, w * 0.25);
    spacing = candidate < 44.0 ? 44.0 : std::min(std::round(candidate), 110.0);
    origin = QPointF(std::round(w / 2 - spacing * 0.5), std::round(h / 2 + spacing * 0.3));
}

std::vector<Tonnetz::Node> TonnetzCanvas::visibleNodes() const {
    const double w = width(), h = std::max(height() - stripHeight, 0.0);
    const auto rows = static_cast<std::int64_t>(std::ceil(h / (spacing * Tonnetz::sqrt3 / 2)));
    const auto cols = static_cast<std::int64_t>(std::ceil(w / spacing));
    std::vector<Tonnetz::Node> out;
    for (std::int64_t j = -(rows + 2); j <= rows + 2; ++j) {
        const std::int64_t reach = cols + 2 + std::abs(j);
        for (std::int64_t i = -reach; i <= reach; ++i) {
            const QPointF p = point({i, j});
            if (p.x() > -spacing && p.x() < w + spacing && p.y() > -spacing && p.y() < h + spacing) out.push_back({i, j});
        }
    }
    return out;
}

QPointF TonnetzCanvas::centroid(const Tonnetz::Triangle& triangle) const {
    QPointF sum;
    for (const Tonnetz::Node& n : triangle.corners()) sum += point(n);
    return sum / 3.0;
}

QPainterPath TonnetzCanvas::path(const Tonnetz::Triangle& of, double inset) const {
    const QPointF c = centroid(of);
    QPainterPath out;
    const auto corners = of.corners();
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const QPointF p = point(corners[k]);
        const QPointF shrunk = p + inset * (c - p);
        if (k == 0) out.moveTo(shrunk);
        else out.lineTo(shrunk);
    }
    out.closeSubpath();
    return out;
}

double TonnetzCanvas::stripX(const MidiClip& clip, std::int64_t tick) const {
    const QRectF strip = stripRect();
    return strip.left() + strip.width() * double(tick - clip.offsetTicks) / double(std::max<std::int64_t>(clip.lengthTicks, 1));
}

std::int64_t TonnetzCanvas::stripTick(const MidiClip& clip, double x) const {
    const QRectF strip = stripRect();
    double f = strip.width() < 1.0 ? 0.0 : (x - strip.left()) / strip.width();
    if (!(f > 0.0)) f = 0.0; // negative or undefined
    f = std::min(f, 1.0);
    return clip.offsetTicks + static_cast<std::int64_t>(f * double(clip.lengthTicks));
}

// ---------------------------------------------------------------- state

void TonnetzCanvas::rebuild() {
    const ProjectState& state = session.state();
    parts.clear();
    for (const Track& track : state.tracks.notes()) {
        if (track.muted || track.kind == TrackKind::bus || !track.input.notes || state.isSoloMuted(track.id)) continue;
        if (const auto sampler = session.tracks().sampler(track.id); sampler && session.devices().samplerPatch(*sampler).kit.value_or(false))
            continue;
        for (const MidiClip& clip : state.midiClips.notes()) {
            if (clip.trackID != track.id || clip.muted || clip.take != 0) continue;
            const MidiSource* source = state.midiSource(clip.sourceID);
            if (source == nullptr) continue;
            Part part{{clip.startTicks, clip.startTicks + clip.lengthTicks}, {}};
            const std::int64_t windowEnd = clip.offsetTicks + clip.lengthTicks, shift = clip.startTicks - clip.offsetTicks;
            for (const MidiNote& note : source->notes.notes()) {
                if (note.muted || note.start < clip.offsetTicks || note.start >= windowEnd) continue;
                part.notes.push_back({note.start + shift, std::min(note.start + note.length, windowEnd) + shift, note.pitch});
            }
            parts.push_back(std::move(part));
        }
    }

    const std::optional<MidiClip> clip = session.notes().editorClip();
    std::set<int> classes;
    std::vector<MidiNote> notes;
    if (clip) notes = session.notes().editorNotes();
    for (const MidiNote& note : notes) classes.insert(Tonnetz::mod12(note.pitch));
    if (classes != clipClasses) gridDirty_ = true;
    clipClasses = std::move(classes);
    segments = clip ? Tonnetz::segments(notes, {clip->offsetTicks, clip->offsetTicks + clip->lengthTicks},
                                        ticks(views.harmonyStep(), state.clock))
                    : std::vector<Tonnetz::Segment>{};
    if (selectedStart && std::none_of(segments.begin(), segments.end(),
                                      [&](const Tonnetz::Segment& s) { return s.start == *selectedStart; }))
        selectedStart.reset();

    const double oldSpacing = spacing;
    const QPointF oldOrigin = origin;
    layoutGrid();
    if (spacing != oldSpacing || origin != oldOrigin) gridDirty_ = true;
    resetCaches();
    heldPath();
    update();
    refreshLive();
}

void TonnetzCanvas::resetCaches() {
    shownChords.clear();
    shownHead = std::numeric_limits<double>::quiet_NaN();
    forceShow_ = true;
}

void TonnetzCanvas::refreshLive() {
    const TransportClock& transport = session.transportClock();
    const bool isPlaying = transport.isPlaying();
    const std::int64_t samples = isPlaying ? transport.livePosition : transport.position();
    const std::int64_t tick = session.state().clock.ticksForSamples(samples);

    std::set<int> sounding;
    for (int pitch : session.keyboard().sounding) sounding.insert(Tonnetz::mod12(pitch));
    if (isPlaying) {
        for (const Part& part : parts) {
            if (tick < part.range.first || tick >= part.range.second) continue;
            for (const Part::Note& note : part.notes)
                if (note.start <= tick && tick < note.end) sounding.insert(Tonnetz::mod12(note.pitch));
        }
    } else if (sounding.empty()) {
        if (const std::optional<MidiClip> clip = session.notes().editorClip()) {
            const std::int64_t g = tick + clip->offsetTicks - clip->startTicks;
            for (const Tonnetz::Segment& s : segments)
                if (s.start <= g && g < s.end) {
                    sounding = s.pitchClasses;
                    break;
                }
        }
    }
    if (sounding != shownClasses || forceShow_) {
        forceShow_ = false;
        shownClasses = sounding;
        showSounding(sounding);
    }

    // The fading trails: drop the faded ones, repaint the rest where they lie.
    if (!trails.empty()) {
        const double t = now();
        const QRectF before = trailBounds();
        std::erase_if(trails, [&](const Trail& trail) { return t - trail.born >= trailSeconds; });
        update(before.toAlignedRect().adjusted(-2, -2, 2, 2));
    }
    moveStripHead(tick);
}

void TonnetzCanvas::showSounding(const std::set<int>& classes) {
    const QRectF grid = gridArea();
    const double r = nodeRadius() + 3;
    const std::vector<Tonnetz::Node> nodes = visibleNodes();
    QPainterPath notes;
    std::set<Tonnetz::Triangle> chords;
    litNoteCentres.clear();
    for (const Tonnetz::Node& node : nodes) {
        if (!classes.contains(node.pitchClass())) continue;
        notes.addEllipse(point(node), r, r);
        litNoteCentres.push_back(point(node));
    }
    if (classes.size() > 2)
        for (const Tonnetz::Node& node : nodes)
            for (const bool up : {true, false}) {
                const Tonnetz::Triangle t{node.i, node.j, up};
                const auto pcs = t.pitchClasses();
                if (std::all_of(pcs.begin(), pcs.end(), [&](int pc) { return classes.contains(pc); })) chords.insert(t);
            }
    if (chords != shownChords) {
        std::set<Tonnetz::Triangle> stopped;
        std::set_difference(shownChords.begin(), shownChords.end(), chords.begin(), chords.end(),
                            std::inserter(stopped, stopped.end()));
        leaveTrail(stopped);
        shownChords = chords;
        QPainterPath lit;
        lit.setFillRule(Qt::WindingFill);
        litChordShapes.clear();
        for (const Tonnetz::Triangle& t : shownChords) {
            lit.addPath(path(t, 0.04));
            litChordShapes.push_back(t);
        }
        litChords = lit;
    }
    litNotes = notes;

    const QRectF oldBadge = chordNameFrame;
    chordName.reset();
    if (const auto name = Tonnetz::chordName(classes)) {
        chordName = QString::fromStdString(*name);
        const QFontMetricsF metrics(sized(*this, 18, QFont::DemiBold));
        chordNameFrame = QRectF(12, 10, std::ceil(metrics.horizontalAdvance(*chordName)) + 20, 25);
    }
    update(grid.toAlignedRect());
    update(oldBadge.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void TonnetzCanvas::leaveTrail(const std::set<Tonnetz::Triangle>& stopped) {
    if (stopped.empty() ||
        (!session.transportClock().isPlaying() && playing.empty() && session.keyboard().sounding.empty()))
        return;
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    for (const Tonnetz::Triangle& t : stopped) outline.addPath(path(t, 0.04));
    trails.push_back({outline, std::vector<Tonnetz::Triangle>(stopped.begin(), stopped.end()), now()});
}

double TonnetzCanvas::trailOpacity(double age) {
    if (!(age >= 0.0)) return 1.0;
    return 1.0 - easeOut(age / trailSeconds);
}

QRectF TonnetzCanvas::trailBounds() const {
    QRectF out;
    for (const Trail& trail : trails) out |= trail.path.boundingRect();
    return out;
}

void TonnetzCanvas::moveStripHead(std::int64_t tick) {
    const std::optional<MidiClip> clip = session.notes().editorClip();
    const std::optional<QRectF> before = stripHead;
    if (!clip) {
        stripHead.reset();
    } else {
        const std::int64_t g = tick + clip->offsetTicks - clip->startTicks;
        if (g >= clip->offsetTicks && g <= clip->offsetTicks + clip->lengthTicks) {
            const double x = std::round(stripX(*clip, g));
            if (x == shownHead) return;
            shownHead = x;
            const QRectF strip = stripRect();
            stripHead = QRectF(x - 1, strip.top() - 3, 2, strip.height() + 6);
        } else {
            if (shownHead == -1.0) return;
            shownHead = -1.0;
            stripHead.reset();
        }
    }
    if (before) update(before->toAlignedRect().adjusted(-1, -1, 1, 1));
    if (stripHead) update(stripHead->toAlignedRect().adjusted(-1, -1, 1, 1));
}

void TonnetzCanvas::heldPath() {
    const QPainterPath before = held;
    held = QPainterPath();
    if (target) {
        if (const auto* triangle = std::get_if<Tonnetz::Triangle>(&*target)) {
            held = path(*triangle, 0.04);
        } else {
            const double r = nodeRadius() + 1;
            held.addEllipse(point(std::get<Tonnetz::Node>(*target)), r, r);
        }
    }
    update((before.boundingRect() | held.boundingRect()).toAlignedRect().adjusted(-3, -3, 3, 3));
}

// ---------------------------------------------------------------- drawing

const QStaticText& TonnetzCanvas::staticText(const QString& text, const QFont& font, const QString& fontKey) {
    auto [it, made] = texts_.try_emplace({fontKey, text}, text);
    if (made) {
        it->second.setTextFormat(Qt::PlainText);
        it->second.prepare(QTransform(), font);
    }
    return it->second;
}

const TonnetzCanvas::MarkSprites& TonnetzCanvas::markSprites(double scale) {
    const std::int64_t theme = ThemeStore::shared().revision();
    if (marks_.spacing == spacing && marks_.scale == scale && marks_.theme == theme) return marks_;
    const ThemeColors& colors = themeColorsFor(*this);
    marks_ = MarkSprites{spacing, scale, theme, {}, {}, {}, {}, {}};
    const auto image = [&](QSizeF size) {
        QImage out((size * scale).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        out.setDevicePixelRatio(scale);
        out.fill(Qt::transparent);
        return out;
    };
    const double ring = nodeRadius() + 3;
    marks_.ring = image(QSizeF(2 * ring + 4, 2 * ring + 4));
    {
        QPainter p(&marks_.ring);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(colors.accent, 2));
        p.setBrush(at(colors.accent, 0.28));
        p.drawEllipse(QPointF(ring + 2, ring + 2), ring, ring);
    }
    // A triangle's outline about its centroid, in a square of one spacing and a margin.
    const double side = 1.25 * spacing + 6;
    const auto triangle = [&](bool up, QPen pen, QBrush brush) {
        QImage out = image(QSizeF(side, side));
        const Tonnetz::Triangle t{0, 0, up};
        const QPointF shift = QPointF(side / 2, side / 2) - centroid(t);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(pen);
        p.setBrush(brush);
        p.drawPath(path(t, 0.04).translated(shift));
        return out;
    };
    const QPen litPen(at(colors.accent, 0.8), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    marks_.up = triangle(true, litPen, at(colors.accent, 0.3));
    marks_.down = triangle(false, litPen, at(colors.accent, 0.3));
    marks_.upTrail = triangle(true, Qt::NoPen, at(colors.accent, 0.18));
    marks_.downTrail = triangle(false, Qt::NoPen, at(colors.accent, 0.18));
    return marks_;
}

void TonnetzCanvas::renderGrid(double wanted) {
    const double scale = wanted > 0 ? wanted : devicePixelRatioF();
    const QRectF area = gridArea();
    const QSize pixels(std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale))));
    const std::int64_t theme = ThemeStore::shared().revision();
    if (!gridDirty_ && grid_.size() == pixels && grid_.devicePixelRatio() == scale && gridTheme_ == theme) return;
    if (grid_.size() != pixels) grid_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    grid_.setDevicePixelRatio(scale);
    gridTheme_ = theme;
    gridDirty_ = false;
    ++gridRenders_;
    QPainter painter(&grid_);
    drawGrid(painter);
}

void TonnetzCanvas::drawGrid(QPainter& painter) {
    const ThemeColors& colors = themeColorsFor(*this);
    const QRectF area = gridArea();
    const double s = spacing, r = nodeRadius();
    const double scale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const double rise = s * Tonnetz::sqrt3 / 2;
    const std::vector<Tonnetz::Node> nodes = visibleNodes();

    // The nodes by row, each row's triangles lying between its nodes' line and the next row up.
    std::map<std::int64_t, std::vector<Tonnetz::Node>> rows;
    for (const Tonnetz::Node& node : nodes) rows[node.j].push_back(node);

    // Marks are placed at whole device pixels, so a sprite drawn once lands the same everywhere.
    const auto snapped = [scale](QPointF p) { return QPointF(std::round(p.x() * scale) / scale, std::round(p.y() * scale) / scale); };
    const auto sprite = [scale](QSizeF size) {
        QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        return image;
    };

    painter.save();
    painter.setPen(Qt::NoPen);

    painter.setCompositionMode(QPainter::CompositionMode_Source);
    fillBanded(painter, area, colors.graphite);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Every row of triangles and rising lines is the same picture, repeating every spacing: it
    // is rasterised once over one period and blitted along each row, at whole device pixels as
    // the node sprites are. Hundreds of antialiased triangles cost far more than the copies.
    const QPen linePen(colors.hairlineStrong, 1.0);
    const QBrush upBrush(at(colors.raised, 0.55)), downBrush(colors.lane);
    // A spacing of a fractional number of device pixels rounds each copy's place on its own,
    // one column wider so that no seam shows.
    const int period = std::max(1, int(std::ceil(s * scale - 1e-6)));
    const int margin = int(std::ceil(2 * scale));
    const int lineRow = int(std::ceil(rise * scale)) + margin; // the tile's node line, in device rows
    QImage tile = sprite(QSizeF(double(period) / scale, double(lineRow + margin) / scale));
    {
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(0, lineRow / scale);
        // In bands of 64 device rows: a taller blend goes to Qt's thread pool.
        paintBanded(p, QRectF(0, -lineRow / scale, period / scale, tile.height() / scale), 64, [&] {
            const auto corner = [&](std::int64_t i, std::int64_t j) { return Tonnetz::position({i, j}, s); };
            p.setPen(Qt::NoPen);
            for (const bool isUp : {true, false}) {
                p.setBrush(isUp ? upBrush : downBrush);
                for (std::int64_t i = -2; i <= 1; ++i) {
                    const std::array<QPointF, 3> corners = isUp ? std::array{corner(i, 0), corner(i + 1, 0), corner(i, 1)}
                                                                : std::array{corner(i + 1, 0), corner(i, 1), corner(i + 1, 1)};
                    const QPointF c = (corners[0] + corners[1] + corners[2]) / 3.0;
                    QPolygonF polygon;
                    for (const QPointF& q : corners) polygon << q + 0.05 * (c - q);
                    p.drawConvexPolygon(polygon);
                }
            }
            p.setPen(linePen);
            for (std::int64_t i = -1; i <= 2; ++i) {
                const QPointF from = corner(i, 0);
                p.drawLine(from, from + QPointF(s / 2, -rise));
                p.drawLine(from, from + QPointF(-s / 2, -rise));
            }
        });
    }
    const int areaColumns = int(std::ceil(area.right() * scale));
    for (const auto& [j, row] : rows) {
        const QPointF anchor = point({0, j});
        const int y0 = int(std::floor(anchor.y() * scale + 0.5)) - lineRow;
        const auto first = static_cast<std::int64_t>(std::floor(-anchor.x() / s));
        for (int y = 0; y < tile.height(); y += 64) {
            const int rowsHere = std::min(64, tile.height() - y);
            for (std::int64_t i = first;; ++i) {
                // Halves round the same way on both sides of zero, so no column falls between copies.
                const int x = int(std::floor((anchor.x() + double(i) * s) * scale + 0.5));
                if (x >= areaColumns) break;
                painter.drawImage(QPointF(x / scale, (y0 + y) / scale), tile, QRectF(0, y, period, rowsHere));
            }
        }
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // The lines along the rows are axis-aligned: one 1-point rectangle per row.
    for (const auto& [j, row] : rows) {
        const double line = point({0, j}).y();
        painter.fillRect(QRectF(area.left(), line - 0.5, area.width(), 1.0), colors.hairlineStrong);
    }

    // The triangles' names and the nodes are sprites, drawn once for this spacing, ratio, theme
    // and font, so a new image for the clip's classes only blits them.
    const QFont labelFont = sized(*this, std::max(0.13 * s, 9.5), QFont::Medium);
    const QFont nodeFont = sized(*this, std::max(0.75 * r, 10.0), QFont::DemiBold);
    const QString spriteFonts = labelFont.toString() + QLatin1Char('|') + nodeFont.toString();
    const std::int64_t theme = ThemeStore::shared().revision();
    GridSprites& sprites = gridSprites_;
    if (sprites.spacing != s || sprites.scale != scale || sprites.theme != theme || sprites.fonts != spriteFonts)
        sprites = GridSprites{s, scale, theme, spriteFonts, {}, {}, {}};

    // The triangles' names: 24 texts.
    if (s >= 44) {
        const QString labelKey = labelFont.toString();
        std::array<QImage, 24>& labels = sprites.labels;
        std::array<QSizeF, 24>& sizes = sprites.labelSizes;
        const double pad = 2.0;
        for (std::size_t k = 0; k < 24 && labels[23].isNull(); ++k) {
            const std::string_view name = Tonnetz::names[k % 12];
            QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
            if (k >= 12) text += QLatin1Char('m');
            const QStaticText& label = staticText(text, labelFont, labelKey);
            sizes[k] = label.size();
            labels[k] = sprite(label.size() + QSizeF(2 * pad, 2 * pad));
            QPainter p(&labels[k]);
            p.setFont(labelFont);
            p.setPen(colors.dim);
            p.drawStaticText(QPointF(pad, pad), label);
        }
        for (const auto& [j, row] : rows)
            for (const Tonnetz::Node& node : row)
                for (const bool isUp : {true, false}) {
                    const Tonnetz::Triangle t{node.i, node.j, isUp};
                    const auto k = static_cast<std::size_t>(t.root() + (isUp ? 0 : 12));
                    const QPointF c = centroid(t);
                    if (c.y() + sizes[k].height() < area.top() || c.y() - sizes[k].height() > area.bottom()) continue;
                    painter.drawImage(snapped(c - QPointF(sizes[k].width() / 2 + pad, sizes[k].height() / 2 + pad)), labels[k]);
                }
    }

    // Each node's circle and name, one sprite per class and outline, over the lines' ends.
    const double half = r + 2;
    std::map<std::pair<int, bool>, QImage>& circles = sprites.circles;
    const auto circle = [&](int pc, bool inClip) -> const QImage& {
        auto [it, made] = circles.try_emplace({pc, inClip});
        if (!made) return it->second;
        QImage& image = it->second;
        image = sprite(QSizeF(2 * half, 2 * half));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(half, half);
        p.setPen(Qt::NoPen);
        p.setBrush(colors.raised);
        p.drawEllipse(QPointF(0, 0), r, r);
        p.setBrush(Qt::NoBrush);
        p.setPen(inClip ? QPen(at(colors.silver, 0.6), 1.5) : QPen(colors.hairlineStrong, 1.0));
        p.drawEllipse(QPointF(0, 0), r - 0.5, r - 0.5);
        p.setFont(nodeFont);
        p.setPen(inClip ? colors.silver : colors.muted);
        const std::string_view name = Tonnetz::names[static_cast<std::size_t>(pc)];
        p.drawText(QRectF(-r, -r, 2 * r, 2 * r), Qt::AlignCenter, QString::fromUtf8(name.data(), qsizetype(name.size())));
        return image;
    };
    for (const auto& [j, row] : rows)
        for (const Tonnetz::Node& node : row) {
            const int pc = node.pitchClass();
            painter.drawImage(snapped(point(node) - QPointF(half, half)), circle(pc, clipClasses.contains(pc)));
        }
    painter.restore();
}

void TonnetzCanvas::drawStrip(QPainter& painter) {
    const ThemeColors& colors = themeColorsFor(*this);
    const QRectF band = stripBand();
    painter.fillRect(band, colors.surface);
    painter.fillRect(QRectF(0, band.top(), width(), 1), colors.hairlineStrong);
    const std::optional<MidiClip> clip = session.notes().editorClip();
    const QRectF strip = stripRect();
    if (!clip || strip.width() <= 20) return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.well);
    painter.drawRoundedRect(strip, 4, 4);

    const std::int64_t step = ticks(views.harmonyStep(), session.state().clock);
    if (step > 0)
        for (std::int64_t t = clip->offsetTicks + step; t < clip->offsetTicks + clip->lengthTicks; t += step)
            painter.fillRect(QRectF(std::round(stripX(*clip, t)), strip.top() + 4, 1, strip.height() - 8), colors.hairline);

    const QColor track = qcolor(session.trackColor(clip->trackID));
    const double k = 0.55;
    const QColor fill = QColor::fromRgbF(static_cast<float>(track.redF() + (colors.graphite.redF() - track.redF()) * k),
                                         static_cast<float>(track.greenF() + (colors.graphite.greenF() - track.greenF()) * k),
                                         static_cast<float>(track.blueF() + (colors.graphite.blueF() - track.blueF()) * k));
    const QFont label = sized(*this, 12, QFont::DemiBold);
    const QFontMetricsF metrics(label);
    painter.setFont(label);
    for (const Tonnetz::Segment& segment : segments) {
        const double x0 = stripX(*clip, segment.start);
        const QRectF block(x0 + 1.5, strip.top() + 3, std::max(stripX(*clip, segment.end) - x0 - 3, 4.0), 32 - 6);
        const bool selected = selectedStart == segment.start;
        painter.setPen(selected ? QPen(colors.silver, 2) : Qt::NoPen);
        painter.setBrush(at(fill, selected ? 1.0 : 0.75));
        painter.drawRoundedRect(block, 3, 3);
        QString text;
        if (const auto name = segment.name()) {
            text = QString::fromStdString(*name);
        } else {
            QStringList names;
            for (int pc : segment.pitchClasses) names << QString::fromUtf8(Tonnetz::names[static_cast<std::size_t>(pc)].data());
            text = names.join(QLatin1Char(' '));
        }
        if (metrics.horizontalAdvance(text) < block.width() - 6) {
            painter.setPen(colors.silver);
            painter.drawText(QRectF(block.left() + 6, block.top(), block.width() - 6, block.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }
    if (segments.empty()) {
        painter.setFont(sized(*this, 11, QFont::Normal));
        painter.setPen(colors.dim);
        const QString hint = views.harmonyClick() == EditorViews::HarmonyClick::write
                                 ? QString::fromStdString(localized("Click a triangle to write its chord here, a step at a time"))
                                 : QString::fromStdString(localized("Switch Click to Write to put chords into the clip"));
        painter.drawText(QRectF(strip.left() + 10, strip.top(), strip.width() - 10, strip.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, hint);
    }
}

void TonnetzCanvas::paintEvent(QPaintEvent* event) {
    const ThemeColors& colors = themeColorsFor(*this);
    QPainter painter(this);
    // A paint at another ratio (another screen, or a grab at 2×) renders the lattice anew.
    const QPaintDevice* target = painter.paintEngine() != nullptr ? painter.paintEngine()->paintDevice() : nullptr;
    renderGrid(target != nullptr ? target->devicePixelRatioF() : 0.0);
    const QRectF dirty = event->rect();
    const QRectF grid = gridArea();
    if (dirty.intersects(grid) && !grid.isEmpty()) {
        const QRectF part = dirty & grid;
        const double scale = grid_.devicePixelRatio();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        drawImageBanded(painter, part, grid_, QRectF(part.topLeft() * scale, part.size() * scale));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.save();
        painter.setClipRect(part);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const double t = trails.empty() ? 0.0 : now();
        // In bands of 64 device rows, each given only the marks reaching into it, as the
        // lattice is drawn: taller blends go to Qt's thread pool. Every mark is a blit of its
        // sprite at whole device pixels.
        const MarkSprites& sprites = markSprites(scale);
        const double bandHeight = 64.0 / scale;
        const double side = 1.25 * spacing + 6, ring = nodeRadius() + 5;
        const auto blit = [&](const QRectF& band, QPointF centre, double half, const QImage& image) {
            if (centre.y() + half < band.top() || centre.y() - half > band.bottom() || centre.x() + half < band.left() ||
                centre.x() - half > band.right())
                return;
            painter.drawImage(QPointF(std::round((centre.x() - half) * scale) / scale,
                                      std::round((centre.y() - half) * scale) / scale),
                              image);
        };
        for (double top = part.top(); top < part.bottom(); top += bandHeight) {
            const QRectF band(part.left(), top, part.width(), std::min(bandHeight, part.bottom() - top));
            painter.save();
            painter.setClipRect(band);
            for (const Trail& trail : trails) {
                const double opacity = trailOpacity(t - trail.born);
                if (!(opacity > 0)) continue;
                painter.setOpacity(opacity);
                for (const Tonnetz::Triangle& tri : trail.triangles)
                    blit(band, centroid(tri), side / 2, tri.up ? sprites.upTrail : sprites.downTrail);
            }
            painter.setOpacity(1.0);
            for (const Tonnetz::Triangle& tri : litChordShapes)
                blit(band, centroid(tri), side / 2, tri.up ? sprites.up : sprites.down);
            for (const QPointF& c : litNoteCentres) blit(band, c, ring, sprites.ring);
            if (!held.isEmpty() && held.boundingRect().adjusted(-2, -2, 2, 2).intersects(band)) {
                painter.setPen(QPen(colors.silver, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(held);
            }
            painter.restore();
        }
        painter.restore();
    }
    if (chordName && dirty.intersects(chordNameFrame)) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(colors.hairlineStrong, 1));
        painter.setBrush(at(colors.surface, 0.92));
        painter.drawRoundedRect(chordNameFrame.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setFont(sized(*this, 18, QFont::DemiBold));
        painter.setPen(colors.silver);
        painter.drawText(chordNameFrame, Qt::AlignCenter, *chordName);
    }
    if (dirty.intersects(stripBand())) {
        painter.save();
        painter.setClipRect(dirty);
        drawStrip(painter);
        painter.restore();
        if (stripHead) painter.fillRect(*stripHead, colors.accent);
    }
}

void TonnetzCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutGrid();
    gridDirty_ = true;
    resetCaches();
    heldPath();
    update();
}

void TonnetzCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    displayLink->start();
    rebuild();
}

void TonnetzCanvas::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    releaseAll();
    displayLink->stop();
}

void TonnetzCanvas::frameTick() { refreshLive(); }

} // namespace quorl::studio
