#pragma once

#include <QWidget>

namespace quorl::studio {

class Session;
class TonnetzCanvas;

// The harmony view of the open MIDI clip in the editor panel's body: it hosts the Tonnetz
// canvas and keeps it in step with what the canvas reads (the project state, the open clip,
// the theme, and the Step and Click settings). Any number of those changes in one turn of the
// event loop make one rebuild. Main thread only.
class TonnetzCanvasView final : public QWidget {
    Q_OBJECT
public:
    explicit TonnetzCanvasView(Session& session_, QWidget* parent = nullptr);

    Session& session;
    TonnetzCanvas& canvas() const { return *canvas_; }
    // Asks for one rebuild on the next turn of the event loop.
    void scheduleRebuild();
    // How many rebuilds the view has asked of the canvas.
    int rebuilds() const { return rebuilds_; }

private:
    TonnetzCanvas* canvas_;
    bool pending_ = false;
    int rebuilds_ = 0;
};

} // namespace quorl::studio
