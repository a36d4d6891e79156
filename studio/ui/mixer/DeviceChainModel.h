#pragma once

#include "studio/model/plugins/PluginHost.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/session/Session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

// What choosing an item of a device menu does, as data, so the menus can be read and compared
// without a session; the renderer hands it to the session when the item is chosen.
struct DeviceCommand {
    enum class Kind {
        none,
        nudge,          // `processor` by `index` (−1 up, +1 down) within its stage
        moveTo,         // `processor` to `index` of its stage
        clearSidechain, // `processor` keyed by nothing
        toggleSource,   // `track` feeding key input `index` of `processor`, or no longer
        addPlugin,      // `component` onto `track`, its window opened
        addSampler,     // a sampler with the starting patch onto `track`, then opened
        addDrumKit,     // a drum kit onto `track`, then opened
        addTrim,        // the built-in trim onto `track`, one "Add Trim" step
    };
    Kind kind = Kind::none;
    std::string processor;
    std::string track;
    std::int64_t index = 0;
    std::optional<PluginComponent> component;
    friend bool operator==(const DeviceCommand&, const DeviceCommand&) = default;
};

// One line of a device menu: an item, a disabled title, a submenu (non-empty `children`) or a
// divider. Titles are plain texts; names from the project and the catalogue among them.
struct DeviceMenuItem {
    std::string title;
    bool checked = false;
    bool enabled = true;
    bool divider = false;
    std::vector<DeviceMenuItem> children;
    DeviceCommand command;

    static DeviceMenuItem line() {
        DeviceMenuItem item;
        item.divider = true;
        return item;
    }
    static DeviceMenuItem heading(std::string title) {
        DeviceMenuItem item;
        item.title = std::move(title);
        item.enabled = false;
        return item;
    }
    friend bool operator==(const DeviceMenuItem&, const DeviceMenuItem&) = default;
};

using DeviceMenu = std::vector<DeviceMenuItem>;

// ---------------------------------------------------------------- order and drops

// A row's two ways of taking a drop: a device of the chain moved (no add-device drag under
// way), or a new device or instrument dragged in.
enum class DropMode { reorder, add };
using Placement = Devices::DevicePlacement;

// Where a drop `y` points down a row `rowHeight` high lands. A row of a point or less counts
// as 1 high. Reorder: the upper half is before, the rest (and not a number) after. Add: the
// upper third before, the lower third after, the middle, both thirds and not a number replace.
Placement dropZone(double y, double rowHeight, DropMode mode);

// "Move Up", "Move Down", "Move to Top", "Move to Bottom" between two dividers, the ones at the
// device's end of the stage greyed; nothing for a stage of fewer than two. A device the stage
// does not list counts as its first.
DeviceMenu deviceOrderMenuModel(const std::vector<Processor>& stage, const Processor& device);

// The text a device row's drag carries, and the device it names; none for any other text.
inline constexpr std::string_view deviceRowPrefix = "quorl-device:";
// Our own device-row drags carry this type beside the text, so a text from elsewhere can never
// be taken for a move.
inline constexpr const char* deviceRowMimeType = "application/x-quorl-device-row";
std::string deviceRowText(const std::string& processorID);
std::optional<std::string> deviceRowSource(std::string_view text);

// Whether a dragged device may be moved next to `target`: another device of the same track
// and stage.
bool movesWithin(const ProjectState& state, const std::string& draggedID, const Processor& target);

// ---------------------------------------------------------------- sidechain

// "None" (checked without sources), then for each key input a divider, its name as a title
// when it has one, and the eligible sources checked from `keys(input)`. Fewer than two input
// names count as one unnamed input.
DeviceMenu sidechainItemsModel(const Processor& device, const std::vector<std::string>& inputs,
                               const std::vector<Track>& sources);

// ---------------------------------------------------------------- slots

// A device's state as the slots see it; missing wins over stopped.
enum class DeviceStatus { running, missing, stopped, loading };
DeviceStatus deviceStatus(const Processor& device, const PluginHost& host);

enum class DeviceKind { plugin, sampler, trim };
DeviceKind deviceKind(const Processor& device);

// The name a slot shows: built-in devices and samplers lose a leading "Quorl " when the name
// is at least 7 characters long; hosted plug-ins keep theirs.
std::string displayName(const Processor& device);

// What one insert slot shows.
struct SlotLook {
    std::string text;
    enum class Dot { accent, dim, amber } dot = Dot::accent;
    bool dimmed = false;      // the label in `dim`
    bool halfOpacity = false; // a plug-in not yet live
    std::string hover;
    friend bool operator==(const SlotLook&, const SlotLook&) = default;
};
// The slot of a channel strip; `master` gives the plainer master slot (no trim level, no
// stopped state, no half opacity, no hover text).
SlotLook slotLabel(const Processor& device, DeviceStatus status, bool master = false);

// ---------------------------------------------------------------- add-device menu

// What the add-device menu reads besides the catalogue lists.
struct AddDeviceContext {
    const ProjectState* state = nullptr;
    std::optional<Processor> instrument; // the track's instrument
    bool hasDrumKit = false;             // its sampler holds a kit
    std::vector<PluginComponent> instruments, noteEffects, effects;
};

// The menu for the track: instrument, sampler, drums, note effects, trim and effects for a
// track; the trim and effects for a bus (or an unknown id); the master effects on "@master".
// Plug-in lists group by maker, makers ordered ignoring case and stably.
DeviceMenu addDeviceMenuModel(const AddDeviceContext& context, const std::string& trackID);

// ---------------------------------------------------------------- master strip

struct PeakText {
    std::string text;
    bool clip = false; // in the clip colour; otherwise dim
    friend bool operator==(const PeakText&, const PeakText&) = default;
};
// The held master peak (linear) as text.
PeakText masterPeakText(float hold);

// The inserts' natural height for `devices` devices.
inline double masterInsertsNaturalHeight(std::size_t devices) { return 20.0 * static_cast<double>(devices) + 21.0; }
// The inserts' box in a strip `stripHeight` high with inserts `natural` high: none under 200.
std::optional<double> masterInsertsHeight(double stripHeight, double natural);
// Whether the strip has room for the peak text.
inline bool masterShowsPeak(double stripHeight) { return stripHeight >= 170; }

} // namespace quorl::studio
