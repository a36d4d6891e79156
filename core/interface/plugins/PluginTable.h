#pragma once

// Looking up the live plug-in of a processor in the handle's plug-in table, and the text
// copies every plug-in call shares.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/instrument/PluginProcessor.h"
#include "core/interface/ProjectHandle.h"
#include "core/platform/plugins/ControllablePlugin.h"
#include "core/platform/plugins/stock/StockPlugin.h"

namespace quorl::interface {

// [control-thread] The live plug-in attached under the processor id, or null for a null
// handle, a null or empty id, or an id with nothing attached.
instrument::PluginProcessor* livePlugin(quorl_project* project, const char* processorId) noexcept;
// [control-thread] That plug-in's controllable side, or null when it has none.
platform::ControllablePlugin* controllable(quorl_project* project, const char* processorId) noexcept;
// [control-thread] That plug-in when it is a built-in device, or null.
platform::StockPlugin* stockPlugin(quorl_project* project, const char* processorId) noexcept;

// [any-thread] Copies `text` into the caller's buffer when there is one and its capacity is
// not 0: at most capacity - 1 bytes and a NUL. Returns the full length either way.
inline std::size_t copyText(std::string_view text, char* buffer, std::size_t capacity) noexcept {
    if (buffer != nullptr && capacity != 0) {
        const std::size_t copied = std::min(text.size(), capacity - 1);
        if (copied != 0) std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    return text.size();
}

// [any-thread] Copies `text` into a fixed field of a cleared record, cut at the field's size
// less one byte; the NUL is the record's own zero.
template <std::size_t N>
void copyField(char (&field)[N], std::string_view text) noexcept {
    const std::size_t copied = std::min(text.size(), N - 1);
    if (copied != 0) std::memcpy(field, text.data(), copied);
    field[copied] = '\0';
}

} // namespace quorl::interface

namespace quorl::interface {

// [control-thread] The shared last steps of every attach call: points the plug-in at the
// output engine's transport, puts it into the table under the processor id (which has none
// yet), republishes (whatever that gives) and answers status 0 with `message`, revision 0.
quorl_status attachPlugin(quorl_project& project, const char* processorId,
                          std::unique_ptr<instrument::PluginProcessor> plugin, const char* message,
                          quorl_result* result);

} // namespace quorl::interface
