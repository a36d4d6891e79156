#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "studio/model/project/ProjectState.h"
#include "studio/model/devices/sampler/SamplerPatch.h"

class QAbstractButton;
class QMenu;
class QPushButton;

namespace quorl::studio {

class PaletteLabel;
class SegmentBar;
class Session;
class ToolButton;

// The sampler panel's header row: the icon and title, the play mode, the presets menu, bypass,
// the sampler's own window (in the dock only) and removal. It reads the device and the shown
// patch from the panel that holds it and edits through that panel's one edit path.
class SamplerHeader final : public QWidget {
public:
    // What the header asks of its panel.
    struct Host {
        Session& session;
        std::function<const Processor&()> processor;
        std::function<const Track&()> track;
        std::function<QColor()> tint;
        std::function<SamplerPatch()> shown;
        std::function<void(const QString& label, const std::function<void(SamplerPatch&)>& change)> apply;
        // Runs with every shown patch.
        std::function<void(std::function<void(const SamplerPatch&)>)> onPresent;
        // Opens a folder in the file manager; false leaves it to the system's.
        std::function<bool(const std::filesystem::path&)> openFolder;
        bool inWindow = false;
    };

    SamplerHeader(Host host, QWidget* parent);

    // Shows the patch's preset name, play mode and bypass, and whether the sampler's window is open.
    void present(const SamplerPatch& patch);

    SegmentBar* playModeBar() const { return playMode_; }
    QAbstractButton* bypassButton() const { return bypass_; }
    ToolButton* windowButton() const { return window_; } // null in the sampler's own window
    ToolButton* removeButton() const { return remove_; }
    QPushButton* presetsButton() const { return presets_; }
    // The presets menu as it opens, read afresh: the saved presets (or "No presets yet"), a
    // divider, then saving, loading a file and showing the folder. The caller owns it.
    QMenu* presetMenu();
    void savePreset();
    void loadPresetFile();
    // The track's name as a file name the presets folder keeps: "/" and control characters
    // become "-", leading dots go ("Sampler" when nothing is left), then ".quorlsampler".
    static std::string proposedPresetName(const std::string& trackName);
    // One step: "Bypass Device" while the device plays, "Enable Device" while bypassed.
    void toggleBypass();

private:
    Host host_;
    SegmentBar* playMode_ = nullptr;
    QAbstractButton* bypass_ = nullptr;
    ToolButton* window_ = nullptr;
    ToolButton* remove_ = nullptr;
    QPushButton* presets_ = nullptr;
    PaletteLabel* titleName_ = nullptr;
};

} // namespace quorl::studio
