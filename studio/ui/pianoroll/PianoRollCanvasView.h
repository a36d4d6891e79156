#pragma once

#include <QWidget>

namespace quorl::studio {

class PianoRollCanvas;
class Session;

// The piano-roll canvas as the lower editor panel holds it: one canvas filling the wrapper,
// marked dirty on exactly the changes its picture reads — the session's state, selection,
// editor clip, grid and lane, and the viewport's zoom, origin, top pitch and row height. A tool
// change only sets its cursor. Nothing else (a transport tick, an export) wakes it.
class PianoRollCanvasView final : public QWidget {
    Q_OBJECT
public:
    explicit PianoRollCanvasView(Session& session, QWidget* parent = nullptr);

    Session& session;
    PianoRollCanvas* canvas() const { return canvas_; }

private:
    PianoRollCanvas* canvas_;
};

} // namespace quorl::studio
