#pragma once

#include <QWidget>

namespace quorl::studio {

class Session;

// The harmony view of the open MIDI clip (chords on the Tonnetz), made with the session. It
// shows nothing yet.
class TonnetzCanvasView final : public QWidget {
public:
    explicit TonnetzCanvasView(Session& session_, QWidget* parent = nullptr) : QWidget(parent), session(session_) {
        setObjectName(QStringLiteral("tonnetzCanvas"));
    }

    Session& session;
};

} // namespace quorl::studio
