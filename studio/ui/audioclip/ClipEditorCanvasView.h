#pragma once

#include <QWidget>

#include <string>

namespace quorl::studio {

class ClipEditorCanvas;
class Session;

// The clip canvas as the audio clip editor holds it: one canvas filling the wrapper, given the
// clip id and the waveform-or-spectrum choice, and marked dirty on exactly the changes its
// picture reads: the session's state, grid, rendering clips, track colours and clip selection,
// and the theme. A transport tick only moves its playhead.
class ClipEditorCanvasView final : public QWidget {
    Q_OBJECT
public:
    explicit ClipEditorCanvasView(Session& session, QWidget* parent = nullptr);

    Session& session;
    ClipEditorCanvas* canvas() const { return canvas_; }
    // The update rule: a different id refits; the spectrum switch redraws when it changes.
    void apply(const std::string& clipID, bool spectrum);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ClipEditorCanvas* canvas_;
};

} // namespace quorl::studio
