#pragma once

#include "studio/ui/support/StudioViews.h"

namespace quorl::studio {

class Session;

// The lower editor of the open clip; a labelled placeholder until the piano roll is built.
class EditorPanel final : public Placeholder {
    Q_OBJECT
public:
    explicit EditorPanel(Session&, QWidget* parent = nullptr) : Placeholder("editor", parent) {}
};

} // namespace quorl::studio
