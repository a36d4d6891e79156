#include "studio/ui/app/checks/ScrollCheck.h"

#include <algorithm>

#include "studio/model/text/NumberText.h"

#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/pianoroll/PianoRollCanvas.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>
#include <optional>

namespace quorl::studio {

namespace {

QPointF centre(const QWidget& view) { return QPointF(view.width() / 2.0, view.height() / 2.0); }

// Which way a scroll area can move its document by more than a few points: a scroll area
// with a document widget compares it with the visible part; any other one reads how far its
// scroll bars can travel. Vertical wins.
std::optional<bool> scrollsHorizontally(const QAbstractScrollArea& area) {
    const QSize visible = area.viewport()->size();
    if (const auto* scroll = qobject_cast<const QScrollArea*>(&area)) {
        const QWidget* document = scroll->widget();
        if (document == nullptr) return std::nullopt;
        if (visible.height() + 4 < document->height()) return false;
        if (visible.width() + 4 < document->width()) return true;
        return std::nullopt;
    }
    const auto travel = [](const QScrollBar* bar) { return bar != nullptr ? bar->maximum() - bar->minimum() : 0; };
    if (travel(area.verticalScrollBar()) > 4) return false;
    if (travel(area.horizontalScrollBar()) > 4) return true;
    return std::nullopt;
}

// A scroll area is named after the pane that holds it, else after its document.
std::string scrollAreaName(const QAbstractScrollArea& area) {
    for (const QWidget* up = area.parentWidget(); up != nullptr; up = up->parentWidget()) {
        const std::string name = FrameTimingSweep::className(*up);
        for (const char* word : {"Mixer", "Library", "Inspector"})
            if (name.find(word) != std::string::npos) return name;
    }
    if (const auto* scroll = qobject_cast<const QScrollArea*>(&area); scroll != nullptr && scroll->widget() != nullptr)
        return FrameTimingSweep::className(*scroll->widget());
    return FrameTimingSweep::className(area);
}

} // namespace

std::vector<ScrollCheck::Target> ScrollCheck::targets(QWidget* window) {
    std::vector<Target> found;
    QWidget* content = contentView(window);
    walk(content, [&](QWidget& view) {
        const auto inWindow = [&](QPointF p) { return QPointF(view.mapTo(window, p)); };
        if (qobject_cast<ArrangementCanvas*>(&view) != nullptr) {
            if (view.height() > 60) {
                const QPointF point = inWindow(centre(view) + QPointF(0, 20));
                found.push_back({"arrangement vertical", &view, point, false, window});
                found.push_back({"arrangement horizontal", &view, point, true, window});
            }
        } else if (qobject_cast<PianoRollCanvas*>(&view) != nullptr) {
            if (view.height() > 60) {
                const QPointF point = inWindow(centre(view));
                found.push_back({"piano roll vertical", &view, point, false, window});
                found.push_back({"piano roll horizontal", &view, point, true, window});
            }
        } else if (auto* area = qobject_cast<QAbstractScrollArea*>(&view);
                   area != nullptr && !area->isHidden() && area->width() > 40 && area->height() > 40) {
            if (const auto horizontal = scrollsHorizontally(*area)) {
                const QPoint origin = area->mapTo(window, QPoint(0, 0));
                const std::string name = scrollAreaName(*area) + " " + decimalText(origin.x()) + "," +
                                         decimalText(origin.y()) + " " + decimalText(area->width()) + "x" +
                                         decimalText(area->height());
                found.push_back({name, area, inWindow(centre(*area)), *horizontal, window});
            }
        }
        return true;
    });
    // The editors' canvases are timed first, whatever panes stand left of them in the tree.
    std::stable_partition(found.begin(), found.end(), [](const Target& t) {
        return t.name.starts_with("arrangement ") || t.name.starts_with("piano roll ");
    });
    return found;
}

void ScrollCheck::run(QWidget* window, Done done) {
    targets_.clear();
    if (contentView(window) != nullptr) {
        targets_ = targets(window);
        for (QWidget* other : WindowRegistry::windows()) {
            if (other == window || !other->isVisible() || isPluginPanel(*other)) continue;
            for (Target& target : targets(other)) {
                target.name = other->windowTitle().toStdString() + ": " + target.name;
                targets_.push_back(std::move(target));
            }
        }
    }
    if (targets_.empty()) {
        if (done) done({"no scrollable areas"});
        return;
    }
    sweep(window, targets_.size(), std::move(done));
}

void ScrollCheck::step(std::size_t index, int frame) {
    const Target& target = targets_[index];
    QWidget* window = target.window;
    if (target.view == nullptr || window == nullptr || target.view->window() != window) return;
    // 40 frames one way, 40 back: each run of 40 is one gesture from its beginning to its end.
    const int delta = (frame / 40) % 2 == 0 ? -14 : 14;
    const int within = frame % 40;
    const Qt::ScrollPhase phase = within == 0 ? Qt::ScrollBegin : within == 39 ? Qt::ScrollEnd : Qt::ScrollUpdate;
    const QPoint pixels = target.horizontal ? QPoint(delta, 0) : QPoint(0, delta);
    const QPointF global = window->mapToGlobal(target.point);
    timed([&] {
        QWidget* receiver = window->childAt(target.point.toPoint());
        if (receiver == nullptr) receiver = target.view;
        // Handed straight to the view under the point, as a continuous (trackpad) scroll; the
        // angle delta is what a wheel would give for the same distance, 8 pixels a notch. Qt
        // passes a sent wheel event to no one else, so a view that leaves it hands it to its
        // parent here, up to the window, as a typed one would go.
        for (QWidget* view = receiver; view != nullptr; view = view->isWindow() ? nullptr : view->parentWidget()) {
            QWheelEvent event(view->mapFrom(window, target.point), global, pixels, pixels * 15, Qt::NoButton,
                              Qt::NoModifier, phase, false, Qt::MouseEventSynthesizedByApplication);
            QCoreApplication::sendEvent(view, &event);
            if (event.isAccepted()) break;
        }
    });
}

} // namespace quorl::studio
