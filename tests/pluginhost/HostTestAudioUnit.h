/*
 * Stands in for an Audio Unit whose answers are plain data: a test hands over a parameter table
 * and sets public fields, then lets the host code query the unit through the overridden calls. One
 * map of current values links the paths, since parameter writes, simulated editor moves and
 * restored state write to it, while parameter reads and saved state take from it. Property queries
 * not answered here go to the base unit. The views it makes belong to the caller, and the unit
 * keeps a bare pointer so that a test can resize them and set off their observer.
 */
#pragma once

// The test component for the plug-in host's Audio Unit layer: the configurable test unit of the
// processor's tests, plus what a host asks of a unit on its control side: parameter infos of
// every kind, values, value strings and the unit's own formatting, the class info as a
// property list, factory presets, property listeners, and an editor view.

#include <plist/plist.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/audio/AudioUnitV2.h"
#include "tests/core/platform/audio/TestAudioUnits.h"

namespace quorl::pluginhost::test {

namespace au = platform::au;

struct UnitParameter {
    std::uint32_t id = 0;
    std::string name;          // the fixed-size C name
    std::string nameString;    // with the has-name flag when not empty
    // Read only when nameString is not empty; it then adds the flag that asks the receiver to
    // release the name.
    bool releaseName = false;
    std::uint32_t unit = au::kUnitGeneric;
    // Handed on as a bare pointer, so the text must outlive each info read from the unit; a string
    // literal does.
    const char* unitName = nullptr;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    std::uint32_t flags = au::kParameterFlagReadable | au::kParameterFlagWritable;
    std::vector<std::string> valueStrings;  // offered when not empty
    bool ownFormat = false;                 // the unit formats values as "<value> units"
    // The id still appears in the parameter list, but asking for its info returns
    // kErrInvalidElement.
    bool infoFails = false;                 // listed, but its info cannot be read
};

// A view that a test sizes by hand, as a unit's view that resizes itself would.
class TestView final : public au::View {
public:
    void setParent(void* parent) override { parent_ = parent; }
    double width() const override { return width_; }
    double height() const override { return height_; }
    double parentWidth() const override { return parentWidth_; }
    double parentHeight() const override { return parentHeight_; }
    // Both sizes are stored before the observer runs, so an observer that reads them back gets the
    // new pair. There is no comparison with the old size: setting the same size notifies again,
    // and an observer that calls setSize re-enters this method.
    void setSize(double width, double height) override {
        width_ = width;
        height_ = height;
        if (observer_) observer_();
    }
    bool resizesWithParent() const override { return flexible_; }
    // Holds one observer: a later call replaces the earlier one, and an empty function turns
    // notification off.
    void setFrameObserver(std::function<void()> observer) override { observer_ = std::move(observer); }

    void* parent_ = nullptr;
    double width_ = 0, height_ = 0, parentWidth_ = 0, parentHeight_ = 0;
    bool flexible_ = false;
    std::function<void()> observer_;
};

class HostTestAudioUnit final : public quorl::test::TestAudioUnit {
public:
    HostTestAudioUnit(std::vector<UnitParameter> parameters, quorl::test::TestUnitShape shape = {})
        : TestAudioUnit(std::move(shape)), parameters_(std::move(parameters)) {
        // Reads the member, because the argument has already been moved from. If two entries share
        // an id, the last default wins here, while find() returns the first entry.
        for (const UnitParameter& p : parameters_) values[p.id] = p.defaultValue;
    }

    std::map<std::uint32_t, float> values;
    std::vector<au::FactoryPreset> presets;
    bool presetRefused = false;
    std::int32_t presentPreset = -1;
    bool offersView = false;
    bool viewFails = false;
    // The fractions make a caller's rounding visible: 640.4 by 400.9 truncates to 640 by 400 but
    // rounds up to 641 by 401.
    double viewWidth = 640.4, viewHeight = 400.9;
    TestView* view = nullptr;  // the last one made; owned by the plug-in
    std::uint32_t releasedStrings = 0;

    // What the unit's own editor does: a value change, and a gesture's edges.
    void editorChanges(std::uint32_t id, float value) {
        // Stored before the event goes out, so a receiver that asks getParameter for the value
        // gets the new one. This path does not pass through setParameter, so the base unit is not
        // told.
        values[id] = value;
        au::raiseEvent({au::EventKind::ParameterValueChange, {this, id, au::Scope::Global, 0}}, value);
    }
    void editorGesture(std::uint32_t id, bool began) {
        au::raiseEvent({began ? au::EventKind::BeginParameterChangeGesture : au::EventKind::EndParameterChangeGesture,
                        {this, id, au::Scope::Global, 0}},
                       0.0f);
    }
    void propertyChanges(au::Property property) {
        // Calls listeners in the order they were added, once per registration. A callback must not
        // add or remove listeners, as that would change the vector under this loop.
        for (const auto& [listened, proc, context] : listeners_)
            if (listened == property) proc(context, this, property, au::Scope::Global, 0);
    }
    std::size_t propertyListeners() const { return listeners_.size(); }

    au::OSStatus getProperty(au::Property property, au::Scope scope, std::uint32_t element, void* data,
                             std::uint32_t& size) override {
        if (property == au::Property::ParameterList) {
            std::vector<std::uint32_t> ids;
            for (const UnitParameter& p : parameters_) ids.push_back(p.id);
            // An empty table is answered as an unsupported property, not as a list of zero bytes.
            if (ids.empty()) return au::kErrInvalidProperty;
            return copy(ids.data(), static_cast<std::uint32_t>(ids.size() * 4), data, size);
        }
        if (property == au::Property::ParameterInfo) {
            // For this property the element carries the parameter id, not a bus or an index.
            const UnitParameter* p = find(element);
            if (p == nullptr || p->infoFails) return au::kErrInvalidElement;
            au::ParameterInfo info;
            // Cuts a name that is too long for the fixed field and still ends it with a null.
            std::snprintf(info.name, sizeof info.name, "%s", p->name.c_str());
            info.unit = p->unit;
            info.unitName = p->unitName;
            info.minValue = p->minimum;
            info.maxValue = p->maximum;
            info.defaultValue = p->defaultValue;
            info.flags = p->flags;
            if (!p->nameString.empty()) {
                info.flags |= au::kParameterFlagHasName | (p->releaseName ? au::kParameterFlagNameMustBeReleased : 0u);
                // Points into parameters_, which does not change after construction, so the text
                // stays valid as long as the unit, even after the receiver has released it.
                info.nameString = const_cast<char*>(p->nameString.c_str());
            }
            return copy(&info, sizeof info, data, size);
        }
        return TestAudioUnit::getProperty(property, scope, element, data, size);
    }

    void releaseString(void* string) override {
        // Counts the release and frees nothing, since the strings belong to the parameter table. A
        // null is not counted.
        if (string != nullptr) ++releasedStrings;
    }

    au::OSStatus setParameter(std::uint32_t id, au::Scope scope, std::uint32_t element, float value,
                              std::uint32_t offset) override {
        // An id missing from the table gets an entry too; from then on it can be read back and
        // appears in the saved state.
        values[id] = value;
        return TestAudioUnit::setParameter(id, scope, element, value, offset);
    }

    au::OSStatus getParameter(std::uint32_t id, au::Scope, std::uint32_t, float& value) override {
        const auto found = values.find(id);
        if (found == values.end()) return au::kErrInvalidElement;
        value = found->second;
        return au::kNoError;
    }

    au::OSStatus parameterValueStrings(std::uint32_t id, std::vector<std::string>& strings) override {
        const UnitParameter* p = find(id);
        if (p == nullptr || p->valueStrings.empty()) return au::kErrInvalidProperty;
        strings = p->valueStrings;
        return au::kNoError;
    }

    au::OSStatus parameterStringFromValue(std::uint32_t id, float value, std::string& text) override {
        const UnitParameter* p = find(id);
        if (p == nullptr || !p->ownFormat) return au::kErrInvalidProperty;
        // The cast drops the fraction, so 2.9 reads "2 units" and -0.5 reads "0 units".
        text = std::to_string(static_cast<int>(value)) + " units";
        return au::kNoError;
    }

    // The state: a dictionary of the values by id.
    au::OSStatus classInfo(void*& list) override {
        // A new dictionary for each call, which the unit does not keep: the caller has to free it.
        // Id 7 at 0.5 becomes key "7" with the real 0.5.
        plist_t dict = plist_new_dict();
        for (const auto& [id, value] : values) plist_dict_set_item(dict, std::to_string(id).c_str(), plist_new_real(value));
        list = dict;
        return au::kNoError;
    }

    au::OSStatus setClassInfo(const void* list) override {
        auto* dict = static_cast<plist_t>(const_cast<void*>(list));
        if (plist_get_node_type(dict) != PLIST_DICT) return au::kErrInvalidPropertyValue;
        // Walks the known values, not the dictionary: keys for unknown ids are ignored, and a
        // value whose key is absent or not a real stays as it was. No event is raised for the
        // changes.
        for (auto& [id, value] : values) {
            plist_t item = plist_dict_get_item(dict, std::to_string(id).c_str());
            if (item == nullptr || plist_get_node_type(item) != PLIST_REAL) continue;
            double read = 0;
            plist_get_real_val(item, &read);
            value = static_cast<float>(read);
        }
        return au::kNoError;
    }

    au::OSStatus factoryPresets(std::vector<au::FactoryPreset>& list) override {
        if (presets.empty()) return au::kErrInvalidProperty;
        list = presets;
        return au::kNoError;
    }

    au::OSStatus setPresentPreset(const au::FactoryPreset& preset) override {
        if (presetRefused) return au::kErrInvalidPropertyValue;
        // Records the number alone; it is not looked up in presets, and no parameter value
        // changes.
        presentPreset = preset.number;
        return au::kNoError;
    }

    au::OSStatus cocoaView(au::CocoaViewInfo& info) override {
        if (!offersView) return au::kErrInvalidProperty;
        info.bundleLocation = "/usr/lib/quorl/TestView.bundle";
        info.viewClasses = {"TestViewFactory", "Unused"};
        return au::kNoError;
    }

    std::unique_ptr<au::View> createView(double preferredWidth, double preferredHeight) override {
        if (viewFails) return nullptr;
        auto made = std::make_unique<TestView>();
        // The configured size is given only for a preferred size of exactly 640 by 400. Any other
        // request yields a 1 by 1 view, so a wrong preferred size shows in the result.
        made->width_ = preferredWidth == 640 && preferredHeight == 400 ? viewWidth : 1;
        made->height_ = preferredWidth == 640 && preferredHeight == 400 ? viewHeight : 1;
        view = made.get();
        return made;
    }

    au::OSStatus addPropertyListener(au::Property property, au::PropertyListenerProc proc, void* context) override {
        listeners_.emplace_back(property, proc, context);
        return au::kNoError;
    }

    au::OSStatus removePropertyListener(au::Property property, au::PropertyListenerProc proc, void* context) override {
        // All three parts must match. A listener added twice is removed twice over by one call,
        // and removing one that was not added still succeeds.
        std::erase_if(listeners_, [&](const auto& l) {
            return std::get<0>(l) == property && std::get<1>(l) == proc && std::get<2>(l) == context;
        });
        return au::kNoError;
    }

private:
    const UnitParameter* find(std::uint32_t id) const {
        for (const UnitParameter& p : parameters_)
            if (p.id == id) return &p;
        return nullptr;
    }
    static au::OSStatus copy(const void* value, std::uint32_t bytes, void* data, std::uint32_t& size) {
        // A null buffer is a size query: three parameter ids report 12 bytes. With a buffer, size
        // must hold its capacity on entry; one that is too small is refused with nothing written,
        // a larger one comes back with the bytes used.
        if (data == nullptr) {
            size = bytes;
            return au::kNoError;
        }
        if (size < bytes) return au::kErrInvalidPropertyValue;
        std::memcpy(data, value, bytes);
        size = bytes;
        return au::kNoError;
    }

    std::vector<UnitParameter> parameters_;
    std::vector<std::tuple<au::Property, au::PropertyListenerProc, void*>> listeners_;
};

} // namespace quorl::pluginhost::test
