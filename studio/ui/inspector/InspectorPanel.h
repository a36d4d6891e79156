#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/support/StudioViews.h"

namespace quorl::studio {

class Session;

// The inspector on the right of the studio window; a labelled placeholder until the
// inspector is built.
// Its width is the smaller of `maxWidth` and the live drag width, else the stored width.
class InspectorPanel final : public Placeholder {
    Q_OBJECT
public:
    // `maxWidth` absent: no maximum.
    InspectorPanel(Session&, double storedWidth, std::optional<double> maxWidth = std::nullopt,
                 QWidget* parent = nullptr)
        : Placeholder("inspector", parent), storedWidth(storedWidth) {
        setWidths(storedWidth, maxWidth);
    }
    double storedWidth;
    std::optional<double> maxWidth;

    void setWidths(double stored, std::optional<double> max) {
        storedWidth = stored;
        maxWidth = max;
        double w = PanelDrag::shared().inspector().value_or(storedWidth);
        if (maxWidth) w = std::min(w, *maxWidth);
        setFixedWidth(static_cast<int>(std::lround(std::max(w, 0.0))));
    }
};

} // namespace quorl::studio
