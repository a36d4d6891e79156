#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/support/StudioViews.h"

namespace quorl::studio {

class Session;

// The sound library on the left of the studio window; a labelled placeholder until the
// library is built.
// Its width is the smaller of `maxWidth` and the live drag width, else the stored width.
class LibraryPanel final : public Placeholder {
    Q_OBJECT
public:
    // `maxWidth` absent: no maximum.
    LibraryPanel(Session&, double storedWidth, std::string tab, std::optional<double> maxWidth = std::nullopt,
                 QWidget* parent = nullptr)
        : Placeholder("library", parent), storedWidth(storedWidth), tab(std::move(tab)) {
        setWidths(storedWidth, maxWidth);
    }
    double storedWidth;
    const std::string tab;
    std::optional<double> maxWidth;

    void setWidths(double stored, std::optional<double> max) {
        storedWidth = stored;
        maxWidth = max;
        double w = PanelDrag::shared().library().value_or(storedWidth);
        if (maxWidth) w = std::min(w, *maxWidth);
        setFixedWidth(static_cast<int>(std::lround(std::max(w, 0.0))));
    }
};

} // namespace quorl::studio
