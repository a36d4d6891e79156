/*
 * Merges the focused clip's notes with the previews of a running gesture, sorts them into shapes
 * by look, and keeps the moving parts of the view in step with the transport. On a frame,
 * refreshLive compares fresh values with the fields that hold what is on screen and repaints only
 * on a difference. Those fields and the glow and unison paths must change together, which is why
 * resetShown clears them together.
 */
#include "studio/ui/orbit/OrbitCanvas.h"

#include <algorithm>
#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace orbitlive {


// An arc of radius r from turn a to turn b (b ≥ a), clockwise on screen.
void addArc(QPainterPath& path, double r, double a, double b) {
    const QRectF box(-r, -r, 2 * r, 2 * r);
    // Qt's angles run counter-clockwise from three o'clock in degrees; turns run clockwise from
    // twelve o'clock.
    const double startDegrees = 90 - 360 * a;
    // Moving to the start first begins a new subpath, so arcs can share a path without lines
    // joining them. For a = 0.25 and b = 0.5 the start is 0 degrees and the sweep -90: three
    // o'clock to six.
    path.arcMoveTo(box, startDegrees);
    path.arcTo(box, startDegrees, -360 * (b - a));
}

QColor blended(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

} // namespace orbitlive

using namespace orbitlive;

// Previews go on copies, so the clip itself is not touched. A previewed length replaces
// note.length, but a previewed place goes to start and pitch beside the note, which keeps its
// stored values.
std::vector<OrbitCanvas::ShownNote> OrbitCanvas::shownNotes() const {
    std::vector<ShownNote> out;
    if (!focus) return out;
    for (const MidiNote& n : focus->notes) {
        if (erased.contains(n.id)) continue;
        ShownNote shown{n, n.start, n.pitch, false};
        if (auto l = lengthPreview.find(n.id); l != lengthPreview.end()) {
            shown.note.length = l->second;
            shown.changing = true;
        }
        if (auto m = preview.find(n.id); m != preview.end()) {
            shown.start = m->second.first;
            shown.pitch = m->second.second;
            shown.changing = true;
        }
        out.push_back(std::move(shown));
    }
    const auto made = [&](std::string id, int pitch, std::int64_t start, std::int64_t length) {
        MidiNote n;
        n.id = std::move(id);
        n.pitch = pitch;
        n.start = start;
        n.length = length;
        n.velocity = int(session.notes().noteVelocity());
        out.push_back({n, start, pitch, true});
    };
    if (const auto* tail = std::get_if<TailGesture>(&gesture))
        if (auto l = lengthPreview.find(std::string()); l != lengthPreview.end()) made("tail", tail->pitch, tail->start, l->second);
    const std::int64_t length = step().value_or(session.notes().noteLength());
    for (const PaintedHit& h : painted)
        made("painted-" + std::to_string(h.pitch) + "-" + std::to_string(h.start), h.pitch, h.start, length);
    return out;
}

void OrbitCanvas::buildNotes() {
    // Set before the early return, so that losing the focus also counts as a change.
    notesDirty_ = true;
    noteNodes.clear();
    if (!focus) return;
    const ThemeColors& colors = ThemeColors::current();
    const OrbitGeometry& g = geometry;
    const QColor c = toQColor(session.trackColor(focus->trackID));
    const double P = std::max(g.laneWidth - 5, 3.0);
    ShapeNode arcs[5], dots[5], moving;
    for (const ShownNote& s : shownNotes()) {
        const auto j = std::find(lanes.begin(), lanes.end(), s.pitch);
        if (j == lanes.end()) continue;
        // Start as a part of the cycle: with offset 480 and cycle 1920, a start of 960 gives 0.25,
        // as does 2880 one cycle later.
        const double w = Orbits::frac(double(s.start - focus->offset) / double(focus->cycle));
        const auto found = velocityPreview.find(s.note.id);
        const int v = found != velocityPreview.end() ? found->second : s.note.velocity;
        // Velocities 0–31, 32–63, 64–95 and 96–127 fall into groups 0 to 3. The clamp is there for
        // 127, where the division gives 4, the slot kept for muted notes.
        const int group = s.note.muted ? 4 : std::clamp(4 * v / 127, 0, 3);
        const double r = g.laneMiddle(int(j - lanes.begin()));
        // Half of P along the circle, as a part of a turn. The arc loses this much at both ends,
        // and a note no longer than three times it gets a dot alone. With P = 15 and r = 100 that
        // limit is about 0.036.
        const double a = 0.5 * P / (6.283185307179586 * r);
        // Held below a full turn, so a note as long as the cycle does not lap itself.
        const double L = std::min(double(s.note.length) / double(focus->cycle), 0.999);
        if (3 * a < L) {
            QPainterPath arc;
            addArc(arc, r, w + a, w + L - a);
            arcs[group].add(std::move(arc));
        }
        const double d = P * (0.4 + 0.16 * v / 127.0);
        const QPointF at = orbitPoint(w, r);
        dots[group].addDot(at, d);
        if (s.changing) {
            QPainterPath ring;
            ring.addEllipse(at, d + 2.5, d + 2.5);
            moving.add(std::move(ring));
        }
    }
    for (int i = 0; i < 5; ++i) {
        // Softer groups lean further towards graphite: t is 0.4375 for group 0 and 0.0625 for
        // group 3. Muted notes keep the plain track colour and are set apart by opacity.
        const QColor ci = i < 4 ? blended(c, colors.graphite, (1 - (i + 0.5) * 0.25) * 0.5) : c;
        ShapeNode arc = std::move(arcs[i]);
        QPen pen(ci, 0.55 * P);
        pen.setCapStyle(Qt::RoundCap);
        arc.pen = pen;
        arc.opacity = i < 4 ? 0.5 : 0.2 * 0.3;
        noteNodes.push_back(std::move(arc));
    }
    for (int i = 0; i < 5; ++i) {
        const QColor ci = i < 4 ? blended(c, colors.graphite, (1 - (i + 0.5) * 0.25) * 0.5) : c;
        ShapeNode dot = std::move(dots[i]);
        dot.brush = ci;
        dot.opacity = i < 4 ? 1 : 0.3;
        noteNodes.push_back(std::move(dot));
    }
    ShapeNode ring = std::move(moving);
    QPen pen(colors.silver, 1.5);
    ring.pen = pen;
    noteNodes.push_back(std::move(ring));
    update();
}

// Pending rebuilds go first, so that the live pass works on current lanes and hands.
void OrbitCanvas::frameTick() {
    flushRebuild();
    refreshLive();
}

void OrbitCanvas::refreshLive() {
    if (!focus || hands.empty()) return;
    const ProjectState& state = session.state();
    const std::int64_t tick = state.clock.ticksForSamples(session.transportClock().livePosition);
    if (!othersStillPlaying(tick)) {
        rebuild(); // runs this frame again at its end
        return;
    }
    // Entry 0 is the focus and entry i + 1 is others[i]; the hands are matched by the same index.
    // An empty entry means that the ring does not play at this tick.
    std::vector<std::optional<double>> turns;
    turns.push_back(focus->playingTurn(double(tick)));
    for (const Orbits::Ring& r : others) turns.push_back(r.playingTurn(double(tick)));
    if (EditorViews::shared().orbitFollow() && !std::holds_alternative<PanGesture>(gesture))
        viewTurn = turns.front().value_or(0);
    bool changed = false;
    if (!(viewTurn == shownView)) {
        shownView = viewTurn;
        changed = true;
    }
    if (turns != shownTurns) {
        for (std::size_t i = 0; i < hands.size() && i < turns.size(); ++i) hands[i].hidden = !turns[i];
        // An orbit that does not play here fades; its circle and dots follow its turn.
        for (std::size_t i = 0; i < others.size(); ++i) {
            // Relies on the order of discNodes: five nodes come first, then a pair for each other
            // orbit, so i = 1 uses 7 and 8.
            const std::size_t circle = 5 + 2 * i;
            if (circle + 1 < discNodes.size()) {
                const double opacity = turns[i + 1] ? 1 : 0.4;
                if (discNodes[circle].opacity != opacity) {
                    discNodes[circle].opacity = discNodes[circle + 1].opacity = opacity;
                    discDirty_ = true;
                }
            }
        }
        shownTurns = turns;
        changed = true;
    }
    // A cycle of 1920 with steps of 240 gives 8; turn 0.5 is then index 4, shown as Step 5 of 8.
    // Without a turn the index is -2, which clears the text.
    const std::int64_t n = std::max<std::int64_t>(focus->cycle / step().value_or(240), 1);
    const int index = turns.front() ? int(Orbits::wrap(std::int64_t(std::floor(*turns.front() * double(n))), n)) : -2;
    if (index != shownStep) {
        shownStep = index;
        stepText = index < 0 ? QString() : QStringLiteral("Step %1 of %2").arg(index + 1).arg(n);
        changed = true;
    }
    const std::size_t before = shownSounding.size() + shownUnison.size();
    // Copied because the two calls below overwrite the sets and return nothing about a change.
    const auto sounding = shownSounding;
    const auto unisonShown = shownUnison;
    lightSounding(*focus, double(tick));
    lightUnison(turns.front());
    if (sounding != shownSounding || unisonShown != shownUnison || before != shownSounding.size() + shownUnison.size())
        changed = true;
    if (changed) update();
    followLiveKeys(*focus);
}

// True means no rebuild is needed, which also holds with the other orbits switched off. Ids are
// compared in order, so the same clips in another order count as a change.
bool OrbitCanvas::othersStillPlaying(std::int64_t at) const {
    if (!EditorViews::shared().orbitOthers() || !focus) return true;
    const std::vector<MidiClip> clips = orbitClips(at, focus->startTicks);
    if (clips.size() != others.size()) return false;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i].id != others[i].clipID) return false;
    return true;
}

// A stopped transport leaves S empty, which puts the glow out. Notes of other clips are keyed by
// clip id plus note id, so equal note ids in two clips stay apart.
void OrbitCanvas::lightSounding(const Orbits::Ring& f, double at) {
    std::set<std::string> S;
    if (session.transportClock().isPlaying()) {
        for (const MidiNote& n : f.sounding(at)) S.insert(n.id);
        for (const Orbits::Ring& r : others)
            for (const MidiNote& n : r.sounding(at)) S.insert(r.clipID + n.id);
    }
    if (S == shownSounding) return;
    shownSounding = std::move(S);
    QPainterPath path;
    const OrbitGeometry& g = geometry;
    const double radius = 0.62 * std::max(g.laneWidth - 5, 3.0) + 3;
    for (const MidiNote& n : f.notes) {
        if (!shownSounding.contains(n.id)) continue;
        const auto j = std::find(lanes.begin(), lanes.end(), n.pitch);
        if (j == lanes.end()) continue;
        const double turn = Orbits::frac(double(n.start - f.offset) / double(f.cycle));
        path.addEllipse(orbitPoint(turn, g.laneMiddle(int(j - lanes.begin()))), radius, radius);
    }
    for (std::size_t i = 0; i < others.size() && i < g.orbitRadii.size(); ++i) {
        const Orbits::Ring& r = others[i];
        for (const MidiNote& n : r.notes) {
            if (!shownSounding.contains(r.clipID + n.id)) continue;
            const double turn = Orbits::frac(double(n.start - r.offset) / double(r.cycle));
            path.addEllipse(orbitPoint(turn, g.orbitRadii[i]), 6, 6);
        }
    }
    glow.path = std::move(path);
}

void OrbitCanvas::lightUnison(std::optional<double> turn) {
    std::set<std::size_t> U;
    if (session.transportClock().isPlaying() && turn) {
        for (std::size_t i = 0; i < strikes.size(); ++i) {
            if (strikes[i].count <= 1) continue;
            // A strike stays lit for 0.035 of a turn after the hand passes it: for one at 0.25,
            // turn 0.27 lights it and 0.30 does not.
            if (Orbits::frac(*turn - strikes[i].turn) < 0.035) U.insert(i);
        }
    }
    if (U == shownUnison) return;
    shownUnison = std::move(U);
    QPainterPath path;
    for (std::size_t i : shownUnison)
        addArc(path, geometry.combinedRadius, strikes[i].turn - 0.012, strikes[i].turn + 0.012);
    unison.path = std::move(path);
}

// Gives held keys a lane while the focus's track is the live target, and takes it away once the
// key is up and the clip has no note of that pitch.
void OrbitCanvas::followLiveKeys(const Orbits::Ring& f) {
    const std::optional<Track> target = session.transport().liveTarget();
    if (!target || target->id != f.trackID) return;
    const std::set<int>& held = session.keyboard().sounding;
    const std::vector<int> notePitches = f.pitches();
    std::set<int> stale;
    for (int p : liveLanes)
        if (!held.contains(p) && std::find(notePitches.begin(), notePitches.end(), p) == notePitches.end()) stale.insert(p);
    if (held == shownLive && stale.empty()) return;
    shownLive = held;
    std::set<int> fresh;
    for (int p : held)
        if (std::find(lanes.begin(), lanes.end(), p) == lanes.end()) fresh.insert(p);
    const std::size_t count = lanes.size();
    if (!stale.empty()) {
        for (int p : stale) liveLanes.erase(p);
        // Released lanes go even when the new ones find no room: 24 lanes less 1 stale plus 2
        // fresh is 25, so neither fresh key gets a lane.
        if (count - stale.size() + fresh.size() > 24) {
            rebuild();
            return;
        }
    } else if (fresh.empty() || count + fresh.size() > 24) {
        return;
    }
    liveLanes.insert(fresh.begin(), fresh.end());
    rebuild();
}

// Forces the next frame to set view, hands and step text afresh: NaN equals nothing, a frame's
// turns have at least one entry, and -1 is not the -2 used for no step. The sounding and unison
// sets may match again, so their paths are emptied here too.
void OrbitCanvas::resetShown() {
    shownTurns.clear();
    shownView = std::nan("");
    shownSounding.clear();
    shownUnison.clear();
    shownStep = -1;
    shownLive.clear();
    glow.path = QPainterPath();
    unison.path = QPainterPath();
}

} // namespace quorl::studio
