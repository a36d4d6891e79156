#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "studio/model/project/ProjectState.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class QStackedWidget;

namespace quorl::studio {

class AudioClipEditor;
class GridMenu;
class HarmonyControls;
class NoteSelectionBar;
class OrbitCanvasView;
class OrbitControls;
class PianoRollCanvasView;
class SegmentBar;
class Session;
class ShapeControls;
class ToolButton;
class TonnetzCanvasView;

// The lower dock's editor of the clip open in the session: for a MIDI clip a toolbar over the
// piano roll, the orbit view or the harmony view (chosen by the stored `view` text: "notes",
// "orbits" or "harmony"), for an audio clip the audio clip editor, and with nothing open an
// offer to make a MIDI clip at the playhead's bar. The toolbar takes one row when its ideal
// width fits and folds into two rows otherwise; its parts are made once and moved between the
// rows. Each part follows only the session state it shows (clip, notes, tool, grid, view,
// colours), never the transport. The panel edits nothing itself: its controls set session
// state, the view options and the stored view text. Main thread only.
class EditorPanel final : public QWidget {
    Q_OBJECT
public:
    EditorPanel(Session& session, std::string viewKey = "midiEditor.view", std::string viewDefault = "notes",
                QWidget* parent = nullptr);

    Session& session;
    const std::string viewKey;
    const std::string viewDefault;

    // The stored view text (its default when none is stored); any text other than "orbits" or
    // "harmony" shows the piano roll.
    std::string view() const;
    void setView(const std::string& value);

    // The body's three cases and the MIDI layout's parts.
    QWidget* body() const;
    QWidget* emptyState() const { return emptyState_; }
    QWidget* pianoToolbar() const { return toolbar_; }
    QWidget* leading() const { return leading_; }
    QWidget* viewControls() const { return viewControls_; }
    QWidget* trailing() const { return trailing_; }
    SegmentBar* toolPicker() const { return toolPicker_; }
    bool twoRows() const { return twoRows_; }
    // The width the one-row toolbar asks for: its parts, spacings, least gap and paddings.
    int oneRowWidth() const;

    // The controls inside, for the window's tests and sweeps.
    QLabel* trackName() const { return name_; }
    QLabel* clipLength() const { return length_; }
    SegmentBar* viewSwitch() const { return viewSwitch_; }
    ShapeControls* shapeControls() const { return shapeControls_; }
    GridMenu* gridMenu() const { return gridMenu_; }
    OrbitControls* orbitControls() const { return orbitControls_; }
    HarmonyControls* harmonyControls() const { return harmonyControls_; }
    QPushButton* quantizeButton() const { return quantize_; }
    QLabel* noteCount() const { return count_; }
    ToolButton* wholeClipButton() const { return whole_; }
    ToolButton* closeButton() const { return close_; }
    QPushButton* newClipButton() const { return newClip_; }
    QLabel* emptyInstruction() const { return instruction_; }
    PianoRollCanvasView* pianoRoll() const { return pianoRoll_; }
    OrbitCanvasView* orbitView() const { return orbitView_; }
    TonnetzCanvasView* tonnetzView() const { return tonnetzView_; }
    AudioClipEditor* audioEditor() const { return audioEditor_; }

    // The tick where "New MIDI Clip" puts a clip for the playhead at `position` (sample
    // frames): the start of the bar at or before it, never before 0.
    static std::int64_t newClipTick(const MusicalClock& clock, std::int64_t position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void buildEmptyState();
    void followClip();
    void followView();
    void followTool();
    void followNotes();
    void followEmpty();
    void fitToolbar();
    void showRows(bool two);
    void focusPianoRoll();
    void createClip();
    void closeEditor();

    QStackedLayout* body_ = nullptr;
    QWidget* midi_ = nullptr;
    QWidget* audio_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QStackedLayout* rows_ = nullptr;
    QWidget* oneRow_ = nullptr;
    QWidget* firstRow_ = nullptr;
    QWidget* secondRow_ = nullptr;
    QWidget* twoRowPage_ = nullptr;
    bool twoRows_ = false;
    QWidget* leading_ = nullptr;
    QWidget* viewControls_ = nullptr;
    QWidget* trailing_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* length_ = nullptr;
    SegmentBar* viewSwitch_ = nullptr;
    SegmentBar* toolPicker_ = nullptr;
    ShapeControls* shapeControls_ = nullptr;
    GridMenu* gridMenu_ = nullptr;
    OrbitControls* orbitControls_ = nullptr;
    HarmonyControls* harmonyControls_ = nullptr;
    QPushButton* quantize_ = nullptr;
    QLabel* count_ = nullptr;
    ToolButton* whole_ = nullptr;
    ToolButton* close_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* notesPage_ = nullptr;
    PianoRollCanvasView* pianoRoll_ = nullptr;
    NoteSelectionBar* selectionBar_ = nullptr;
    OrbitCanvasView* orbitView_ = nullptr;
    TonnetzCanvasView* tonnetzView_ = nullptr;
    AudioClipEditor* audioEditor_ = nullptr;
    QPushButton* newClip_ = nullptr;
    QLabel* instruction_ = nullptr;
    QString tempoText_; // the audio clip editor's own tempo field
    std::optional<MidiClip> shownClip_; // the clip the toolbar was last built for
};

} // namespace quorl::studio
