#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "studio/model/project/ProjectState.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace quorl::studio {

class AudioClipEditor;
class DragNumberField;
class Explained;

namespace soundbar {
// "+0.0 dB", "-96.0 dB".
std::string gainText(double decibels);
// "+0 st" for a whole number, else "+7.50 st".
std::string transposeText(double semitones);
// "Fades 50 ms · none".
std::string fadesText(std::int64_t fadeIn, std::int64_t fadeOut);
// The Audio menu's item texts: "+6 dB", "-0.3 dBFS" ("0 dBFS" for 0), and the gain step's label.
std::string gainItemText(double decibels);
std::string normalizeItemText(double dBFS);
std::string gainLabel(double decibels);
} // namespace soundbar

// The row under the audio clip editor's toolbar: gain (heard live while dragged), Normalize,
// transpose with Formants, the stretch mode, direction, the fade lengths and, with a selection,
// its range and actions. It holds nothing of its own: `refresh` rebuilds it from the clip's sound
// and the session's clip selection, and every change is one step of the session. Main thread only.
class ClipSoundBar final : public QWidget {
public:
    explicit ClipSoundBar(AudioClipEditor& editor, QWidget* parent = nullptr);

    AudioClipEditor& editor;
    void refresh();
    // The sound with one field replaced, committed under the label.
    void commit(const ClipSound& sound, const std::string& label);
    void warpSelection();
    std::unique_ptr<QMenu> stretchMenu();
    std::unique_ptr<QMenu> moreMenu();
    // The destructive edits of the clip's recording, over the selection or the whole clip.
    std::unique_ptr<QMenu> audioMenu();

    DragNumberField* gainField = nullptr;
    QPushButton* normalizeButton = nullptr;
    DragNumberField* transposeField = nullptr;
    QCheckBox* formants = nullptr;
    QToolButton* stretchButton = nullptr;
    QPushButton* reverseButton = nullptr;
    QLabel* fades = nullptr;
    QLabel* hint = nullptr;
    QLabel* range = nullptr;
    QPushButton* warpSelectionButton = nullptr;
    QToolButton* moreButton = nullptr;
    QToolButton* audioButton = nullptr;

private:
    Explained* audioHelp_ = nullptr;
    bool refreshing_ = false;
};

} // namespace quorl::studio
