#pragma once

#include "studio/ui/support/StudioViews.h"

namespace quorl::studio {

class Session;

// The floating action bar for selected clips, laid over the bottom of the canvas. A
// labelled placeholder until the selection bars are built.
class ArrangementSelectionBar final : public Placeholder {
    Q_OBJECT
public:
    explicit ArrangementSelectionBar(Session&, QWidget* parent = nullptr) : Placeholder("selection bar", parent) {}
};

} // namespace quorl::studio
