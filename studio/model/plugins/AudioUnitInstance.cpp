/*
 * Wraps an in-process Audio Unit as a plug-in instance. The constructor reads the parameter list
 * once into a tree of nodes, and later calls look nodes up there while asking the unit for current
 * values. Writes made here name this instance as the sender, while the two listeners pass the
 * unit's value changes and gestures to the callbacks given to the observing methods. State travels
 * as a binary property list encoded to text. Editors are either the unit's own view, delivered
 * through a reply, or a generic list of sliders.
 */
#include "studio/model/plugins/AudioUnitInstance.h"

#include "studio/model/plugins/PluginStateText.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorl::studio {

namespace au = platform::au;

namespace audiounit_detail {

// The unit's own view, embedded into a native window of ours; the view lets go of the window
// when this widget goes.
class UnitEditorView final : public QWidget {
public:
    // The widget needs a native window of its own, because winId() is handed to the unit's view as
    // its parent. The size is rounded and kept at 1 or more, so a view reporting 0 still gives a
    // window with an area.
    explicit UnitEditorView(std::unique_ptr<au::View> view) : view_(std::move(view)) {
        setAttribute(Qt::WA_NativeWindow);
        resize(std::max(1, int(std::lround(view_->width()))), std::max(1, int(std::lround(view_->height()))));
        view_->setParent(reinterpret_cast<void*>(static_cast<std::uintptr_t>(winId())));
    }
    // Runs before the QWidget base class destroys the native window, so the view leaves its parent
    // while that window still exists.
    ~UnitEditorView() override { view_->setParent(nullptr); }

private:
    std::unique_ptr<au::View> view_;
};

// A plain list of the unit's writable parameters with a slider each. Moving a slider sets the
// unit on behalf of this view, so the change reaches every observer of the unit, the
// instance's included, as an edit made in the unit's own view would.
class GenericEditorView final : public QWidget {
public:
    // The slider handlers keep a reference to the unit, so the unit must outlive this widget. The
    // tree is only read during construction.
    GenericEditorView(au::AudioUnitInstance& unit, const std::vector<AudioUnitParameter>& tree) {
        setFixedSize(420, 240);
        auto* scroll = new QScrollArea(this);
        scroll->setGeometry(0, 0, 420, 240);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        for (const AudioUnitParameter& parameter : tree) {
            // Without a range above zero the slider position below would divide by zero. Written
            // as a negated comparison, the test also skips a NaN limit.
            if ((parameter.flags & AudioUnitParameter::flagWritable) == 0 || !(parameter.maximum > parameter.minimum))
                continue;
            auto* label = new QLabel(QString::fromStdString(parameter.displayName), list);
            // Names come from the unit; as plain text, markup characters in them are shown and not
            // interpreted.
            label->setTextFormat(Qt::PlainText);
            rows->addWidget(label);
            auto* slider = new QSlider(Qt::Horizontal, list);
            slider->setRange(0, 1000);
            // Maps the value to 0 ... 1000: in a range of 20 to 220, 70 lands on 250, and the
            // handler turns 250 back into 70. The position is set before the handler is connected,
            // so opening the editor does not write rounded values to the unit.
            slider->setValue(int(std::lround((parameter.value - parameter.minimum) /
                                             (parameter.maximum - parameter.minimum) * 1000.0)));
            const double minimum = parameter.minimum, span = parameter.maximum - parameter.minimum;
            const auto id = std::uint32_t(parameter.address);
            QObject::connect(slider, &QSlider::valueChanged, this, [this, &unit, id, minimum, span](int position) {
                au::parameterSet(this, {&unit, id, au::Scope::Global, 0}, float(minimum + span * position / 1000.0),
                                 0);
            });
            rows->addWidget(slider);
        }
        rows->addStretch();
        scroll->setWidget(list);
    }
};

// Whether `text` is a decimal number that fits in 64 bits, and which.
std::optional<std::uint64_t> decimal(const std::string& text) {
    std::uint64_t number = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be the number: "12a" stops before the end and gives none, as do "-1",
    // "+5" and " 5", since from_chars takes no sign for an unsigned type and skips no spaces.
    if (text.empty() || problem != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

} // namespace audiounit_detail

// Builds the tree and then records the defaults, which must happen before restore() or a preset
// changes the values. If the parameter list cannot be read, the tree stays none and the lookups
// find nothing.
AudioUnitInstance::AudioUnitInstance(std::unique_ptr<au::AudioUnitInstance> unit) : unit_(std::move(unit)) {
    std::uint32_t size = 0;
    // The first call passes no buffer and only learns the size in bytes; the second one fetches
    // the ids.
    if (unit_ && unit_->getProperty(au::Property::ParameterList, au::Scope::Global, 0, nullptr, size) == au::kNoError &&
        size >= sizeof(std::uint32_t)) {
        std::vector<std::uint32_t> ids(size / sizeof(std::uint32_t));
        std::uint32_t copied = std::uint32_t(ids.size() * sizeof(std::uint32_t));
        if (unit_->getProperty(au::Property::ParameterList, au::Scope::Global, 0, ids.data(), copied) == au::kNoError) {
            // The second call may report fewer bytes than the first; cutting the list to that size
            // keeps the zeros left at its end from being taken for ids.
            ids.resize(copied / sizeof(std::uint32_t));
            tree_.emplace();
            for (const std::uint32_t id : ids) {
                au::ParameterInfo info;
                std::uint32_t infoSize = sizeof info;
                if (unit_->getProperty(au::Property::ParameterInfo, au::Scope::Global, id, &info, infoSize) != au::kNoError)
                    continue; // a parameter the unit cannot describe is not in the tree
                Node node;
                node.id = id;
                node.identifier = std::to_string(id);
                // The length is bounded by the array, so a name that fills it without a terminator
                // is still read correctly.
                node.displayName = std::string(info.name, strnlen(info.name, sizeof info.name));
                if ((info.flags & au::kParameterFlagHasName) != 0 && info.nameString != nullptr)
                    node.displayName = static_cast<const char*>(info.nameString);
                // Released only after the name has been copied into the node, as the pointer must
                // not be read afterwards.
                if ((info.flags & au::kParameterFlagNameMustBeReleased) != 0 && info.nameString != nullptr)
                    unit_->releaseString(info.nameString);
                node.minimum = info.minValue;
                node.maximum = info.maxValue;
                node.unitCode = info.unit;
                if (info.unit == au::kUnitCustom && info.unitName != nullptr) node.unitName = info.unitName;
                std::vector<std::string> strings;
                if (unit_->parameterValueStrings(id, strings) == au::kNoError && !strings.empty())
                    node.valueStrings = std::move(strings);
                node.flags = info.flags;
                tree_->push_back(std::move(node));
            }
        }
    }
    // A parameter whose value cannot be read takes its minimum as the default.
    if (tree_)
        for (const Node& node : *tree_) defaults_.emplace(node.id, current(node).value_or(node.minimum));
}

// The observers go with the instance at the latest: a unit outliving it must not call into
// freed memory.
AudioUnitInstance::~AudioUnitInstance() { detach(); }

std::optional<double> AudioUnitInstance::current(const Node& node) const {
    float value = 0.0f;
    if (unit_->getParameter(node.id, au::Scope::Global, 0, value) != au::kNoError) return std::nullopt;
    return double(value);
}

std::vector<AudioUnitParameter> AudioUnitInstance::parameterTree() const {
    std::vector<AudioUnitParameter> list;
    if (!tree_) return list;
    au::AudioUnitInstance* unit = unit_.get();
    for (const Node& node : *tree_) {
        AudioUnitParameter parameter;
        parameter.address = node.id;
        parameter.identifier = node.identifier;
        parameter.displayName = node.displayName;
        parameter.keyPath = node.identifier;
        parameter.minimum = node.minimum;
        parameter.maximum = node.maximum;
        parameter.unitCode = node.unitCode;
        parameter.unitName = node.unitName;
        parameter.valueStrings = node.valueStrings;
        parameter.flags = node.flags;
        parameter.value = current(node).value_or(node.minimum);
        // The function holds the bare unit pointer and a copy of the id, so it may outlive the
        // node but must not be called once the unit is gone.
        parameter.stringFromValue = [unit, id = node.id](float value) {
            std::string text;
            if (unit->parameterStringFromValue(id, value, text) != au::kNoError) return std::string();
            return text;
        };
        list.push_back(std::move(parameter));
    }
    return list;
}

// The values are current, while the defaults are those recorded at construction, so a model made
// after restore() still knows the original values.
std::unique_ptr<PluginModel> AudioUnitInstance::makeModel() const {
    std::vector<std::unique_ptr<LiveParameter>> list;
    for (const AudioUnitParameter& parameter : parameterTree()) {
        const auto found = defaults_.find(parameter.address);
        list.push_back(
            std::make_unique<LiveParameter>(parameter, found != defaults_.end() ? found->second : parameter.value));
    }
    return std::make_unique<PluginModel>(std::move(list), currentPresetName_);
}

// The callback is stored before the listener exists, so the first event already finds it. Without
// a tree nothing is created and observing() stays false.
void AudioUnitInstance::startObserving(std::function<void(std::uint64_t, double)> post) {
    if (!tree_) return;
    post_ = std::move(post);
    valueObserver_ = au::EventListener::create(&AudioUnitInstance::valueEvent, this, 0.0, 0.0);
    for (const Node& node : *tree_)
        valueObserver_->addEventType(this, {au::EventKind::ParameterValueChange, {unit_.get(), node.id, au::Scope::Global, 0}});
}

void AudioUnitInstance::startObservingGestures(std::function<void(std::uint64_t, bool)> gesture) {
    if (!tree_) return;
    gesture_ = std::move(gesture);
    gestureObserver_ = au::EventListener::create(&AudioUnitInstance::gestureEvent, this, 0.0, 0.0);
    for (const Node& node : *tree_)
        for (const auto kind : {au::EventKind::BeginParameterChangeGesture, au::EventKind::EndParameterChangeGesture})
            gestureObserver_->addEventType(this, {kind, {unit_.get(), node.id, au::Scope::Global, 0}});
}

// The listener hands back the instance pointer given at creation. This may run on any thread, so
// the stored callback must cope with that.
void AudioUnitInstance::valueEvent(void* self, void*, const au::Event& event, float value) {
    auto* instance = static_cast<AudioUnitInstance*>(self);
    if (event.kind == au::EventKind::ParameterValueChange && instance->post_)
        instance->post_(event.parameter.id, double(value));
}

void AudioUnitInstance::gestureEvent(void* self, void*, const au::Event& event, float) {
    auto* instance = static_cast<AudioUnitInstance*>(self);
    if (!instance->gesture_) return;
    if (event.kind == au::EventKind::BeginParameterChangeGesture) instance->gesture_(event.parameter.id, true);
    if (event.kind == au::EventKind::EndParameterChangeGesture) instance->gesture_(event.parameter.id, false);
}

// The comparison is in 64 bits, so an address beyond 32 bits matches no node instead of being cut
// down to a wrong id.
const AudioUnitInstance::Node* AudioUnitInstance::at(std::uint64_t address) const {
    if (!tree_) return nullptr;
    for (const Node& node : *tree_)
        if (node.id == address) return &node;
    return nullptr;
}

// A numeric key is tried as an id first, so "7" means parameter 7 even if another one is displayed
// as "7"; only when no such id exists are the texts compared. If several parameters share a
// display name, the first in the unit's order wins.
const AudioUnitInstance::Node* AudioUnitInstance::find(const std::string& key) const {
    if (!tree_) return nullptr;
    if (const auto number = audiounit_detail::decimal(key))
        if (const Node* node = at(*number)) return node;
    for (const Node& node : *tree_)
        if (node.identifier == key || node.displayName == key) return &node;
    return nullptr;
}

std::optional<std::uint64_t> AudioUnitInstance::resolve(const std::string& key) const {
    const Node* node = find(key);
    if (node == nullptr) return std::nullopt;
    return node->id;
}

void AudioUnitInstance::apply(const Node& node, double value) {
    // Version-2 parameter ids are 32-bit: every address of this tree reaches the listeners.
    au::parameterSet(this, {unit_.get(), node.id, au::Scope::Global, 0}, float(value), 0);
}

std::optional<PluginInstance::Applied> AudioUnitInstance::set(const std::string& key, double value) {
    const Node* node = find(key);
    if (node == nullptr || (node->flags & AudioUnitParameter::flagWritable) == 0) return std::nullopt;
    // NaN would pass both range comparisons, so it is sent to the minimum explicitly. In a range
    // of 0 to 10, 12 becomes 10 and NaN becomes 0; the caller gets the limited value back.
    double v = std::isnan(value) || value < node->minimum ? node->minimum : value;
    if (v > node->maximum) v = node->maximum;
    apply(*node, v);
    return Applied{node->id, v};
}

// Takes a position from 0 to 1 and returns the plain value: 0.25 in a range of 20 to 220 gives 70.
// The value is returned even when the unit did not need to be set.
std::optional<double> AudioUnitInstance::showAutomated(std::uint64_t address, double normalized) {
    const Node* node = at(address);
    if (node == nullptr) return std::nullopt;
    const double n = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    const double v = node->minimum + n * (node->maximum - node->minimum);
    const auto now = current(*node);
    // Skips the write when the unit is already there within a millionth, which spares its other
    // listeners a needless event. If the value cannot be read, it is written anyway.
    if (!now || std::fabs(*now - v) > 0.000001) apply(*node, v);
    return v;
}

// Parameters that the model does not hold are passed over, and one that cannot be read keeps the
// value the model last showed.
void AudioUnitInstance::refresh(PluginModel& model) {
    if (tree_)
        for (const Node& node : *tree_)
            if (LiveParameter* parameter = model.parameter(node.id))
                if (const auto value = current(node)) parameter->update(*value);
    model.setPresetName(currentPresetName_);
}

std::vector<PluginPreset> AudioUnitInstance::presets() const {
    // The engine's Audio Unit layer offers factory presets only: no user presets follow.
    std::vector<PluginPreset> list;
    std::vector<au::FactoryPreset> factory;
    if (unit_->factoryPresets(factory) == au::kNoError)
        for (const auto& preset : factory) list.push_back({preset.number, preset.name, true});
    return list;
}

bool AudioUnitInstance::loadPreset(const PluginPreset& preset) {
    if (!preset.isFactory) return false; // no user presets here
    // The preset is looked up by number in a fresh list, so its name comes from the unit and not
    // from the caller. The current name changes only after the unit has accepted the preset; a
    // failure leaves it as it was.
    std::vector<au::FactoryPreset> factory;
    if (unit_->factoryPresets(factory) != au::kNoError) return false;
    const auto found = std::find_if(factory.begin(), factory.end(),
                                    [&](const au::FactoryPreset& each) { return each.number == preset.number; });
    if (found == factory.end() || unit_->setPresentPreset(*found) != au::kNoError) return false;
    currentPresetName_ = found->name;
    return true;
}

// The property list received from the unit is owned here and freed on every path after it has been
// obtained. A list that is not a dictionary gives none, which matches what restore() accepts.
std::optional<std::string> AudioUnitInstance::encodedState() const {
    void* list = nullptr;
    if (unit_->classInfo(list) != au::kNoError || list == nullptr) return std::nullopt;
    const auto state = static_cast<plist_t>(list);
    std::optional<std::string> text;
    if (plist_get_node_type(state) == PLIST_DICT) {
        char* binary = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(state, &binary, &length);
        if (binary != nullptr) {
            // The bytes are copied into a vector first, since the buffer belongs to the plist
            // library and is freed by its own function.
            text = encodePluginState(std::vector<std::uint8_t>(binary, binary + length));
            plist_to_bin_free(binary);
        }
    }
    plist_free(state);
    return text;
}

void AudioUnitInstance::restore(const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    const auto bytes = decodePluginState(*text);
    // The parser takes a 32-bit length, so larger data is turned away before the cast could
    // shorten it. Unusable text leaves the unit untouched.
    if (!bytes || bytes->empty() || bytes->size() > std::numeric_limits<std::uint32_t>::max()) return;
    plist_t state = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes->data()), std::uint32_t(bytes->size()), &state);
    if (state == nullptr) return;
    // Only a dictionary is a unit's full state (its keys are texts by the format's rule).
    if (plist_get_node_type(state) == PLIST_DICT) (void)unit_->setClassInfo(state);
    plist_free(state);
}

void AudioUnitInstance::requestEditor(EditorReply reply) {
    // The pointer clears itself when the widget is deleted, so a closed editor leads to a new one.
    // An open editor is answered at once, before this call returns; otherwise the reply comes
    // later from the event loop.
    if (editor_) {
        reply(editor_.data());
        return;
    }
    au::CocoaViewInfo info;
    std::unique_ptr<au::View> view;
    if (unit_->cocoaView(info) == au::kNoError) view = unit_->createView(640, 400);
    // The answer is handled on the main thread, and only while this instance is alive; the
    // reply itself runs either way.
    std::weak_ptr<int> alive = alive_;
    // Mutable, because the view is moved out into the widget when the answer runs. Without a view
    // the reply receives null. The new widget has no parent and the instance only watches it, so
    // ownership passes to the receiver of the reply.
    auto answer = [this, alive, reply = std::move(reply), view = std::move(view)]() mutable {
        QWidget* editor = nullptr;
        if (view) editor = new audiounit_detail::UnitEditorView(std::move(view));
        // The weak pointer expires with the instance, and it must be checked before the member is
        // touched because the queued answer can run after destruction.
        if (!alive.expired()) editor_ = editor;
        reply(editor);
    };
    QMetaObject::invokeMethod(qApp, std::move(answer), Qt::QueuedConnection);
}

// Makes a new widget at each call and does not remember it, unlike requestEditor().
QWidget* AudioUnitInstance::genericEditor() { return new audiounit_detail::GenericEditorView(*unit_, parameterTree()); }

// Dropping the listeners ends the callbacks. The editor is only forgotten here, not deleted. A
// second call finds everything empty and changes nothing, so the destructor can repeat it.
void AudioUnitInstance::detach() {
    valueObserver_.reset();
    gestureObserver_.reset();
    editor_ = nullptr;
}

} // namespace quorl::studio
