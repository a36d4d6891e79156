// The generic calls on a processor's live plug-in, whatever hosts it: parameters, values as
// text and plain units, the changes and gestures its editor made, its state, presets and
// editor view. They act on the live plug-in only and commit nothing.
//
// A plug-in may throw from any operation; no call lets that through, and a call whose
// plug-in failed answers as if there were none.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/interface/Publish.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/interface/plugins/PluginTable.h"

using quorl::interface::controllable;
using quorl::interface::copyField;
using quorl::interface::copyText;
using quorl::platform::ControllablePlugin;

namespace {

// Runs `body` on the processor's controllable plug-in, or answers `nothing` when there is
// none or the plug-in threw.
template <typename Result, typename Body>
Result onPlugin(quorl_project* project, const char* processor_id, Result nothing, Body&& body) noexcept {
    // The plug-in is looked up again on every call and the pointer is not kept, so a call cannot
    // act on one remembered from earlier. Result is deduced from the fallback value, which is why
    // callers write size_t{0} or uint8_t{255} instead of a bare number.
    ControllablePlugin* plugin = controllable(project, processor_id);
    if (plugin == nullptr) return nothing;
    try {
        return body(*plugin);
    } catch (...) {
        return nothing;
    }
}

// Copies a state into the caller's buffer only when it fits whole; the size either way.
size_t copyBytes(const std::vector<std::uint8_t>& bytes, void* buffer, size_t capacity) noexcept {
    // A 300-byte state with room for 256 writes nothing and returns 300; the caller compares the
    // return with its capacity to know whether the buffer was filled. An empty state skips memcpy,
    // since an empty vector's data pointer may be null.
    if (buffer != nullptr && capacity >= bytes.size() && !bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    return bytes.size();
}

} // namespace

extern "C" {

size_t quorl_plugin_parameter_count(quorl_project* project, const char* processor_id) {
    return onPlugin(project, processor_id, size_t{0},
                    [](ControllablePlugin& plugin) { return plugin.parameters().size(); });
}

quorl_status quorl_plugin_parameter_at(quorl_project* project, const char* processor_id, size_t index,
                                       quorl_plugin_parameter* parameter) {
    // Refused before the lookup, with the same status as a missing plug-in or an index past the
    // end, so the caller cannot tell these cases apart.
    if (parameter == nullptr) return QUORL_STATUS_NOT_FOUND;
    return onPlugin(project, processor_id, QUORL_STATUS_NOT_FOUND, [&](ControllablePlugin& plugin) {
        const std::vector<ControllablePlugin::Parameter>& list = plugin.parameters();
        if (index >= list.size()) return QUORL_STATUS_NOT_FOUND;
        const ControllablePlugin::Parameter& row = list[index];
        // The record is built locally and copied out last. If the plug-in throws while its value
        // is read, the caller's record keeps its earlier contents instead of being half filled.
        quorl_plugin_parameter record{};
        record.id = row.id;
        copyField(record.title, row.title);
        copyField(record.key, row.key);
        copyField(record.units, row.units);
        record.step_count = row.stepCount;
        record.default_value = row.defaultValue;
        // The current value is asked of the plug-in by parameter id, while the default comes from
        // the list row.
        record.value = plugin.normalized(row.id);
        record.writable = row.writable ? 1 : 0;
        record.hidden = row.hidden ? 1 : 0;
        record.program_change = row.programChange ? 1 : 0;
        *parameter = record;
        return QUORL_STATUS_OK;
    });
}

size_t quorl_plugin_parameter_description(quorl_project* project, const char* processor_id, uint32_t parameter_id,
                                          char* buffer, size_t capacity) {
    return onPlugin(project, processor_id, size_t{0}, [&](ControllablePlugin& plugin) -> size_t {
        // The lookup goes by parameter id, not by the index that quorl_plugin_parameter_at takes.
        // An id not in the list gives 0 and leaves the buffer untouched.
        for (const ControllablePlugin::Parameter& row : plugin.parameters())
            if (row.id == parameter_id) return copyText(row.description, buffer, capacity);
        return 0;
    });
}

int quorl_plugin_set_parameter(quorl_project* project, const char* processor_id, uint32_t parameter_id,
                               double value) {
    // NaN and infinities never reach the plug-in. Here 1 means failure and 0 success, the reverse
    // of the convert call below. The value's range and the id are not checked at this level.
    if (!std::isfinite(value)) return 1;
    return onPlugin(project, processor_id, 1, [&](ControllablePlugin& plugin) {
        plugin.setNormalized(parameter_id, value);
        return 0;
    });
}

int quorl_plugin_parameter_convert(quorl_project* project, const char* processor_id, uint32_t parameter_id,
                                   int to_plain, double* out, double value) {
    if (out == nullptr || !std::isfinite(value)) return 0;
    return onPlugin(project, processor_id, 0, [&](ControllablePlugin& plugin) {
        // Conversion goes into a local, so out is written only on success. A non-zero to_plain
        // turns a normalized value into plain units, and zero goes the other way. Returns 1 when
        // converted, 0 otherwise.
        double converted = 0.0;
        const bool done = to_plain != 0 ? plugin.toPlain(parameter_id, value, converted)
                                        : plugin.fromPlain(parameter_id, value, converted);
        if (!done) return 0;
        *out = converted;
        return 1;
    });
}

size_t quorl_plugin_parameter_text(quorl_project* project, const char* processor_id, uint32_t parameter_id,
                                   char* buffer, size_t capacity, double value) {
    if (!std::isfinite(value)) return 0;
    return onPlugin(project, processor_id, size_t{0}, [&](ControllablePlugin& plugin) {
        // The text is for the value passed in, not for the parameter's current one, so a caller
        // can label a position before setting it.
        return copyText(plugin.display(parameter_id, value), buffer, capacity);
    });
}

size_t quorl_plugin_take_changes(quorl_project* project, const char* processor_id, quorl_plugin_change* changes,
                                 size_t capacity, uint32_t* restart_flags) {
    // Cleared first, so a caller with no live plug-in, or one that throws at once, reads 0 and not
    // a stale value.
    if (restart_flags != nullptr) *restart_flags = 0;
    return onPlugin(project, processor_id, size_t{0}, [&](ControllablePlugin& plugin) -> size_t {
        // Flags are taken and handed over before the other steps. If taking the changes throws
        // later, the call returns 0 but the caller still has the flags.
        const std::uint32_t flags = plugin.takeRestartFlags();
        if (restart_flags != nullptr) *restart_flags = flags;
        if ((flags & ControllablePlugin::kRestartLatency) != 0) {
            // refreshLatency is called through the PluginProcessor interface, hence the second
            // lookup by the same id. The plans are rebuilt only when it returns true. A failed
            // rebuild is swallowed by the inner catch so that the pending changes below are still
            // delivered.
            quorl::instrument::PluginProcessor* processor = quorl::interface::livePlugin(project, processor_id);
            if (processor != nullptr && processor->refreshLatency()) {
                // The graph compensates the new latency once the plans are rebuilt.
                try {
                    (void)quorl::interface::republish(*project, false);
                } catch (...) {
                }
            }
        }
        // Taken even when the caller passes no array; such a call still collects the restart flags
        // and handles latency, but returns 0.
        const std::vector<ControllablePlugin::Change> pending = plugin.takeChanges();
        if (changes == nullptr) return 0;
        // The return is the number written, not the number pending: 10 pending changes with room
        // for 4 give 4. The describe calls differ, returning the full count.
        const std::size_t copied = std::min(pending.size(), capacity);
        for (std::size_t i = 0; i < copied; ++i) {
            quorl_plugin_change record{};
            record.id = pending[i].id;
            record.value = pending[i].value;
            changes[i] = record;
        }
        return copied;
    });
}

size_t quorl_plugin_take_gestures(quorl_project* project, const char* processor_id, quorl_plugin_gesture* gestures,
                                  size_t capacity) {
    return onPlugin(project, processor_id, size_t{0}, [&](ControllablePlugin& plugin) -> size_t {
        // Follows the same pattern as the changes: the gestures are taken first, a null array
        // gives 0, and the return is the number written. Each record carries the parameter id and
        // 1 for a beginning or 0 otherwise.
        const std::vector<ControllablePlugin::Gesture> pending = plugin.takeGestures();
        if (gestures == nullptr) return 0;
        const std::size_t copied = std::min(pending.size(), capacity);
        for (std::size_t i = 0; i < copied; ++i) {
            quorl_plugin_gesture record{};
            record.id = pending[i].id;
            record.began = pending[i].began ? 1 : 0;
            gestures[i] = record;
        }
        return copied;
    });
}

size_t quorl_plugin_get_state(quorl_project* project, const char* processor_id, void* buffer, size_t capacity) {
    return onPlugin(project, processor_id, size_t{0}, [&](ControllablePlugin& plugin) -> size_t {
        // The state is gathered afresh on each call. A caller that first asks for the size with a
        // null buffer should check the second return as well, because the state may have grown in
        // between.
        std::vector<std::uint8_t> bytes;
        if (!plugin.state(bytes)) return 0;
        return copyBytes(bytes, buffer, capacity);
    });
}

int quorl_plugin_set_state(quorl_project* project, const char* processor_id, const void* bytes, size_t length) {
    // Null is refused even with a length of 0, while a non-null pointer with length 0 goes on to
    // the plug-in to judge. Returns 0 when the state was accepted and 1 for any failure.
    if (bytes == nullptr) return 1;
    return onPlugin(project, processor_id, 1, [&](ControllablePlugin& plugin) {
        return plugin.setState(static_cast<const std::uint8_t*>(bytes), length) ? 0 : 1;
    });
}

size_t quorl_plugin_rebase_state(quorl_project* project, const char* processor_id, const void* live,
                                 size_t live_length, const void* base, size_t base_length, const uint32_t* ids,
                                 size_t id_count, void* buffer, size_t capacity) {
    // Null ids are allowed only with a count of 0, which passes an empty id list on; live and base
    // must both be present.
    if (live == nullptr || base == nullptr || (ids == nullptr && id_count != 0)) return 0;
    return onPlugin(project, processor_id, size_t{0}, [&](ControllablePlugin& plugin) -> size_t {
        std::vector<std::uint8_t> bytes;
        // The spans only view the caller's memory, so the three inputs must stay valid and
        // unchanged until the call returns. The outcome goes to the caller's buffer under the same
        // whole-or-nothing rule as quorl_plugin_get_state.
        const std::span<const std::uint8_t> into(static_cast<const std::uint8_t*>(live), live_length);
        const std::span<const std::uint8_t> from(static_cast<const std::uint8_t*>(base), base_length);
        const std::span<const std::uint32_t> which(ids, ids == nullptr ? 0 : id_count);
        if (!plugin.rebasedState(into, from, which, bytes)) return 0;
        return copyBytes(bytes, buffer, capacity);
    });
}

size_t quorl_plugin_preset_count(quorl_project* project, const char* processor_id) {
    return onPlugin(project, processor_id, size_t{0},
                    [](ControllablePlugin& plugin) { return plugin.presets().size(); });
}

uint8_t quorl_plugin_preset_at(quorl_project* project, const char* processor_id, size_t index, char* name,
                               size_t capacity) {
    return onPlugin(project, processor_id, uint8_t{255}, [&](ControllablePlugin& plugin) -> uint8_t {
        // The list is fetched again for each index, so walking it by index relies on the plug-in
        // keeping its presets in the same order between calls.
        const std::vector<ControllablePlugin::Preset> list = plugin.presets();
        // 255 marks a missing preset, plug-in or a failure, since 0 and 1 are real answers: 1 for
        // a factory preset, 0 for another. The name is left untouched then.
        if (index >= list.size()) return 255;
        copyText(list[index].name, name, capacity);
        return list[index].factory != 0 ? 1 : 0;
    });
}

quorl_status quorl_plugin_load_preset(quorl_project* project, const char* processor_id, size_t index) {
    // Written without onPlugin because two failures are told apart: no plug-in gives not found,
    // while a plug-in that refuses or throws gives unavailable. onPlugin has one fallback for
    // both. The index goes to the plug-in unchecked.
    ControllablePlugin* plugin = controllable(project, processor_id);
    if (plugin == nullptr) return QUORL_STATUS_NOT_FOUND;
    try {
        return plugin->loadPreset(index) ? QUORL_STATUS_OK : QUORL_STATUS_UNAVAILABLE;
    } catch (...) {
        return QUORL_STATUS_UNAVAILABLE;
    }
}

int quorl_plugin_loaded_preset(quorl_project* project, const char* processor_id, char* name, size_t capacity) {
    return onPlugin(project, processor_id, 0, [&](ControllablePlugin& plugin) {
        std::string loaded;
        // With no loaded preset the name buffer is not touched, so the caller must test the return
        // before reading it.
        if (!plugin.loadedPreset(loaded)) return 0;
        copyText(loaded, name, capacity);
        return 1;
    });
}

bool quorl_plugin_has_editor(quorl_project* project, const char* processor_id) {
    return onPlugin(project, processor_id, false, [](ControllablePlugin& plugin) { return plugin.hasEditor(); });
}

int quorl_plugin_open_editor(quorl_project* project, const char* processor_id, void* parent_view, uint32_t* width,
                             uint32_t* height) {
    // An editor needs a window to live in.
    if (parent_view == nullptr) return 0;
    return onPlugin(project, processor_id, 0, [&](ControllablePlugin& plugin) {
        // The size is received in locals and passed on only once the editor has opened. Either
        // pointer may be null when the caller does not need that dimension.
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        if (!plugin.openEditor(parent_view, w, h)) return 0;
        if (width != nullptr) *width = w;
        if (height != nullptr) *height = h;
        return 1;
    });
}

void quorl_plugin_close_editor(quorl_project* project, const char* processor_id) {
    (void)onPlugin(project, processor_id, 0, [](ControllablePlugin& plugin) {
        // The 0 returned after this is a placeholder: onPlugin needs a value to return, and this
        // call has no outcome to report.
        plugin.closeEditor();
        return 0;
    });
}

void quorl_plugin_set_resize_handler(quorl_project* project, const char* processor_id,
                                     quorl_plugin_resize_handler handler, void* context) {
    (void)onPlugin(project, processor_id, 0, [&](ControllablePlugin& plugin) {
        // Handler and context are passed on together as given, and nothing here owns or frees the
        // context. Without a live plug-in the call does nothing and the handler is not remembered,
        // so it must be set after attaching.
        plugin.setResizeHandler(handler, context);
        return 0;
    });
}

} // extern "C"
