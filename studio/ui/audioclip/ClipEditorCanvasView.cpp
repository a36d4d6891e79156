/*
 * Wraps one canvas child: session, clip and theme signals mark its picture dirty, and the wrapper
 * passes on the clip, the display choice and its own size.
 */
#include "studio/ui/audioclip/ClipEditorCanvasView.h"

#include <QResizeEvent>

#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/audioclip/ClipEditorCanvas.h"

namespace quorl::studio {

ClipEditorCanvasView::ClipEditorCanvasView(Session& session_, QWidget* parent)
    : QWidget(parent), session(session_), canvas_(new ClipEditorCanvas(session_, this)) {
    setObjectName(QStringLiteral("clipEditorCanvas"));
    // With canvas_ as the context object, Qt drops each connection when the canvas is destroyed,
    // so the lambda cannot run after that.
    const auto redraw = [this] { canvas_->markDirty(); };
    connect(&session, &Session::stateChanged, canvas_, redraw);
    connect(&session, &Session::gridChanged, canvas_, redraw);
    connect(&session, &Session::renderingClipIDsChanged, canvas_, redraw);
    connect(&session, &Session::trackColorsChanged, canvas_, redraw);
    connect(&session.clips(), &Clips::clipSelectionChanged, canvas_, redraw);
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, canvas_, redraw);
}

void ClipEditorCanvasView::apply(const std::string& clipID, bool spectrum) {
    canvas_->setClipID(clipID);
    canvas_->setShowsSpectrum(spectrum);
    canvas_->markDirty();
}

void ClipEditorCanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout is set here, so the canvas is sized by hand.
    canvas_->setGeometry(rect());
}

} // namespace quorl::studio
