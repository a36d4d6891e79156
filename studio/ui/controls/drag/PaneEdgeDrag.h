#pragma once

#include "studio/ui/controls/drag/ResizeHandle.h"

#include <QPointer>

#include <string>

namespace quorl::studio {

class Preferences;

// The edge drag of a side pane. The library's handle sits on its trailing edge (wider to the
// right), the inspector's on its leading edge (wider to the left). While the edge moves the
// width lives in `PanelDrag` only, so the window follows every event; the release stores the
// clamped width under "libraryWidth" or "inspectorWidth", once per drag, and clears the live one.
// Main thread only.
class PaneEdgeDrag {
public:
    enum class Pane { library, inspector };

    struct Limits {
        double minimum, maximum;
    };
    static Limits limits(Pane pane) noexcept; // 180…420 and 230…480 points
    static std::string key(Pane pane);
    // start + offset for the library, start − offset for the inspector, clamped.
    static double width(Pane pane, double start, double offset) noexcept;

    // `fallback`: the width shown while the preferences hold none.
    PaneEdgeDrag(Pane pane, Preferences& preferences, double fallback);

    void drag(double offset, ResizeHandle::Phase phase);

    // The pane's handle: a strip 6 points wide centred on the pane's edge, made a child of the
    // pane's parent (so its outer half is not clipped) and kept on the edge as the pane moves.
    static ResizeHandle* attach(QWidget& pane, Pane side, Preferences& preferences, double fallback);
    // The same handle with the pane's own drag rule.
    static ResizeHandle* attach(QWidget& pane, Pane side, ResizeHandle::OnDrag onDrag);

    // Marks every plain container inside `root` as keeping its pixels through a resize (Qt's
    // static contents): a step of the edge then paints only what each widget's new size
    // uncovers, and the widgets inside that move or change size repaint themselves. A plain
    // container is a bare QWidget, a frameless stacked widget or scroll area, or the viewport
    // of such a scroll area, drawing at most a fill of one colour and no style sheet; anything
    // else (a label, a list, a widget of our own that paints) repaints as Qt decides. Widgets
    // made later are not marked, so a pane calls this when an edge drag starts.
    static void keepPixelsOfPlainContainers(QWidget& root);

private:
    Pane pane_;
    QPointer<Preferences> preferences_;
    double fallback_;
    double start_ = 0;
};

} // namespace quorl::studio
