/*
 * Opens, measures, raises, hides and closes the windows of plug-in editors. An opening goes to the
 * engine for a remote plug-in with an editor of its own; otherwise it raises the panel already in
 * windows, or asks the instance for an editor, waits for its size and ends in present, which
 * stores the new panel. A missing or never sized editor leads to the generic one. Steps that may
 * run later hold a weak copy of alive_ and check it first. The window rules and the parameter
 * filter work on their arguments alone and need no host.
 */
#include "studio/model/plugins/PluginHost.h"

#include "studio/model/engine/Engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace quorl::studio {

namespace plugin_windows_detail {

// A panel without a window: what the host keeps when no studio made its panels (the model's
// own tests, tools). It records the window's state and runs the actions as a window would.
class HeadlessPanel final : public PluginPanel {
public:
    // The editor is only pointed to: this panel neither parents nor deletes it.
    HeadlessPanel(QWidget* editor, PluginWindowFactory::Setup setup)
        : editor_(editor), title_(std::move(setup.title)), onClose_(std::move(setup.onClose)),
          onFocus_(std::move(setup.onFocus)), attached_(!setup.detached) {}

    std::string title() const override { return title_; }
    void setTitle(const std::string& title) override { title_ = title; }
    void setAttached(bool attached) override { attached_ = attached; }
    bool attached() const override { return attached_; }
    void orderFront() override { visible_ = true; }
    void orderOut() override { visible_ = false; }
    bool visible() const override { return visible_; }
    void performClose() override {
        // Hidden before the action runs, so an action that asks the host for its visible panels no
        // longer finds this one.
        visible_ = false;
        if (onClose_) onClose_();
    }
    void activate() override {
        visible_ = true;
        if (onFocus_) onFocus_();
    }
    std::optional<PluginEditorLayout> layout() const override { return std::nullopt; }
    QWidget* editor() const override { return editor_; }

private:
    QWidget* editor_;
    std::string title_;
    std::function<void()> onClose_;
    std::function<void()> onFocus_;
    bool attached_;
    // On show from the start, as a panel from the factory is, so it counts in visiblePanels
    // without an orderFront.
    bool visible_ = true;
};

// One strict number: the whole text must be it.
std::optional<double> number(std::string_view text) {
    double value = 0;
    // from_chars ignores the locale and skips no leading blank. It stops at the first character
    // that does not fit: "700px" ends after "700" and is refused by the next line.
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    // Out of range ("1e400") reads as not finite.
    if (problem == std::errc::result_out_of_range) return HUGE_VAL;
    // Only an empty text still carries this error here: nothing was read, but its start is also
    // its end, so the length check let it through.
    if (problem != std::errc{}) return std::nullopt;
    return value;
}

std::string shortest(double value) {
    char buffer[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same double:
    // 700.0 becomes "700" and 0.1 stays "0.1". It adds no terminating zero, hence the string built
    // from two pointers.
    const auto [end, problem] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (problem != std::errc{}) return "0";
    return std::string(buffer, end);
}

// The generic editor for the device: the studio's hook first, then the instance's own.
void openGenericEditor(PluginHost& host, const std::string& id, const std::string& title,
                       std::function<void()> onClose, std::function<void()> onFocus) {
    // Marked before an editor is looked for, so the id is in the set even when none turns up and
    // no panel opens.
    host.genericEditors.insert(id);
    QWidget* editor = PluginHost::parameterEditor ? PluginHost::parameterEditor(id) : nullptr;
    if (editor == nullptr) {
        const auto found = host.instances.find(id);
        if (found != host.instances.end() && found->second) editor = found->second->genericEditor();
    }
    if (editor == nullptr) return;
    QWidget* accessory = PluginHost::titleAccessory ? PluginHost::titleAccessory(id) : nullptr;
    host.present(editor, id, title, std::move(onClose), std::move(onFocus), accessory);
}

} // namespace plugin_windows_detail

std::function<std::set<int>()>& PluginPanel::hostPIDs() {
    // Built at the first call, so it can be installed from any start-up code whatever the order of
    // initialisation. Callers assign through the reference, and must test it for empty before
    // calling it.
    static std::function<std::set<int>()> source;
    return source;
}

// ---------------------------------------------------------------- rules

QPoint PluginWindowRules::cascadeTopLeft(const QRect& studioFrame, int frameWidth, int visiblePanels) {
    const double middle = studioFrame.x() + studioFrame.width() / 2.0;
    // With the studio at x 100 and 1000 wide, a frame 400 wide and two panels on show, the middle
    // is 600, the centred left edge 400 and the offset 48: the panel goes to x 448, and 138 below
    // the studio's top.
    const int offset = 24 * std::max(0, visiblePanels);
    return {int(std::lround(middle - frameWidth / 2.0)) + offset, studioFrame.y() + 90 + offset};
}

QRect PluginWindowRules::keptOnScreen(const QRect& frame, const QRect& visibleArea) {
    // The size is settled before the position, because the right and bottom limits below depend on
    // it.
    const int width = std::min(frame.width(), visibleArea.width() - 24);
    const int height = std::min(frame.height(), visibleArea.height() - 24);
    int x = std::max(frame.x(), visibleArea.x() + 12);
    // In an area from 0 to 1000, a frame 300 wide at x 900 moves to 688. One 1200 wide was cut to
    // 976, and both limits then give 12. The edge is x plus width because QRect::right() is one
    // less.
    x = std::min(x, visibleArea.x() + visibleArea.width() - 12 - width);
    int y = std::max(frame.y(), visibleArea.y() + 12);
    y = std::min(y, visibleArea.y() + visibleArea.height() - 12 - height);
    return {x, y, width, height};
}

std::optional<QSizeF> PluginWindowRules::sizeOverride(const char* value) {
    if (value == nullptr) return std::nullopt;
    const std::string_view text(value);
    std::vector<double> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The last part has no "x" after it, and find then gives npos. Capping it at the text's
        // size matters: npos + 1 wraps to 0, and the loop would start over for ever. "700x400" is
        // cut at 3 and at 7, then start is 8 and the loop ends.
        const std::size_t cut = std::min(text.find('x', start), text.size());
        const std::string_view part = text.substr(start, cut - start);
        start = cut + 1;
        if (part.empty()) continue;
        const auto read = plugin_windows_detail::number(part);
        if (!read) continue; // words are passed over
        // A number that is no size at all ("nan", "inf", "1e400", 0, below 0) spoils the whole value.
        if (!std::isfinite(*read) || *read <= 0) return std::nullopt;
        numbers.push_back(*read);
    }
    // Counted after empty parts and words have dropped out, so "700xx400" still reads, while "700"
    // and "700x400x300" do not.
    if (numbers.size() != 2) return std::nullopt;
    return QSizeF(numbers[0], numbers[1]);
}

QString PluginWindowRules::sizeText(QSizeF size) {
    using plugin_windows_detail::shortest;
    return QString::fromStdString("{" + shortest(size.width()) + ", " + shortest(size.height()) + "}");
}

QSizeF PluginWindowRules::sizeFromText(const QString& text) {
    std::string body = text.trimmed().toStdString();
    // The length is tested first because front and back are undefined on an empty text.
    if (body.size() < 2 || body.front() != '{' || body.back() != '}') return {};
    body = body.substr(1, body.size() - 2);
    const std::size_t comma = body.find(',');
    if (comma == std::string::npos) return {};
    // sizeText writes a blank after the comma, and number refuses a leading blank, so " 400" has
    // to be trimmed before it reads.
    auto trimmed = [](std::string_view part) {
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        return part;
    };
    const auto width = plugin_windows_detail::number(trimmed(std::string_view(body).substr(0, comma)));
    // Everything after the first comma belongs to the height, so a third number spoils the text:
    // in "{1,2,3}" the height part is "2,3", which is not one number.
    const auto height = plugin_windows_detail::number(trimmed(std::string_view(body).substr(comma + 1)));
    if (!width || !height || !std::isfinite(*width) || !std::isfinite(*height)) return {};
    return {*width, *height};
}

// ---------------------------------------------------------------- the host's windows

void PluginHost::openWindow(const std::string& processorID, const std::string& title, std::function<void()> onClose,
                            std::function<void()> onFocus) {
    const std::string id = processorID; // the caller's text may live in what changes below
    windowShown.insert(id); // opening a window counts as touching the plug-in
    if (remote.contains(id)) {
        // Still starting or stopped: the session reloads a stopped one instead.
        if (!instances.contains(id) || crashed.contains(id) || engine == nullptr) return;
        if (engine->pluginHasEditor(id)) {
            // Stored before the engine is asked to show the window, so the actions are in place
            // when it appears. They replace those of an earlier opening.
            remoteWindows[id] = RemoteWindow{std::move(onClose), std::move(onFocus)};
            if (onRemoteWindowWillShow) onRemoteWindowWillShow(id);
            engine->showRemoteEditor(id, title, studioWindowNumber ? studioWindowNumber() : 0);
            // The host makes its window at the first show and fills its pop-ups only from
            // menus sent after that: the ones sent just before are sent again.
            if (onRemoteWindowWillShow) onRemoteWindowWillShow(id);
            return;
        }
        // Without an editor of its own its generic editor opens in a panel of ours.
    }
    // A closed panel is still in windows, only hidden, so this also brings it back with its old
    // editor. The panel keeps the actions it was made with; the ones passed now are not used.
    if (Window* panel = window(id)) {
        panel->setTitle(title);
        panel->setAttached(!(windowFactory != nullptr && windowFactory->detached()));
        panel->orderFront();
        return;
    }
    const auto found = instances.find(id);
    if (found == instances.end() || !found->second) return;
    const std::weak_ptr<int> alive = alive_;
    // A shared copy, so the instance outlives the request even if its entry leaves instances while
    // the editor is being made.
    std::shared_ptr<PluginInstance> instance = found->second;
    instance->requestEditor([this, alive, id, title, onClose, onFocus](QWidget* editor) {
        if (alive.expired()) {
            if (editor != nullptr && windowFactory != nullptr) windowFactory->discard(editor);
            return;
        }
        if (editor == nullptr) {
            plugin_windows_detail::openGenericEditor(*this, id, title, onClose, onFocus);
            return;
        }
        // The second wait: the editor exists but may not have a size yet. The reply can come
        // within this call or after several retries, so the callback owns copies of all it needs.
        awaitSize(editor, 0, [this, alive, editor, id, title, onClose, onFocus](bool sized, QSize) {
            if (alive.expired()) {
                if (windowFactory != nullptr) windowFactory->discard(editor);
                return;
            }
            if (sized) {
                present(editor, id, title, onClose, onFocus, titleAccessory ? titleAccessory(id) : nullptr);
                return;
            }
            // The plug-in's editor never sized itself: close it before the generic one opens,
            // or it would stay open, unseen, in the abandoned controller.
            if (windowFactory != nullptr) windowFactory->discard(editor);
            plugin_windows_detail::openGenericEditor(*this, id, title, onClose, onFocus);
        });
    });
}

void PluginHost::openOwnWindow(const std::string& processorID, const std::string& title,
                               const std::function<QWidget*()>& editor, std::function<void()> onFocus) {
    // Unlike openWindow, this leaves windowShown alone, so opening such a window sets no mark that
    // wasTouched reads.
    const std::string id = processorID;
    if (Window* panel = window(id)) {
        panel->setTitle(title);
        panel->setAttached(!(windowFactory != nullptr && windowFactory->detached()));
        panel->orderFront();
        return;
    }
    // Built only when there is no panel to raise; a second call for the same id never makes a
    // second widget.
    QWidget* built = editor ? editor() : nullptr;
    if (built != nullptr) present(built, id, title, nullptr, std::move(onFocus), nullptr);
}

void PluginHost::present(QWidget* editor, const std::string& processorID, const std::string& title,
                         std::function<void()> onClose, std::function<void()> onFocus, QWidget* accessory) {
    const std::string id = processorID;
    PluginWindowFactory::Setup setup;
    setup.title = title;
    setup.onClose = std::move(onClose);
    setup.onFocus = std::move(onFocus);
    setup.accessory = accessory;
    setup.detached = windowFactory != nullptr && windowFactory->detached();
    // Counted before the new panel enters windows, so the first panel gets 0 and sits without a
    // cascade offset.
    setup.visiblePanels = int(visiblePanels().size());
    std::unique_ptr<Window> panel;
    if (windowFactory != nullptr)
        panel = windowFactory->present(editor, std::move(setup));
    else
        panel = std::make_unique<plugin_windows_detail::HeadlessPanel>(editor, std::move(setup));
    // Assigning frees a panel stored earlier under this id. When the factory makes none, the entry
    // stays as it was.
    if (panel) windows[id] = std::move(panel);
}

void PluginHost::awaitSize(QWidget* editor, int attempt, std::function<void(bool, QSize)> then) {
    // Without a studio nothing can be measured: the headless panel takes the editor as it is.
    if (windowFactory == nullptr) {
        then(true, QSize());
        return;
    }
    if (const auto size = windowFactory->editorSize(editor)) {
        then(true, *size);
        return;
    }
    // The first look is attempt 0, so a limit of 3 would mean four looks and three waits. Without
    // a scheduler no later look is possible, and the wait fails at once.
    if (attempt >= lastSizeAttempt || scheduler == nullptr) {
        then(false, QSize());
        return;
    }
    const std::weak_ptr<int> alive = alive_;
    // The retry takes over the callback, so it is answered once at most. If the host is gone by
    // then it is not called at all, and the editor is discarded here instead.
    scheduler->after(sizeRetry, [this, alive, editor, attempt, then = std::move(then)]() mutable {
        if (alive.expired()) {
            if (windowFactory != nullptr) windowFactory->discard(editor);
            return;
        }
        awaitSize(editor, attempt + 1, std::move(then));
    });
}

void PluginHost::performClose(const std::string& processorID) {
    // A hidden panel is passed over, so its close action does not run a second time. The panel
    // itself stays in windows for the next opening.
    if (Window* panel = window(processorID); panel != nullptr && panel->visible()) panel->performClose();
}

void PluginHost::focusWindow(const std::string& processorID) {
    if (Window* panel = window(processorID)) panel->activate();
}

void PluginHost::hideWindow(const std::string& processorID) {
    const std::string id = processorID;
    // The panel is looked for first because a remote plug-in without its own editor shows the
    // generic one in a panel here, which the engine cannot hide.
    if (window(id) != nullptr) {
        performClose(id);
        return;
    }
    if (remote.contains(id) && engine != nullptr) engine->hideRemoteEditor(id);
}

PluginHost::Window* PluginHost::window(const std::string& processorID) const {
    const auto found = windows.find(processorID);
    // The map keeps ownership: the pointer holds only until the entry is replaced or erased, so it
    // should not be kept across calls that run actions.
    return found == windows.end() ? nullptr : found->second.get();
}

std::optional<PluginEditorLayout> PluginHost::editorLayout(const std::string& processorID) const {
    const Window* panel = window(processorID);
    return panel == nullptr ? std::nullopt : panel->layout();
}

std::set<int> PluginHost::hostPIDs(Engine& forEngine) const {
    std::set<int> pids;
    for (const auto& id : remote)
        if (const std::int32_t pid = forEngine.pluginHostPID(id); pid > 0) pids.insert(pid);
    return pids;
}

std::vector<std::string> PluginHost::visiblePanels() const {
    std::vector<std::string> ids;
    for (const auto& [id, panel] : windows)
        if (panel && panel->visible()) ids.push_back(id);
    return ids;
}

std::vector<std::string> PluginHost::openWindowIDs() const {
    auto ids = visiblePanels();
    if (engine != nullptr)
        for (const auto& id : remote)
            if (engine->remoteEditorVisible(id)) ids.push_back(id);
    return ids;
}

void PluginHost::setLocalWindowsShown(bool shown) {
    localWindowsShown = shown;
    if (shown) {
        // The list is emptied before any panel is raised, so showing twice raises nothing twice.
        // An id whose panel has since left windows is skipped.
        for (const auto& id : std::exchange(hiddenWhileInactive, {}))
            if (Window* panel = window(id)) panel->orderFront();
    } else {
        // Only panels on show are noted, so those the user had closed stay closed on return, and
        // hiding twice adds no id again. orderOut runs no close action, and the ids are a copy
        // that hiding cannot disturb.
        for (const auto& id : visiblePanels()) {
            hiddenWhileInactive.push_back(id);
            window(id)->orderOut();
        }
    }
    if (onLocalWindowsShown) onLocalWindowsShown(shown);
}

void PluginHost::closeAll() {
    for (const auto& id : remote)
        if (engine != nullptr) engine->hideRemoteEditor(id);
    remote.clear();
    remoteWindows.clear();
    crashed.clear();
    // Every plug-in closes its editor while the window it embeds into still exists; closing
    // the panels first would destroy that window under an open editor.
    for (const auto& [id, instance] : instances)
        if (instance) instance->detach();
    // Each closing runs its panel's close action, which may look at the host again.
    auto closing = std::move(windows);
    // A moved-from map may still hold anything by the standard's terms; clearing it makes sure
    // that the close actions find no windows here.
    windows.clear();
    hiddenWhileInactive.clear();
    for (auto& [id, panel] : closing)
        if (panel && panel->visible()) panel->performClose();
    // The panels are freed only after every close action has run.
    closing.clear();
}

// ---------------------------------------------------------------- the parameter list's rule

std::vector<const LiveParameter*> PluginControls::visible(const std::vector<std::unique_ptr<LiveParameter>>& parameters,
                                                          const std::optional<std::string>& plugin) {
    // The pointers are borrowed from the parameters, in their order, and hold only as long as
    // those do.
    std::vector<const LiveParameter*> shown;
    shown.reserve(parameters.size());
    const auto model = std::find_if(parameters.begin(), parameters.end(),
                                    [](const auto& parameter) { return parameter && parameter->identifier == "model"; });
    // A missing plug-in id compares unequal to the text, so it too gets the whole list.
    if (plugin != "stock:instrument:mavil" || model == parameters.end()) {
        for (const auto& parameter : parameters) shown.push_back(parameter.get());
        return shown;
    }
    static constexpr std::string_view prefixes[] = {"voice.", "arp.",  "fx.",     "volume",
                                                    "lfo1.",  "lfo2.", "vibrato", "glow"};
    const std::uint64_t modelAddress = (*model)->address;
    for (const auto& parameter : parameters) {
        if (!parameter) continue;
        // With "model" at address 40, address 41 is kept whatever its name, 40 itself is left out,
        // and 12 is kept as "lfo1.rate" but not as "osc.mix".
        const bool kept =
            parameter->address > modelAddress ||
            (parameter->address < modelAddress &&
             std::any_of(std::begin(prefixes), std::end(prefixes),
                         [&](std::string_view prefix) { return parameter->identifier.starts_with(prefix); }));
        if (kept) shown.push_back(parameter.get());
    }
    return shown;
}

} // namespace quorl::studio
