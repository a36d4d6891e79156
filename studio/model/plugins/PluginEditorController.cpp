/*
 * Embeds an engine-opened plug-in editor in a native Qt widget and keeps the two the same size.
 * Attaching passes the widget's window id to the engine, adopts the size it answers and then
 * installs the resize handler. Later size reports go through that handler as queued calls, which
 * update the preferred size, this widget, its child widgets and the enclosing window.
 */
#include "studio/model/plugins/PluginEditorController.h"

#include "studio/model/engine/Engine.h"

#include <QMetaObject>
#include <QPointer>

namespace quorl::studio {

PluginEditorController::PluginEditorController(const Engine& engine, std::string processorID, QWidget* parent)
    : QWidget(parent), engine_(engine), processorID_(std::move(processorID)),
      preferred_(initialWidth, initialHeight) {
    // A window of its own on the server: the plug-in's editor becomes its X11 child.
    setAttribute(Qt::WA_NativeWindow);
    setGeometry(0, 0, initialWidth, initialHeight);
}

PluginEditorController::~PluginEditorController() { detach(); }

bool PluginEditorController::attach() {
    const auto size = engine_.openPluginEditor(processorID_, static_cast<std::uintptr_t>(winId()));
    // A failed open leaves the flag unset, so a later detach makes no engine call.
    if (!size) return false;
    attached_ = true;
    const QSize opened(int(size->width), int(size->height));
    fit(opened);
    preferred_ = opened;
    engine_.setPluginResizeHandler(processorID_, &PluginEditorController::resizeHandler, this);
    return true;
}

void PluginEditorController::detach() {
    // Lets the destructor run after an explicit detach without closing the editor twice.
    if (!attached_) return;
    // The handler goes before the editor closes, so closing has no callback into this object left
    // to run.
    engine_.setPluginResizeHandler(processorID_, nullptr, nullptr);
    engine_.closePluginEditor(processorID_);
    attached_ = false;
}

QSize PluginEditorController::sizeHint() const { return preferred_; }

void PluginEditorController::resizeHandler(void* context, std::uint32_t width, std::uint32_t height) {
    if (context == nullptr) return;
    auto* controller = static_cast<PluginEditorController*>(context);
    const QPointer<PluginEditorController> guard(controller);
    // Clamped while still unsigned: 4294967295 becomes QWIDGETSIZE_MAX, where a plain cast to int
    // would give -1.
    const QSize size(int(std::min<std::uint32_t>(width, QWIDGETSIZE_MAX)),
                     int(std::min<std::uint32_t>(height, QWIDGETSIZE_MAX)));
    QMetaObject::invokeMethod(
        controller,
        [guard, size] {
            // Checked when the queued call runs, since the controller may have been destroyed
            // after it was posted.
            if (guard) guard->applySize(size);
        },
        Qt::QueuedConnection);
}

void PluginEditorController::applySize(QSize size) {
    preferred_ = size;
    fit(size);
    // A parentless controller is its own window and was already resized by the fit above.
    if (QWidget* top = window(); top != this) top->resize(size);
}

void PluginEditorController::fit(QSize size) {
    resize(size);
    for (QObject* child : children()) {
        // Children can be plain QObjects, which have no geometry to set.
        auto* view = qobject_cast<QWidget*>(child);
        if (view == nullptr) continue;
        view->move(0, 0);
        if (view->size() != size) view->resize(size);
    }
}

} // namespace quorl::studio
