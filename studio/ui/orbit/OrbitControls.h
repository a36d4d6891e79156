#pragma once

#include <QWidget>

class QPushButton;

namespace quorl::studio {

class EditorViews;
class SegmentBar;

// The option bar of the orbit view in the editor panel's toolbar: Size (Arc, Whole), Drag
// (Paint, Spin) and the Tails, Follow and Others chips, bound to the editors' view options. It
// keeps no state: what it shows is read from the options whenever one changes.
class OrbitControls final : public QWidget {
    Q_OBJECT
public:
    explicit OrbitControls(EditorViews& settings, QWidget* parent = nullptr);

    EditorViews& settings;

    SegmentBar* size() const { return size_; }
    SegmentBar* drag() const { return drag_; }
    QPushButton* tails() const { return tails_; }
    QPushButton* follow() const { return follow_; }
    QPushButton* others() const { return others_; }

private:
    void refresh();

    SegmentBar* size_;
    SegmentBar* drag_;
    QPushButton* tails_;
    QPushButton* follow_;
    QPushButton* others_;
};

} // namespace quorl::studio
