/*
 * Fills a wrapper widget edge to edge with one canvas and turns change signals from the session,
 * the theme and the view options into rebuild requests on it. The constructor does all the work:
 * it installs the accessible interfaces, lays out the canvas, then wires the signals.
 */
#include "studio/ui/orbit/OrbitCanvasView.h"

#include <QAccessibleWidget>
#include <QVBoxLayout>

#include "studio/ui/support/EditorViews.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/orbit/OrbitCanvas.h"

namespace quorl::studio {

namespace {

// Serves both the wrapper and the canvas, so either one announces the same name; other kinds of
// text fall back to Qt's widget default.
class OrbitViewAccessible final : public QAccessibleWidget {
public:
    explicit OrbitViewAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("Orbits: the clip as a turning disc");
        return QAccessibleWidget::text(t);
    }
};

} // namespace

OrbitCanvasView::OrbitCanvasView(Session& session_, QWidget* parent)
    : QWidget(parent), session(session_), canvas_(new OrbitCanvas(session_, this)) {
    // A function-local static runs its initializer once per process, so opening further views does
    // not register the factories again.
    static const bool registered = [] {
        registerAccessible(OrbitCanvasView::staticMetaObject.className(),
                           [](QObject* o) -> QAccessibleInterface* { return new OrbitViewAccessible(static_cast<QWidget*>(o)); });
        registerAccessible(OrbitCanvas::staticMetaObject.className(),
                           [](QObject* o) -> QAccessibleInterface* { return new OrbitViewAccessible(static_cast<QWidget*>(o)); });
        return true;
    }();
    (void)registered;
    setObjectName(QStringLiteral("orbitView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(canvas_);
    // Passing canvas_ as the context object ends each connection when the canvas is destroyed, so
    // the captured pointer is not used after that.
    const auto mark = [canvas = canvas_] { canvas->scheduleRebuild(); };
    connect(&session, &Session::stateChanged, canvas_, mark);
    connect(&session, &Session::editorClipIDChanged, canvas_, mark);
    connect(&session, &Session::gridChanged, canvas_, mark);
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, canvas_, mark);
    connect(&EditorViews::shared(), &EditorViews::orbitSizeChanged, canvas_, mark);
    connect(&EditorViews::shared(), &EditorViews::orbitOthersChanged, canvas_, mark);
}

} // namespace quorl::studio
