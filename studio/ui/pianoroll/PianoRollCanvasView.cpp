#include "studio/ui/pianoroll/PianoRollCanvasView.h"

#include "studio/model/session/Session.h"
#include "studio/ui/pianoroll/PianoRollCanvas.h"

#include <QVBoxLayout>

namespace quorl::studio {

PianoRollCanvasView::PianoRollCanvasView(Session& session_, QWidget* parent)
    : QWidget(parent), session(session_), canvas_(new PianoRollCanvas(session_, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(canvas_);
    const auto mark = [canvas = canvas_] { canvas->markDirty(); };
    connect(&session, &Session::stateChanged, canvas_, mark);
    connect(&session, &Session::selectionChanged, canvas_, mark);
    connect(&session, &Session::editorClipIDChanged, canvas_, mark);
    connect(&session, &Session::gridChanged, canvas_, mark);
    // The picture does not show the tool: a tool change sets the cursor and repaints nothing.
    connect(&session, &Session::pianoToolChanged, canvas_, &PianoRollCanvas::updateCursor);
    connect(&session, &Session::editorLaneChanged, canvas_, mark);
    // The view's own changes: a sideways scroll moves the picture it has.
    const auto moved = [canvas = canvas_] { canvas->markMoved(); };
    PianoRollViewport* viewport = &session.pianoViewport();
    connect(viewport, &PianoRollViewport::pixelsPerTickChanged, canvas_, moved);
    connect(viewport, &PianoRollViewport::originTickChanged, canvas_, moved);
    connect(viewport, &PianoRollViewport::topPitchChanged, canvas_, moved);
    connect(viewport, &PianoRollViewport::noteHeightChanged, canvas_, moved);
}

} // namespace quorl::studio
