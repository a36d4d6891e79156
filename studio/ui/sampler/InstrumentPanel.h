#pragma once

#include "studio/ui/support/StudioViews.h"

namespace quorl::studio {

class Session;

// The instrument panel of the selected track, shown in the lower dock; a labelled
// placeholder until the sampler panel is built.
class InstrumentPanel final : public Placeholder {
    Q_OBJECT
public:
    explicit InstrumentPanel(Session&, QWidget* parent = nullptr) : Placeholder("instrument", parent) {}
};

} // namespace quorl::studio
