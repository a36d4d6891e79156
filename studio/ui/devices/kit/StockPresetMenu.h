#pragma once

#include <QAbstractButton>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "studio/model/plugins/PluginInstance.h"

namespace quorl::studio {

class Session;
class StockControl;

// One entry of the preset menu: a preset to load, or a category's submenu of them.
struct PresetMenuItem {
    QString title; // plain text, as shown
    std::optional<PluginPreset> preset;
    std::vector<PresetMenuItem> children;
    friend bool operator==(const PresetMenuItem&, const PresetMenuItem&) = default;
};

// The presets grouped by the category their names carry ("Category / Name": the text before the
// first "/" when the name holds " / "), categories in order of first appearance, presets
// without one directly in the menu where the first of them stands.
std::vector<PresetMenuItem> presetMenuModel(const std::vector<PluginPreset>& presets);
// What the menu's label shows of a loaded preset's name: the text after its first "/", trimmed;
// "Presets" when none is loaded.
QString presetLabel(const std::optional<std::string>& name);

// The compact menu of a built-in device's factory presets: its label names the loaded preset,
// its items load one through the session. A preset the device refuses changes nothing and says
// so in a warning notice. Main thread only.
class StockPresetMenu final : public QAbstractButton {
    Q_OBJECT
public:
    StockPresetMenu(Session& session, std::string processorID, QWidget* parent = nullptr);
    // The menu as it would open now.
    std::vector<PresetMenuItem> model() const;
    // Loads the preset as choosing its item does.
    void choose(const PluginPreset& preset);
    void openMenu();
    QString label() const { return text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void reread();
    Session& session_;
    std::string processorID_;
    StockControl* control_;
};

} // namespace quorl::studio
