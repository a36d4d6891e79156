#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/devices/mavil/MavilControls.h"

class QLineEdit;

namespace quorl::studio {

class MavilMacroStrip;

// One macro: its knob, its name (double-click renames it) and its value with how many slots it
// drives.
class MavilMacroItem final : public QWidget {
    Q_OBJECT
public:
    MavilMacroItem(MavilContext& context, ParamWatch* watch, MavilMacroStrip& strip, int index, QWidget* parent = nullptr);
    QString name() const;
    QString status() const;
    int targets() const { return targets_; }
    MavilKnob* knob() const { return knob_; }
    QLineEdit* entry() const { return entry_; }
    // Where the name line stands, in the item's coordinates.
    QRectF nameRect() const;
    // Follows a new name: the knob speaks it and the line shows it.
    void renamed();
    const int index;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    friend class MavilMacroStrip;
    void setTargets(int targets);
    void openEntry(const QString& text);
    void closeEntry();
    MavilContext& context_;
    ParamWatch* watch_;
    MavilMacroStrip& strip_;
    MavilKnob* knob_;
    QPointer<QLineEdit> entry_;
    int targets_ = 0;
};

// The eight macro knobs below the pages: one row when the editor is at least 1200 × z wide,
// else two rows of four.
class MavilMacroStrip final : public QWidget {
    Q_OBJECT
public:
    struct Names {
        std::function<std::vector<std::string>()> get;
        std::function<void(int, const std::string&)> set;
    };
    // `renamed` runs after a new name reached the device (the editor commits and refreshes).
    MavilMacroStrip(MavilContext& context, ParamWatch* watch, Names names, std::function<void()> renamed,
                    QWidget* parent = nullptr);
    // The width the editor has for its content; the strip takes the height its arrangement needs.
    void setAvailableWidth(double width);
    bool oneRow() const;
    MavilMacroItem* item(int index) const { return items_[std::size_t(index)]; }
    // The macro being renamed, if any.
    std::optional<int> renaming() const { return renaming_; }
    void beginRename(int index);
    void commitRename();
    void cancelRename();
    // The shown name of macro `index`: its stored name, or the fallback "Macro n".
    QString nameOf(int index) const;
    // Counts every macro's targets again (after a slot's source or amount changed).
    void recount();
    // The names may have changed (the editor read them again).
    void namesChanged();
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    MavilContext& context_;
    Names names_;
    std::function<void()> renamed_;
    std::array<MavilMacroItem*, 8> items_{};
    double width_ = 0;
    std::optional<int> renaming_;
};

} // namespace quorl::studio
