#pragma once

#include <QWidget>

#include <vector>

#include "studio/model/values/AutomationParameter.h"
#include "studio/model/project/ProjectState.h"

class QLabel;
class QPushButton;

namespace quorl::studio {

class AddDeviceMenu;
class AutomatedParameterRow;
class ColorDot;
class DeviceRowCard;
class InspectorSection;
class OutputPicker;
class ParameterSlider;
class RenameableText;
class SendSlots;
class Session;
class StateToggle;
class TrackInputRow;

// One track or bus in the inspector, as three sections: identity and levels (titled by the
// kind of track), "Routing" and "Devices". Built from the session's state when made; after a
// change its host hands it the track again and it pushes the new values into the controls it
// has, building anew only the parts whose shape changed (another input, a lane gaining its
// first point, a device added or changed), so a control under the pointer stays. Every edit
// is a session call; the level sliders preview on the engine while dragged and commit one step
// when released.
class TrackInspector final : public QWidget {
    Q_OBJECT
public:
    TrackInspector(Session& session, Track track, QWidget* parent = nullptr);

    const Track& track() const { return track_; }
    // The track (same id) as the session's state now has it.
    void setTrack(Track track);
    // How many parts were built anew by the last `setTrack` (sections or device rows).
    int partsRebuilt() const { return partsRebuilt_; }
    std::vector<InspectorSection*> sections() const { return sections_; }

    RenameableText* nameText() const { return name_; }
    ColorDot* colorDot() const { return dot_; }
    TrackInputRow* inputRow() const { return input_; }
    QWidget* builtInKeysRow() const { return keys_; }
    // The slider while the level is not automated, else the automated row.
    ParameterSlider* volumeSlider() const { return volume_; }
    ParameterSlider* panSlider() const { return pan_; }
    AutomatedParameterRow* automatedVolume() const { return automatedVolume_; }
    AutomatedParameterRow* automatedPan() const { return automatedPan_; }
    StateToggle* muteToggle() const { return mute_; }
    StateToggle* soloToggle() const { return solo_; }
    QPushButton* deleteButton() const { return delete_; }
    OutputPicker* outputPicker() const { return output_; }
    SendSlots* sendSlots() const { return sends_; }
    QLabel* feedText() const { return feed_; }
    QLabel* noDevicesText() const { return noDevices_; }
    std::vector<DeviceRowCard*> deviceRows() const { return devices_; }
    AddDeviceMenu* addDeviceMenu() const { return add_; }

    // Offers a released level to an automation pass first, then commits "Volume" or "Pan"
    // unless the track (looked up again) already holds the value.
    static void commitLevel(Session& session, const std::string& trackID, const AutomationParameter& parameter,
                            double value);

private:
    // What decides the identity section's rows; anything else is pushed into them.
    struct IdentityShape {
        TrackKind kind = TrackKind::track;
        TrackInput input;
        bool keys = false;
        bool gainAutomated = false;
        bool panAutomated = false;
        friend bool operator==(const IdentityShape&, const IdentityShape&) = default;
    };
    IdentityShape identityShape() const;
    InspectorSection* replaceSection(std::size_t index, InspectorSection* section);
    void refreshDevices();
    QWidget* identity();
    QWidget* routing();
    QWidget* devices();
    QWidget* levelRow(const AutomationParameter& parameter);

    Session& session_;
    Track track_;
    IdentityShape shape_;
    int partsRebuilt_ = 0;
    std::vector<InspectorSection*> sections_;
    RenameableText* name_ = nullptr;
    ColorDot* dot_ = nullptr;
    TrackInputRow* input_ = nullptr;
    QWidget* keys_ = nullptr;
    ParameterSlider* volume_ = nullptr;
    ParameterSlider* pan_ = nullptr;
    AutomatedParameterRow* automatedVolume_ = nullptr;
    AutomatedParameterRow* automatedPan_ = nullptr;
    StateToggle* mute_ = nullptr;
    StateToggle* solo_ = nullptr;
    QPushButton* delete_ = nullptr;
    OutputPicker* output_ = nullptr;
    SendSlots* sends_ = nullptr;
    QLabel* feed_ = nullptr;
    QLabel* noDevices_ = nullptr;
    std::vector<DeviceRowCard*> devices_;
    AddDeviceMenu* add_ = nullptr;
};

} // namespace quorl::studio
