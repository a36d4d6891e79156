#pragma once

#include <QString>
#include <QWidget>

#include <string>

#include <optional>

#include "studio/model/project/ProjectState.h"
#include "studio/model/document/SessionTypes.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorl::studio {

class ClipEditorCanvasView;
class ClipSoundBar;
class Explained;
class PitchEditorPanel;
class Session;
class ToolButton;

// The editor of one audio clip in the lower panel: a toolbar naming the clip with the view
// choice ("clipEditor.view": waveform, spectrum or pitch), warping, the recorded tempo (typed,
// detected, halved or doubled), Set Project Tempo, To Sampler, reveal and close; below it the
// clip canvas, or the pitch editor. It follows the session's state itself: `setClip` diffs the
// clip's id, warp and known tempo, and keeps a typed tempo across unrelated refreshes. Every
// change goes through the session as one step. Main thread only.
class AudioClipEditor final : public QWidget {
public:
    AudioClipEditor(Session& session, AudioClip clip, QString tempoText, std::string viewKey, QWidget* parent = nullptr);
    ~AudioClipEditor() override;

    Session& session;
    AudioClip clip;
    QString tempoText;
    const std::string viewKey;

    // The stored view choice; anything but "spectrum" and "pitch" reads as "waveform".
    std::string view() const;
    void setView(const std::string& value);
    void setClip(const AudioClip& next);

    void refreshTempo();
    void toggleWarp();
    void applyTempo();
    void scaleTempo(double factor);
    void applyProjectTempo();
    void detect();
    QString detectHelp() const;
    void setTempoText(const QString& text);

    QLineEdit* tempoField = nullptr;
    QPushButton* warpChip = nullptr;
    QPushButton* halfChip = nullptr;
    QPushButton* doubleChip = nullptr;
    QPushButton* projectTempoChip = nullptr;
    QPushButton* samplerChip = nullptr;
    ToolButton* detectButton = nullptr;
    ToolButton* revealButton = nullptr;
    ToolButton* closeButton = nullptr;
    QLabel* stretching = nullptr;
    ClipSoundBar* soundBar = nullptr;       // none in the pitch view
    ClipEditorCanvasView* canvas = nullptr; // none in the pitch view
    PitchEditorPanel* pitch = nullptr;      // only in the pitch view

private:
    void buildBody();
    void refreshToolbar();
    double startTickInMarkers() const;

    QLabel* name_ = nullptr;
    QLabel* length_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    Explained* warpHelp_ = nullptr;
    Explained* detectHelp_ = nullptr;
    std::optional<ClipTempo> knownShown_;
};

} // namespace quorl::studio
