#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/plugins/PluginInstance.h"
#include "studio/ui/devices/mavil/MavilPresets.h"

class QMenu;

namespace quorl::studio {

class Mavil2Editor;
class MavilContext;
class MavilPresetBrowser;
class MavilReadoutsView;
class MavilSymbolButton;

// The popover stand-in: a popup frame with the editor's palette; a click outside closes it
// without reaching the button under the pointer, and hiding tells its opener.
class MavilPopover final : public QFrame {
    Q_OBJECT
public:
    explicit MavilPopover(QWidget* parent = nullptr);

signals:
    void hidden();

protected:
    void hideEvent(QHideEvent*) override;
};

// The preset's name between ‹ and ›: the arrows step through the presets with wrap-around, the
// name opens the browser under it.
class MavilPresetField final : public QWidget {
    Q_OBJECT
public:
    explicit MavilPresetField(Mavil2Editor& editor, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    std::vector<PluginPreset> presets() const;
    // The model's preset name when it has one, else the instance's; none before any load.
    std::optional<std::string> currentName() const;
    // Loads the neighbouring preset (one step), then refreshes the editor.
    void step(const std::vector<PluginPreset>& list, const std::optional<std::string>& current, int s);
    void setBrowsing(bool browsing);
    bool browsing() const { return popover_ != nullptr && popover_->isVisible(); }
    MavilPresetBrowser* browser() const { return browser_; }
    MavilPopover* popover() const { return popover_; }
    QAbstractButton* previous() const { return previous_; }
    QAbstractButton* next() const { return next_; }
    QAbstractButton* nameButton() const { return name_; }
    void sync();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    Mavil2Editor& editor_;
    MavilContext& context_;
    QAbstractButton* previous_;
    QAbstractButton* name_;
    QAbstractButton* next_;
    QPointer<MavilPopover> popover_;
    MavilPresetBrowser* browser_ = nullptr;
};

// The editor's top strip: brand, preset field, Mutate, A/B, sound undo and redo, voice mode,
// quality, interface size and the readouts, in one, two or four rows by the width it gets.
class MavilHeader final : public QWidget {
    Q_OBJECT
public:
    explicit MavilHeader(Mavil2Editor& editor, QWidget* parent = nullptr);

    // The ideal widths of the one-, two- and four-row forms, and the form for a width.
    std::array<double, 3> idealWidths() const;
    mavil::HeaderForm formFor(double width) const;
    mavil::HeaderForm form() const { return form_; }
    int heightFor(double width) const;
    QSize sizeHint() const override;

    MavilPresetField* presetField() const { return field_; }
    QAbstractButton* mutate() const { return mutate_; }
    QAbstractButton* slot(int index) const { return slots_[std::size_t(index)]; }
    QAbstractButton* undo() const { return undo_; }
    QAbstractButton* redo() const { return redo_; }
    QAbstractButton* sizeButton() const { return size_; }
    QWidget* divider() const { return divider_; }
    QWidget* brand() const { return brand_; }
    QWidget* voice() const { return voice_; }
    QWidget* actions() const { return actions_; }
    MavilReadoutsView* readouts() const { return readouts_; }
    // The interface size menu as it would open (the caller owns it).
    QMenu* sizeMenu();
    // The device's state as the editor last read it.
    void sync();
    void sound(const std::string& command);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void arrange();
    Mavil2Editor& editor_;
    MavilContext& context_;
    mavil::HeaderForm form_ = mavil::HeaderForm::oneRow;
    QWidget* brand_;
    QWidget* divider_;
    MavilPresetField* field_;
    QWidget* actions_;
    QAbstractButton* mutate_;
    std::array<QAbstractButton*, 2> slots_{};
    QAbstractButton* undo_;
    QAbstractButton* redo_;
    QWidget* voice_;
    QAbstractButton* size_;
    MavilReadoutsView* readouts_;
};

} // namespace quorl::studio
