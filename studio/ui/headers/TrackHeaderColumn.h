#pragma once

#include "studio/ui/support/StudioViews.h"

namespace quorl::studio {

class Session;

// The column of track headers left of the canvas; it sizes its own width. A labelled
// placeholder until the track headers are built.
class TrackHeaderColumn final : public Placeholder {
    Q_OBJECT
public:
    explicit TrackHeaderColumn(Session& session, QWidget* parent = nullptr) : Placeholder("headers", parent), session_(session) {}
    Session& session() const { return session_; }

private:
    Session& session_;
};

} // namespace quorl::studio
