#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "studio/model/pitch/PitchEditorModel.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/session/Session.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace quorl::studio {

class DragNumberField;
class Explained;
class PitchEditorCanvas;

// The pitch view of the audio clip editor: a tool bar (key and scale menus, Correct, Straighten,
// Vibrato and Glide fields, Join, Reset and a status) over the pitch canvas. Every action works
// on the selected notes, or on all notes when none is selected, and is one step of the session.
// The panel owns the model the canvas shares. Main thread only.
class PitchEditorPanel final : public QWidget {
    Q_OBJECT
public:
    using PitchNote = Notes::PitchNote;

    PitchEditorPanel(Session& session, AudioClip clip, QWidget* parent = nullptr);
    ~PitchEditorPanel() override;

    Session& session;
    const AudioClip& clip() const { return clip_; }
    // Another clip, or the same one refreshed: another source clears the selection and asks for
    // that source's analysis.
    void setClip(AudioClip clip);
    PitchEditorModel& model() { return *model_; }
    PitchEditorCanvas* canvas() const { return canvas_; }

    std::vector<PitchNote> notes() const;
    std::vector<PitchNote> targets() const;
    QString statusText() const;

    // The menus as they open; tests read them.
    std::unique_ptr<QMenu> keyMenu();
    std::unique_ptr<QMenu> scaleMenu();

    QToolButton* keyButton = nullptr;
    QToolButton* scaleButton = nullptr;
    QPushButton* correctButton = nullptr;
    DragNumberField* straightenField = nullptr;
    DragNumberField* vibratoField = nullptr;
    DragNumberField* glideField = nullptr;
    QPushButton* joinButton = nullptr;
    QPushButton* resetButton = nullptr;
    QLabel* status = nullptr;

    void correct();
    void join();
    void reset();
    // Brings every derived text and state up to date.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AudioClip clip_;
    std::unique_ptr<PitchEditorModel> model_;
    PitchEditorCanvas* canvas_ = nullptr;
    Explained* correctHelp_ = nullptr;
    Explained* straightenHelp_ = nullptr;
    Explained* vibratoHelp_ = nullptr;
    Explained* glideHelp_ = nullptr;
    Explained* resetHelp_ = nullptr;
};

} // namespace quorl::studio
