// Plug-ins that run in the plug-in host program: attaching, status, restarts, the editor
// window and its events, the host's process id and late blocks. None is a history step.
#include <algorithm>
#include <string>

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

namespace {

// One Unicode scalar as UTF-8; surrogates and values past U+10FFFF are none.
std::string scalarText(std::uint32_t value) {
    std::string out;
    // Such values give an empty string, so callers see no text instead of malformed UTF-8.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return out;
    // The ranges are tested in rising order, each adding a byte. U+00E9 becomes C3 A9, U+20AC
    // becomes E2 82 AC and U+1F600 becomes F0 9F 98 80.
    if (value < 0x80) {
        // A value of 0 also lands here and gives a string of one NUL character, which is not
        // empty.
        out.push_back(char(value));
    } else if (value < 0x800) {
        out.push_back(char(0xC0 | (value >> 6)));
        out.push_back(char(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(char(0xE0 | (value >> 12)));
        out.push_back(char(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(char(0x80 | (value & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (value >> 18)));
        out.push_back(char(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(char(0x80 | (value & 0x3F)));
    }
    return out;
}

// The explicit length of 2 keeps the NUL in the search set; without it the literal would end there
// and only line breaks would be found.
bool holdsLineBreakOrNul(const std::string& text) { return text.find_first_of(std::string("\n\0", 2)) != std::string::npos; }

} // namespace

// These words go to the engine as they are in attachRemote, so they are part of that interface. A
// value that matches no case falls through to "stock".
const char* Engine::formatText(PluginFormat format) noexcept {
    switch (format) {
    case PluginFormat::audioUnit: return "au";
    case PluginFormat::vst3: return "vst3";
    case PluginFormat::clap: return "clap";
    case PluginFormat::stock: return "stock";
    }
    return "stock";
}

// Spelled out case by case, so reordering the enum cannot change the numbers sent to the engine. A
// value that matches no case counts as 0, like an effect.
std::uint8_t Engine::roleNumber(PluginRole role) noexcept {
    switch (role) {
    case PluginRole::effect: return 0;
    case PluginRole::instrument: return 1;
    case PluginRole::noteEffect: return 2;
    }
    return 0;
}

// Gives one KEY=value pair per line in the map's key order, so equal maps give equal text: A with
// 1 and B with x=y become "A=1", a line break and "B=x=y".
std::string Engine::environmentText(const std::map<std::string, std::string>& environment) {
    // The engine adds every line as a variable of a process that runs third-party code, so a
    // pair that would split into lines of its own choosing (or cut the text short) stays out.
    std::string text;
    for (const auto& [key, value] : environment) {
        // A key with an equals sign would move the split: key "A=B" with value 1 reads back as A
        // with "B=1". Values may contain one. Rejected pairs are skipped without a report.
        if (key.empty() || key.find('=') != std::string::npos || holdsLineBreakOrNul(key) || holdsLineBreakOrNul(value))
            continue;
        // Tests the text built so far, not the position in the map, so skipped pairs leave no
        // blank line and none trails at the end.
        if (!text.empty())
            text.push_back('\n');
        text += key;
        text.push_back('=');
        text += value;
    }
    return text;
}

// Codes without a case here become none, so an unfamiliar code is never taken for a running
// plug-in.
Engine::RemoteStatus Engine::remoteStatus(int code) noexcept {
    switch (code) {
    case QUORL_REMOTE_LOADING: return RemoteStatus::loading;
    case QUORL_REMOTE_READY: return RemoteStatus::ready;
    case QUORL_REMOTE_FAILED: return RemoteStatus::failed;
    case QUORL_REMOTE_STOPPED: return RemoteStatus::stopped;
    default: return RemoteStatus::none;
    }
}

// What the record's number fields mean depends on its kind, so they are read only inside the
// cases. Unknown kinds give nullopt, which takePluginWindowEvents leaves out.
std::optional<Engine::PluginWindowEvent> Engine::windowEvent(const quorl_plugin_window_event& record) {
    switch (record.kind) {
    case 1: return WindowShown{};
    case 2: return WindowHidden{};
    case 3: return WindowClicked{};
    case 4: {
        // Key codes are 16-bit; a wider one is no key this window can have sent.
        if (record.a > 0xFFFF)
            return std::nullopt;
        const auto code = static_cast<std::uint16_t>(record.a);
        // The 2 must be tested first, since the plain key below takes any non-zero value as true.
        // The text is empty when the character is no valid scalar.
        if (record.b == 2)
            return WindowUnusedKey{code, record.flags, scalarText(record.character)};
        return WindowKey{code, record.b != 0, record.flags};
    }
    case 5:
        // Zero selects the preset list and any other value the sidechain list; the chosen number
        // is passed on unchecked.
        if (record.a == 0)
            return WindowPresetChosen{record.b};
        return WindowSidechainChosen{record.b};
    default: return std::nullopt;
    }
}

EngineResult<void> Engine::attachRemote(std::string_view processorID, PluginFormat format, std::string_view bundlePath,
                                        std::string_view pluginID, std::string_view name, PluginRole role,
                                        const std::map<std::string, std::string>& environment) const {
    const std::string processor(processorID), bundle(bundlePath), id(pluginID), label(name);
    // A named local, so its pointer lasts through the call. Pairs that environmentText leaves out
    // do not make the attach fail.
    const std::string variables = environmentText(environment);
    quorl_result result{};
    const quorl_status status =
        quorl_project_attach_remote(handle(), processor.c_str(), formatText(format), bundle.c_str(), id.c_str(),
                                    label.c_str(), roleNumber(role), variables.c_str(), &result);
    if (status != QUORL_STATUS_OK)
        return error(status, result);
    return {};
}

Engine::RemoteState Engine::remoteStatus(std::string_view processorID) const {
    const std::string processor(processorID);
    char buffer[256] = {};
    const int code = quorl_plugin_remote_status(handle(), processor.c_str(), buffer, sizeof buffer);
    // Guarantees an end within the buffer before it is read as text, so at most 255 bytes of the
    // message come through.
    buffer[sizeof buffer - 1] = '\0';
    // The inner call picks the overload that takes an int, which translates the code; it does not
    // call this method again.
    return {remoteStatus(code), decodeUTF8(buffer)};
}

EngineResult<void> Engine::relaunchPlugin(std::string_view processorID) const {
    const std::string processor(processorID);
    quorl_result result{};
    const quorl_status status = quorl_plugin_relaunch(handle(), processor.c_str(), &result);
    if (status != QUORL_STATUS_OK)
        return error(status, result);
    return {};
}

// Gives no outcome back; remoteEditorVisible is the call that asks the engine whether the editor
// shows.
void Engine::showRemoteEditor(std::string_view processorID, std::string_view title, std::uint32_t transientFor) const {
    const std::string processor(processorID), text(title);
    quorl_plugin_show_remote_editor_over(handle(), processor.c_str(), text.c_str(), transientFor);
}

void Engine::hideRemoteEditor(std::string_view processorID) const {
    const std::string processor(processorID);
    quorl_plugin_hide_remote_editor(handle(), processor.c_str());
}

bool Engine::remoteEditorVisible(std::string_view processorID) const {
    const std::string processor(processorID);
    return quorl_plugin_remote_editor_visible(handle(), processor.c_str());
}

void Engine::setRemoteAccessory(std::string_view processorID, const std::vector<std::string>& presets,
                                std::optional<std::int32_t> preset, const std::vector<std::string>& sidechains,
                                std::optional<std::int32_t> sidechain) const {
    const std::string processor(processorID);
    // Nested so that both name arrays are at hand for the one engine call. The zeros returned by
    // the callbacks carry no meaning and are dropped.
    withCStrings(presets, [&](const char* const* presetNames) {
        withCStrings(sidechains, [&](const char* const* sidechainNames) {
            // No selection is sent as -1, which keeps 0 free as a real choice.
            quorl_plugin_set_remote_accessory(handle(), processor.c_str(), presetNames, presets.size(),
                                              preset.value_or(-1), sidechainNames, sidechains.size(),
                                              sidechain.value_or(-1));
            return 0;
        });
        return 0;
    });
}

std::vector<Engine::PluginWindowEvent> Engine::takePluginWindowEvents(std::string_view processorID) const {
    constexpr std::size_t capacity = 64;
    const std::string processor(processorID);
    quorl_plugin_window_event records[capacity] = {};
    // Capped at the array's size, so a larger count from the engine cannot lead the loop past the
    // 64 records.
    const std::size_t count =
        std::min(quorl_plugin_take_window_events(handle(), processor.c_str(), records, capacity), capacity);
    std::vector<PluginWindowEvent> events;
    events.reserve(count);
    // Keeps the engine's order but drops records windowEvent cannot read, so the list may be
    // shorter than the count, even empty after records were taken.
    for (std::size_t i = 0; i < count; ++i)
        if (auto event = windowEvent(records[i]))
            events.push_back(std::move(*event));
    return events;
}

std::int32_t Engine::pluginHostPID(std::string_view processorID) const {
    const std::string processor(processorID);
    return quorl_plugin_host_pid(handle(), processor.c_str());
}

std::uint64_t Engine::pluginLateBlocks(std::string_view processorID) const {
    const std::string processor(processorID);
    return quorl_plugin_late_blocks(handle(), processor.c_str());
}

} // namespace quorl::studio
