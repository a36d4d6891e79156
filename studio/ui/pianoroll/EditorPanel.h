#pragma once

#include <QVBoxLayout>
#include <QWidget>

#include "studio/ui/pianoroll/PianoRollCanvasView.h"

namespace quorl::studio {

class Session;

// The lower editor of the open clip. Until the panel with its toolbar is built it shows the
// piano roll alone, filling the panel.
class EditorPanel final : public QWidget {
    Q_OBJECT
public:
    explicit EditorPanel(Session& session, QWidget* parent = nullptr)
        : QWidget(parent), notes(new PianoRollCanvasView(session, this)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(notes);
    }

    PianoRollCanvasView* const notes;
};

} // namespace quorl::studio
