/*
 * Builds MIDI packet lists, keeps a process-wide table of component factories, and routes
 * parameter events to registered listeners. The component table and the registration table are
 * globals, each with its own mutex; both are locked only while a table is read or changed, and
 * factories and listener procedures run after release. parameterSet changes the unit first and
 * then goes through raiseEvent, while parameterListenerNotify does its own matching because it
 * reads a fresh value for each registration. The instance defaults let a unit leave out optional
 * calls.
 */
#include "core/platform/audio/AudioUnitV2.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

namespace quorl::platform::au {

// The storage is declared before the list pointer, so it exists when the list is constructed in
// its first four bytes. It starts zeroed, which leaves the padding between packets zero too.
MidiPacketListBuilder::MidiPacketListBuilder()
    : storage_(new std::uint32_t[kCapacity / 4]()), list_(new (storage_.get()) MidiPacketList{}) {}

// Appends one packet and throws std::length_error before writing anything if it doesn't fit, so a
// failed add leaves the list as it was. An empty builder takes at most 4082 bytes: 4096 less the
// 4-byte count and the 10-byte header.
void MidiPacketListBuilder::add(std::uint64_t time, std::initializer_list<unsigned char> bytes) {
    // Rounds up as nextMidiPacket does, so a reader lands on the same offset. A 3-byte message at
    // offset 4 ends at 17, and the next packet starts at 20.
    const std::size_t start = (used_ + 3) & ~std::size_t{3};
    if (bytes.size() > 0xFFFF || start + kMidiPacketHeaderBytes + bytes.size() > kCapacity)
        throw std::length_error("The MIDI packet list is full");
    auto* base = reinterpret_cast<unsigned char*>(storage_.get());
    const auto length = static_cast<std::uint16_t>(bytes.size());
    // Copied bytewise because the offset is a multiple of 4 but not always of 8, too little for a
    // direct 64-bit store.
    std::memcpy(base + start, &time, sizeof time);
    std::memcpy(base + start + 8, &length, sizeof length);
    std::memcpy(base + start + kMidiPacketHeaderBytes, bytes.begin(), bytes.size());
    used_ = start + kMidiPacketHeaderBytes + bytes.size();
    ++list_->packetCount;
}

namespace {

struct InstalledComponent {
    ComponentDescription description;
    ComponentRegistry::Factory make;
};

std::mutex gComponentsLock;
std::vector<InstalledComponent> gComponents;

// Zero is a wildcard in the filter only: a component whose own field is zero doesn't match a
// filter that names a value there. The flags and their mask take no part.
bool matches(const ComponentDescription& filter, const ComponentDescription& component) {
    return (filter.type == 0 || filter.type == component.type) &&
           (filter.subType == 0 || filter.subType == component.subType) &&
           (filter.manufacturer == 0 || filter.manufacturer == component.manufacturer);
}

// Holds borrowed pointers. The object is never dereferenced here, only compared and handed back to
// the listener's procedure.
struct Registration {
    EventListener* listener;
    void* object;
    Event event;
};

std::mutex gListenersLock;
std::vector<Registration> gRegistrations;

// Compares scope and element as well, so removal needs the same reference that was registered; a
// wildcard id gets no special treatment.
bool sameEvent(const Event& a, const Event& b) {
    return a.kind == b.kind && a.parameter.unit == b.parameter.unit && a.parameter.id == b.parameter.id &&
           a.parameter.scope == b.parameter.scope && a.parameter.element == b.parameter.element;
}

} // namespace

std::vector<ComponentDescription> ComponentRegistry::find(const ComponentDescription& filter) {
    std::lock_guard lock(gComponentsLock);
    std::vector<ComponentDescription> found;
    for (const InstalledComponent& c : gComponents)
        if (matches(filter, c.description)) found.push_back(c.description);
    return found;
}

std::unique_ptr<AudioUnitInstance> ComponentRegistry::instantiate(const ComponentDescription& description) {
    Factory make;
    {
        std::lock_guard lock(gComponentsLock);
        for (const InstalledComponent& c : gComponents)
            if (matches(description, c.description)) {
                // Copies the factory so that it can run after the lock is released; it may then
                // use the registry itself, and a concurrent removal can't destroy it mid-call. The
                // first match decides, even if its factory is empty, which gives null.
                make = c.make;
                break;
            }
    }
    return make ? make() : nullptr;
}

void ComponentRegistry::installTestComponent(const ComponentDescription& description, Factory make) {
    std::lock_guard lock(gComponentsLock);
    gComponents.push_back({description, std::move(make)});
}

void ComponentRegistry::removeTestComponents() {
    std::lock_guard lock(gComponentsLock);
    gComponents.clear();
}

// ---- the control-side calls a unit may lack ----------------------------------------------------

OSStatus AudioUnitInstance::getParameter(std::uint32_t, Scope, std::uint32_t, float&) { return kErrInvalidProperty; }
OSStatus AudioUnitInstance::parameterValueStrings(std::uint32_t, std::vector<std::string>&) { return kErrInvalidProperty; }
OSStatus AudioUnitInstance::parameterStringFromValue(std::uint32_t, float, std::string&) { return kErrInvalidProperty; }
OSStatus AudioUnitInstance::classInfo(void*&) { return kErrInvalidProperty; }
OSStatus AudioUnitInstance::setClassInfo(const void*) { return kErrInvalidProperty; }
OSStatus AudioUnitInstance::factoryPresets(std::vector<FactoryPreset>&) { return kErrInvalidProperty; }
OSStatus AudioUnitInstance::setPresentPreset(const FactoryPreset&) { return kErrInvalidProperty; }
OSStatus AudioUnitInstance::cocoaView(CocoaViewInfo&) { return kErrInvalidProperty; }
std::unique_ptr<View> AudioUnitInstance::createView(double, double) { return nullptr; }
OSStatus AudioUnitInstance::addPropertyListener(Property, PropertyListenerProc, void*) { return kErrInvalidProperty; }
OSStatus AudioUnitInstance::removePropertyListener(Property, PropertyListenerProc, void*) { return kErrInvalidProperty; }

// ---- parameter events --------------------------------------------------------------------------

std::unique_ptr<EventListener> EventListener::create(EventListenerProc proc, void* userData, double, double) {
    // deliver calls the procedure unchecked, so a null one is refused here. The interval and
    // granularity arguments are ignored.
    if (proc == nullptr) return nullptr;
    return std::unique_ptr<EventListener>(new EventListener(proc, userData));
}

EventListener::~EventListener() {
    std::lock_guard lock(gListenersLock);
    std::erase_if(gRegistrations, [this](const Registration& r) { return r.listener == this; });
}

OSStatus EventListener::addEventType(void* object, const Event& event) {
    if (event.parameter.unit == nullptr) return kErrInvalidPropertyValue;
    std::lock_guard lock(gListenersLock);
    // Duplicates are kept: registering twice delivers each event twice, and one removeEventType
    // call erases both.
    gRegistrations.push_back({this, object, event});
    return kNoError;
}

OSStatus EventListener::removeEventType(void* object, const Event& event) {
    std::lock_guard lock(gListenersLock);
    std::erase_if(gRegistrations, [&](const Registration& r) {
        return r.listener == this && r.object == object && sameEvent(r.event, event);
    });
    // Succeeds even when nothing matched.
    return kNoError;
}

void raiseEvent(const Event& event, float value, const void* exceptObject) {
    std::vector<Registration> reached;
    {
        std::lock_guard lock(gListenersLock);
        for (const Registration& r : gRegistrations) {
            // A null exceptObject excludes nobody, not even registrations whose own object is
            // null.
            if (r.object == exceptObject && exceptObject != nullptr) continue;
            if (r.event.kind != event.kind || r.event.parameter.unit != event.parameter.unit) continue;
            if (event.parameter.id != kParameterWildcard && r.event.parameter.id != event.parameter.id) continue;
            reached.push_back(r);
        }
    }
    // Called outside the lock: a listener may register or remove while it handles the event.
    for (const Registration& r : reached) {
        Event delivered = event;
        // Replaces a wildcard with the registered id: a wildcard event reaching registrations for
        // 3 and 7 arrives as 3 and as 7.
        delivered.parameter.id = r.event.parameter.id;
        r.listener->deliver(r.object, delivered, value);
    }
}

OSStatus parameterSet(void* sender, const ParameterRef& parameter, float value, std::uint32_t bufferOffsetFrames) {
    if (parameter.unit == nullptr) return kErrInvalidPropertyValue;
    const OSStatus status =
        parameter.unit->setParameter(parameter.id, parameter.scope, parameter.element, value, bufferOffsetFrames);
    // Listeners hear the value passed in, not one read back from the unit, and hear nothing if the
    // unit refused it.
    if (status == kNoError) raiseEvent({EventKind::ParameterValueChange, parameter}, value, sender);
    return status;
}

OSStatus parameterListenerNotify(void* sender, const ParameterRef& parameter) {
    if (parameter.unit == nullptr) return kErrInvalidPropertyValue;
    // Each listener hears the value the unit holds now.
    std::vector<Registration> reached;
    {
        std::lock_guard lock(gListenersLock);
        for (const Registration& r : gRegistrations)
            if (r.object != sender && r.event.kind == EventKind::ParameterValueChange &&
                r.event.parameter.unit == parameter.unit &&
                (parameter.id == kParameterWildcard || r.event.parameter.id == parameter.id))
                reached.push_back(r);
    }
    for (const Registration& r : reached) {
        // A unit that keeps the default getParameter leaves this untouched, so its listeners hear
        // 0.
        float value = 0.0f;
        parameter.unit->getParameter(r.event.parameter.id, r.event.parameter.scope, r.event.parameter.element, value);
        r.listener->deliver(r.object, r.event, value);
    }
    return kNoError;
}

} // namespace quorl::platform::au
