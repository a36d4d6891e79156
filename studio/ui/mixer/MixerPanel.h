#pragma once

#include "studio/ui/support/StudioViews.h"

namespace quorl::studio {

class Session;

// The mixer shown in the lower dock; a labelled placeholder until the mixer is built.
class MixerPanel final : public Placeholder {
    Q_OBJECT
public:
    explicit MixerPanel(Session&, QWidget* parent = nullptr) : Placeholder("mixer", parent) {}
};

} // namespace quorl::studio
