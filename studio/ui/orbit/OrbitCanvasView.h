#pragma once

#include <QWidget>

namespace quorl::studio {

class OrbitCanvas;
class Session;

// The orbit view of the open MIDI clip as the lower editor panel holds it: one canvas filling
// the wrapper, rebuilt (once per turn of the event loop, or at once before a press or a frame)
// on exactly what it reads: the session's state, editor clip and grid, the theme, and the orbit
// size and others options. Follow, tails and drag are read when they apply.
class OrbitCanvasView final : public QWidget {
    Q_OBJECT
public:
    explicit OrbitCanvasView(Session& session, QWidget* parent = nullptr);

    Session& session;
    OrbitCanvas* canvas() const { return canvas_; }

private:
    OrbitCanvas* canvas_;
};

} // namespace quorl::studio
