#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "studio/model/project/ProjectState.h"
#include "studio/ui/sampler/AddInstrumentMenu.h"
#include "studio/ui/sampler/InstrumentViews.h"

class QPushButton;
class QScrollArea;

namespace quorl::studio {

class Explained;
class PluginControlsView;
class Session;
class ToolButton;

// The panel of a hosted plug-in instrument (or a built-in one without an editor of its own) on
// the instrument page: its name and one state line, the actions on it (reload after a crash,
// its editor window, bypass, replace, remove) and, while an instance is live, its parameters.
// It keeps no state of the device: every look is read again from the session and plug-in
// management when they report a change, and every action goes through the session. The
// parameter list is made once per device, the first time the device is live. Main thread only.
class PluginInstrumentPanel final : public QWidget {
    Q_OBJECT
public:
    PluginInstrumentPanel(Session& session, Processor processor, Track track, QWidget* parent = nullptr);

    // The device's state as the line tells it; the first that holds wins.
    enum class State { missing, crashed, live, loading };
    struct Facts {
        bool missing = false, crashed = false, live = false, editorShown = false, bypassed = false;
        State state() const;
    };
    Facts facts() const;
    // "VST3", "CLAP", "Quorl" for a built-in device, else "Audio Unit" (an Audio Unit's
    // identifier, or none).
    static QString formatWord(const std::optional<std::string>& plugin);
    static QString stateLine(State state, const std::optional<std::string>& plugin, const std::string& trackName);

    // The replace menu's lines: "Sampler" first, then a submenu per maker of the offered
    // instruments, the instrument being replaced left out (its maker keeps its submenu).
    static std::vector<InstrumentMenuEntry> replaceItems(Session& session, const Processor& processor,
                                                         const Track& track,
                                                         const std::vector<PluginComponent>& instruments);
    // Over the catalog as it is now, then popped up at the pointer.
    void presentReplaceMenu();

    // The records as the project holds them now, read again in place.
    void present(const Processor& processor, const Track& track);
    const Processor& processor() const { return processor_; }

    // The parts a test or assistive technology reaches.
    PaletteLabel* nameLabel() const { return name_; }
    PaletteLabel* stateLabel() const { return state_; }
    QPushButton* reloadButton() const { return reload_; }
    QPushButton* editorButton() const { return editor_; }
    QPushButton* bypassButton() const { return bypass_; }
    QPushButton* replaceButton() const { return replace_; }
    ToolButton* removeButton() const { return remove_; }
    // Null until the device first is live.
    PluginControlsView* controls() const { return controls_; }
    // How many parameter lists this panel has made (at most one).
    int controlsMade() const { return controlsMade_; }

    // The bypass chip's step: "Bypass Device" or "Enable Device" by the device as last shown.
    void toggleBypass();
    // Asks first, then removes the device (posted: never from inside the click).
    void remove();

private:
    void refresh();
    Session& session_;
    Processor processor_;
    Track track_;
    PaletteLabel* name_ = nullptr;
    PaletteLabel* state_ = nullptr;
    QPushButton* reload_ = nullptr;
    QPushButton* editor_ = nullptr;
    QPushButton* bypass_ = nullptr;
    Explained* bypassExplanation_ = nullptr;
    QPushButton* replace_ = nullptr;
    ToolButton* remove_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* spacer_ = nullptr;
    PluginControlsView* controls_ = nullptr;
    int controlsMade_ = 0;
    bool wasLive_ = false;
};

} // namespace quorl::studio
