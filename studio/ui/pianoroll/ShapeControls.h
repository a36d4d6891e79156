#pragma once

#include <QWidget>

class QComboBox;
class QPushButton;

namespace quorl::studio {

class EditorViews;

// The melody shape tool's options: the scale a drawn line lands on ("Scale": the song's key,
// its five-note scale or every semitone) and two chips, "Hold" and "Replace", that look
// prominent exactly while their option is on and toggle it on a click. Bound to the options
// object and following its changes.
class ShapeControls final : public QWidget {
    Q_OBJECT
public:
    explicit ShapeControls(EditorViews& settings, QWidget* parent = nullptr);

    EditorViews& settings;
    QComboBox* scale() const { return scale_; }
    QPushButton* hold() const { return hold_; }
    QPushButton* replace() const { return replace_; }

private:
    void follow();
    QComboBox* scale_;
    QPushButton* hold_;
    QPushButton* replace_;
};

} // namespace quorl::studio
