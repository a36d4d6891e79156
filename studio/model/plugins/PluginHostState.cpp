/*
 * Keeps a record for each plug-in window instead of building any widget: its title, its two
 * actions and a count of how often it was raised. Opening and presenting both mark the id in
 * windowShown and fill its record in windows, but opening a remote plug-in goes to the engine and
 * writes no record here. Closing drops the record, after which focusing that id does nothing.
 */
#include "studio/model/plugins/PluginHost.h"

#include "studio/model/engine/Engine.h"
#include <algorithm>

namespace quorl::studio {

std::optional<PluginEditorLayout> PluginHost::editorLayout(const std::string&) const { return std::nullopt; }

void PluginHost::openWindow(const std::string& processorID, const std::string& title, std::function<void()> onClose,
                            std::function<void()> onFocus) {
    openWindow(processorID);
    windowShown.insert(processorID);
    if (remote.count(processorID) != 0) {
        if (engine != nullptr) engine->showRemoteEditor(processorID, title);
        return;
    }
    Window& window = windows[processorID];
    window.title = title;
    window.onClose = std::move(onClose);
    window.onFocus = std::move(onFocus);
    // Opening again reuses the record, so the count adds up until performClose erases it.
    ++window.raised;
}

void PluginHost::present(QWidget* editor, const std::string& processorID, const std::string& title,
                         std::function<void()> onClose, std::function<void()> onFocus, QWidget*) {
    openWindow(processorID);
    windowShown.insert(processorID);
    Window& window = windows[processorID];
    window.title = title;
    window.editor = editor;
    window.onClose = std::move(onClose);
    window.onFocus = std::move(onFocus);
    ++window.raised;
}

void PluginHost::performClose(const std::string& processorID) {
    visiblePanels.erase(std::remove(visiblePanels.begin(), visiblePanels.end(), processorID), visiblePanels.end());
    const auto found = windows.find(processorID);
    if (found == windows.end()) return;
    // The action is moved out because erasing destroys the record that holds it. It runs last, so
    // it already finds the window gone and may open the same id again.
    auto onClose = std::move(found->second.onClose);
    windows.erase(found);
    if (onClose) onClose();
}

void PluginHost::focusWindow(const std::string& processorID) {
    const auto found = windows.find(processorID);
    if (found != windows.end() && found->second.onFocus) found->second.onFocus();
}

} // namespace quorl::studio
