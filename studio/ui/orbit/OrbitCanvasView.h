#pragma once

#include <QWidget>

namespace quorl::studio {

class Session;

// The orbit view of the open MIDI clip (the clip as a turning disc, a ring per pitch), made
// with the session. It shows nothing yet.
class OrbitCanvasView final : public QWidget {
public:
    explicit OrbitCanvasView(Session& session_, QWidget* parent = nullptr) : QWidget(parent), session(session_) {
        setObjectName(QStringLiteral("orbitCanvas"));
    }

    Session& session;
};

} // namespace quorl::studio
