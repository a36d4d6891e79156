/*
 * Resizes a side pane from its edge and keeps the handle on that edge. The attach overload taking
 * preferences wraps a PaneEdgeDrag in the handle's callback; each phase then runs through drag,
 * which turns the offset into a clamped width, publishes it in the shared PanelDrag and, on
 * release, stores it. An event filter on the pane moves the handle along with it. A separate
 * helper marks containers whose pixels can survive a resize.
 */
#include "studio/ui/controls/drag/PaneEdgeDrag.h"

#include "studio/model/seams/Preferences.h"
#include "studio/ui/controls/drag/PanelDrag.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPalette>
#include <QScrollArea>
#include <QStackedWidget>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace quorl::studio {

PaneEdgeDrag::Limits PaneEdgeDrag::limits(Pane pane) noexcept {
    return pane == Pane::library ? Limits{180, 420} : Limits{230, 480};
}

std::string PaneEdgeDrag::key(Pane pane) { return pane == Pane::library ? "libraryWidth" : "inspectorWidth"; }

double PaneEdgeDrag::width(Pane pane, double start, double offset) noexcept {
    const Limits l = limits(pane);
    const double raw = pane == Pane::library ? start + offset : start - offset;
    // Clamping would let a value that is not a number through, and infinities also end at the
    // minimum here. For finite input, an inspector starting at 300 with offset 100 gives 200,
    // which is raised to 230.
    if (!std::isfinite(raw)) return l.minimum;
    return std::clamp(raw, l.minimum, l.maximum);
}

PaneEdgeDrag::PaneEdgeDrag(Pane pane, Preferences& preferences, double fallback)
    : pane_(pane), preferences_(&preferences), fallback_(fallback) {}

void PaneEdgeDrag::drag(double offset, ResizeHandle::Phase phase) {
    PanelDrag& live = PanelDrag::shared();
    const auto current = pane_ == Pane::library ? live.library() : live.inspector();
    if (phase == ResizeHandle::Phase::began) {
        // The start width stays fixed for the whole gesture because offsets count from the press.
        // A live width wins over the stored one, and the fallback serves when nothing is stored or
        // the preferences object is gone.
        start_ = current.value_or(preferences_ ? preferences_->number(key(pane_)).value_or(fallback_) : fallback_);
    }
    const double next = width(pane_, start_, offset);
    const auto set = [&](std::optional<double> value) {
        if (pane_ == Pane::library) live.setLibrary(value);
        else live.setInspector(value);
    };
    if (phase != ResizeHandle::Phase::ended) {
        set(next);
        return;
    }
    // Stored before the live width is cleared, so whoever turns back to the preferences on that
    // change finds the new width.
    if (preferences_) preferences_->set(key(pane_), next);
    set(std::nullopt);
}

namespace {

// Keeps a handle centred on its pane's edge and over the pane's neighbours.
class EdgeFollower final : public QObject {
public:
    // Being a child of the handle, the follower is deleted with it and needs no other owner.
    EdgeFollower(QWidget& pane, ResizeHandle& handle, PaneEdgeDrag::Pane side)
        : QObject(&handle), pane_(&pane), handle_(&handle), side_(side) {
        pane.installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: place(); break;
        default: break;
        }
        return false;
    }

private:
    void place() {
        if (!pane_ || !handle_) return;
        const QRect g = pane_->geometry();
        // QRect::right() is the last column inside the pane, hence the + 1: a library pane at x 0
        // and 240 wide has its edge at 240, and the handle covers 237 to 242.
        const int edge = side_ == PaneEdgeDrag::Pane::library ? g.right() + 1 : g.left();
        handle_->setGeometry(edge - 3, g.top(), 6, g.height());
        handle_->setVisible(pane_->isVisible());
        handle_->raise();
    }
    QPointer<QWidget> pane_;
    QPointer<ResizeHandle> handle_;
    PaneEdgeDrag::Pane side_;
};

} // namespace

ResizeHandle* PaneEdgeDrag::attach(QWidget& pane, Pane side, Preferences& preferences, double fallback) {
    // Copies of the callback share this one rule, so the start width saved at began is there for
    // the later phases, and the rule lives as long as the callback does.
    auto rule = std::make_shared<PaneEdgeDrag>(side, preferences, fallback);
    return attach(pane, side, [rule](double offset, ResizeHandle::Phase phase) { rule->drag(offset, phase); });
}

ResizeHandle* PaneEdgeDrag::attach(QWidget& pane, Pane side, ResizeHandle::OnDrag onDrag) {
    auto* handle = new ResizeHandle(ResizeHandle::Axis::horizontal, QStringLiteral("Drag to resize"), std::move(onDrag),
                                    pane.parentWidget() != nullptr ? pane.parentWidget() : &pane);
    handle->setObjectName(side == Pane::library ? QStringLiteral("libraryEdge") : QStringLiteral("inspectorEdge"));
    new EdgeFollower(pane, *handle, side);
    return handle;
}

namespace pane_edge_detail {

// Exact types only (`typeid`): a subclass may paint what its size decides, and a subclass
// without Q_OBJECT reads as its base through the meta-object.
bool isPlainContainer(const QWidget& widget) {
    if (widget.testAttribute(Qt::WA_StyledBackground) || !widget.styleSheet().isEmpty()) return false;
    // A gradient or texture can change with the widget's size, so only a fill of one colour keeps
    // its old pixels valid.
    if (widget.autoFillBackground() && widget.palette().brush(widget.backgroundRole()).style() != Qt::SolidPattern)
        return false;
    const std::type_info& type = typeid(widget);
    if (type == typeid(QWidget)) {
        // A viewport shows what its scroll view paints on it: plain only under a bare scroll area.
        auto* view = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
        return view == nullptr || view->viewport() != &widget || typeid(*view) == typeid(QScrollArea);
    }
    // A frame is drawn along the edges, so a resize would leave its old right and bottom lines
    // standing in the kept pixels.
    if (type == typeid(QStackedWidget)) return static_cast<const QFrame&>(widget).frameShape() == QFrame::NoFrame;
    if (type == typeid(QScrollArea)) return static_cast<const QFrame&>(widget).frameShape() == QFrame::NoFrame;
    return false;
}

} // namespace pane_edge_detail

// The search covers all descendants but not the root itself, and passes over child windows.
void PaneEdgeDrag::keepPixelsOfPlainContainers(QWidget& root) {
    for (QWidget* child : root.findChildren<QWidget*>())
        if (!child->isWindow() && pane_edge_detail::isPlainContainer(*child))
            child->setAttribute(Qt::WA_StaticContents);
}

} // namespace quorl::studio
