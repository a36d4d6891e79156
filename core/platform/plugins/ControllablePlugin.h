#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::platform {

// What the engine interface drives on the control (main) thread for a hosted plug-in or a
// built-in device: parameters with normalised and plain values and display texts, changes and
// gestures made inside the plug-in, restart flags, state, presets and the editor. It has no
// state of its own. Every operation takes a parameter's `id`, never a list position.
//
// The virtual operations are declared in their table-slot order (after the two destructor
// slots); keep it.
//
// [control-thread] Every operation. A host hands values to its audio side through its own
// atomics and rings; the interface takes no lock itself.
class ControllablePlugin {
public:
    // One published parameter, in the plug-in's own order.
    struct Parameter {
        std::uint32_t id = 0;        // the format's id; for a built-in device its table index
        std::string title;           // display name
        std::string units;           // empty when the format gives none
        std::int32_t stepCount = 0;  // steps of a discrete parameter; 0 continuous
        double defaultValue = 0.0;   // normalised 0 to 1
        bool writable = true;
        bool hidden = false;         // not for a generic parameter list
        bool bypass = false;         // the plug-in's own bypass switch
        bool programChange = false;  // selects the plug-in's program
        std::string key;             // built-in devices only; empty for hosted plug-ins
        std::string description;     // built-in devices only; empty for hosted plug-ins

        friend bool operator==(const Parameter&, const Parameter&) = default;
    };

    // A value the plug-in set by itself (its editor, its logic, a preset it loaded).
    struct Change {
        std::uint32_t id = 0;
        double value = 0.0;  // normalised

        friend bool operator==(const Change&, const Change&) = default;
    };

    // The start (began) or end of a user's drag in the plug-in's editor.
    struct Gesture {
        std::uint32_t id = 0;
        bool began = false;

        friend bool operator==(const Gesture&, const Gesture&) = default;
    };

    struct Preset {
        std::string name;
        // 1 for a preset that comes with the plug-in, 0 for one found as a file. The engine
        // interface reports 255 past the end, so 255 is never a valid value.
        std::uint8_t factory = 0;

        friend bool operator==(const Preset&, const Preset&) = default;
    };

    // The bits of takeRestartFlags(); no other bit is ever set.
    static constexpr std::uint32_t kRestartLatency = 1u << 0;     // the latency may have changed
    static constexpr std::uint32_t kRestartParameters = 1u << 1;  // read values and list again

    // Called by the host when the plug-in asks to resize its editor, with the context given to
    // setResizeHandler.
    using ResizeHandler = void (*)(void* context, std::uint32_t width, std::uint32_t height);

    ControllablePlugin() = default;
    ControllablePlugin(const ControllablePlugin&) = delete;
    ControllablePlugin& operator=(const ControllablePlugin&) = delete;
    virtual ~ControllablePlugin();

    // 1. [control-thread] True when a renderer (the live engine or an export) is about to call
    //    process regularly, false when it stopped. Default: nothing.
    virtual void setRendering(bool rendering);
    // 2. [control-thread] The list as last read from the plug-in; valid until the host reads it
    //    again (after restart bit 1 was handed out).
    virtual const std::vector<Parameter>& parameters() const = 0;
    // 3. [control-thread] The current value, normalised; 0 for an unknown id.
    virtual double normalized(std::uint32_t id) const = 0;
    // 4. [control-thread] A live change (not an automation point), handed to the plug-in in a
    //    thread-safe way. The caller has refused non-finite values.
    virtual void setNormalized(std::uint32_t id, double value) = 0;
    // 5. [control-thread] Shows a value in the editor without treating it as an edit (automation
    //    playing). Default: nothing.
    virtual void showValue(std::uint32_t id, double value);
    // 6. [control-thread] The plug-in's text for a normalised value; empty when it has none.
    virtual std::string display(std::uint32_t id, double value) const = 0;
    // 7. [control-thread] Normalised to the plug-in's units; false, `plain` untouched, for an
    //    unknown id or when the format cannot.
    virtual bool toPlain(std::uint32_t id, double value, double& plain) const = 0;
    // 8. [control-thread] The reverse of toPlain.
    virtual bool fromPlain(std::uint32_t id, double plain, double& value) const = 0;
    // 9. [control-thread] The values the plug-in set by itself since the last call, each handed out
    //    once.
    virtual std::vector<Change> takeChanges() = 0;
    // 10. [control-thread] Hands out and clears the restart flags.
    virtual std::uint32_t takeRestartFlags() = 0;
    // 11. [control-thread] Gesture begins and ends since the last call, oldest first, each handed
    //     out once. Default: none.
    virtual std::vector<Gesture> takeGestures();
    // 12. [control-thread] Replaces `bytes` with the complete state; false when the plug-in cannot
    //     save.
    virtual bool state(std::vector<std::uint8_t>& bytes) const = 0;
    // 13. [control-thread] Restores a state that `state` produced; false when refused.
    virtual bool setState(const std::uint8_t* data, std::size_t size) = 0;
    // 14. [control-thread] Builds in `bytes` the state `into` with the values of the parameters
    //     `ids` taken from the state `from`; false when the plug-in cannot. Default: false, `bytes`
    //     untouched.
    virtual bool rebasedState(std::span<const std::uint8_t> into, std::span<const std::uint8_t> from,
                              std::span<const std::uint32_t> ids, std::vector<std::uint8_t>& bytes) const;
    // 15. [control-thread] The presets offered now, in a fixed order; loadPreset takes indexes into
    //     this list.
    virtual std::vector<Preset> presets() const = 0;
    // 16. [control-thread] Loads the preset at `index` of the last list; false out of range or
    //     refused.
    virtual bool loadPreset(std::size_t index) = 0;
    // 17. [control-thread] The plug-in has its own editor view.
    virtual bool hasEditor() const = 0;
    // 18. [control-thread] Creates the editor inside the native parent window and reports its size;
    //     false when it cannot.
    virtual bool openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) = 0;
    // 19. [control-thread] Destroys an open editor; harmless when none is open.
    virtual void closeEditor() = 0;
    // 20. [control-thread] Replaces the resize handler and its context.
    virtual void setResizeHandler(ResizeHandler handler, void* context) = 0;
    // 21. [control-thread] The user may resize the editor. Default: false.
    virtual bool editorResizable() const;
    // 22. [control-thread] Adjusts a proposed size, in place, to one the plug-in accepts. Default:
    //     unchanged.
    virtual void constrainEditorSize(std::uint32_t& width, std::uint32_t& height);
    // 23. [control-thread] The editor's container now has this size. Default: nothing.
    virtual void setEditorSize(std::uint32_t width, std::uint32_t height);
    // 24. [control-thread] For a plug-in whose state keeps the name of the preset it was loaded
    //     from: that name as listed (empty when none) in `name`, and true. Default: false, `name`
    //     untouched.
    virtual bool loadedPreset(std::string& name) const;

    // [any-thread] A preset name as listed: `text` without leading and trailing tabs, line
    // feeds, carriage returns and spaces (empty when nothing else is left).
    static std::string presetName(std::string_view text);
};

} // namespace quorl::platform
