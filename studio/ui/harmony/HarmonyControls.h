#pragma once

#include <QWidget>

namespace quorl::studio {

class EditorViews;
class SegmentBar;

// The option bar of the harmony view in the editor panel's toolbar: Click, Step, Rhythm,
// Register and Voicing, each a segmented bar bound to the editors' view options, so a choice is
// stored at once and every other bar on the same options follows it. Main thread only.
class HarmonyControls final : public QWidget {
    Q_OBJECT
public:
    explicit HarmonyControls(EditorViews& settings_, QWidget* parent = nullptr);

    EditorViews& settings;
    SegmentBar* click = nullptr;
    SegmentBar* step = nullptr;
    SegmentBar* rhythm = nullptr;
    SegmentBar* registerBar = nullptr;
    SegmentBar* voicing = nullptr;
};

} // namespace quorl::studio
