/*
 * Hosts the canvas as the sole item of a layout without margins and turns change signals into
 * canvas rebuilds. Every connected signal ends in scheduleRebuild, which arms one zero-delay timer
 * and ignores further requests until that timer has fired. The canvas therefore catches up after
 * the current event handling, not inside the signal.
 */
#include "studio/ui/harmony/TonnetzCanvasView.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "studio/ui/support/EditorViews.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/harmony/TonnetzCanvas.h"

namespace quorl::studio {

TonnetzCanvasView::TonnetzCanvasView(Session& session_, QWidget* parent)
    : QWidget(parent), session(session_), canvas_(new TonnetzCanvas(session_, this)) {
    setObjectName(QStringLiteral("tonnetzCanvasView"));
    setAccessibleName(QString::fromStdString(localized("Harmony: chords on the Tonnetz above the clip's chords")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
    // Focus given to this view lands on the canvas, whose key handler deletes and deselects
    // chords.
    setFocusProxy(canvas_);
    // Only what the canvas reads; rhythm, register and voicing are read when a chord is made.
    connect(&session, &Session::stateChanged, this, &TonnetzCanvasView::scheduleRebuild);
    connect(&session, &Session::editorClipIDChanged, this, &TonnetzCanvasView::scheduleRebuild);
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, &TonnetzCanvasView::scheduleRebuild);
    EditorViews& views = EditorViews::shared();
    connect(&views, &EditorViews::harmonyStepChanged, this, &TonnetzCanvasView::scheduleRebuild);
    connect(&views, &EditorViews::harmonyClickChanged, this, &TonnetzCanvasView::scheduleRebuild);
}

void TonnetzCanvasView::scheduleRebuild() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change signalled during it queues another one instead
        // of being dropped.
        pending_ = false;
        ++rebuilds_;
        canvas_->rebuild();
    });
}

} // namespace quorl::studio
