#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The version-2 Audio Unit calls that the engine makes on an instance the application created.
// Audio Unit hosting has no counterpart on Linux: this is the engine's own small layer with the
// calls, records and status numbers callers expect of it, so every caller builds and is tested against test
// components. The records are our own layouts; the registry lists no units here.
namespace quorl::platform::au {

using OSStatus = std::int32_t;
using FourCharCode = std::uint32_t;

constexpr FourCharCode fourCharCode(const char (&code)[5]) noexcept {
    return (static_cast<FourCharCode>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<FourCharCode>(static_cast<unsigned char>(code[3]));
}

// Component types.
inline constexpr FourCharCode kTypeEffect = fourCharCode("aufx");
inline constexpr FourCharCode kTypeMusicEffect = fourCharCode("aumf");
inline constexpr FourCharCode kTypeMidiProcessor = fourCharCode("aumi");
inline constexpr FourCharCode kTypeInstrument = fourCharCode("aumu");
inline constexpr FourCharCode kFormatLinearPcm = fourCharCode("lpcm");

// Statuses.
inline constexpr OSStatus kNoError = 0;
inline constexpr OSStatus kErrInvalidElement = -10877;
inline constexpr OSStatus kErrTooManyFramesToProcess = -10874;
inline constexpr OSStatus kErrCannotDoInCurrentContext = -10863;
inline constexpr OSStatus kErrInvalidProperty = -10879;
inline constexpr OSStatus kErrInvalidPropertyValue = -10851;

enum class Scope : std::uint32_t { Global = 0, Input = 1, Output = 2 };

// The properties the engine sets and reads, with the payload each one carries.
enum class Property : std::uint32_t {
    StreamFormat = 1,          // StreamFormat, per element
    ElementCount = 2,          // std::uint32_t, input or output scope
    MaximumFramesPerSlice = 3, // std::uint32_t, global
    SetRenderCallback = 4,     // RenderCallback, input scope, per element
    HostCallbacks = 5,         // HostCallbacks, global
    MidiOutputCallback = 6,    // MidiOutputCallback, global
    ParameterList = 7,         // std::uint32_t ids, global; size-then-copy
    ParameterInfo = 8,         // ParameterInfo, global, the element is the parameter id
    Latency = 9,               // double seconds, global
    OfflineRender = 10,        // std::uint32_t flag, global
    // Named for property listeners; read and set through the instance's own calls below.
    PresentPreset = 11,        // setPresentPreset
    ClassInfo = 12,            // classInfo and setClassInfo
};

struct ComponentDescription {
    FourCharCode type = 0;
    FourCharCode subType = 0;
    FourCharCode manufacturer = 0;
    std::uint32_t flags = 0;
    std::uint32_t flagsMask = 0;
};

inline constexpr std::uint32_t kFormatFlagIsFloat = 0x1;
inline constexpr std::uint32_t kFormatFlagIsPacked = 0x8;
inline constexpr std::uint32_t kFormatFlagIsNonInterleaved = 0x20;

struct StreamFormat {
    double sampleRate = 0.0;
    FourCharCode formatId = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;

    friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
};

// One channel buffer; `data` may be null in a buffer a unit asks its input to fill, which the
// provider then points at its own samples.
struct Buffer {
    std::uint32_t channels = 1;
    std::uint32_t byteSize = 0;
    void* data = nullptr;
};

// Non-interleaved stereo needs two buffers; a unit never sees more here.
struct BufferList {
    static constexpr std::uint32_t kMaxBuffers = 2;
    std::uint32_t count = 0;
    Buffer buffers[kMaxBuffers]{};
};

inline constexpr std::uint32_t kTimeStampSampleTimeValid = 0x1;

struct TimeStamp {
    double sampleTime = 0.0;
    std::uint64_t hostTime = 0;
    double rateScalar = 0.0;
    std::uint64_t wordClockTime = 0;
    std::uint32_t flags = 0;
};

// [audio-thread] Called by the unit during its render to pull input for one element.
using RenderProc = OSStatus (*)(void* context, std::uint32_t* actionFlags, const TimeStamp* time,
                                std::uint32_t element, std::uint32_t frames, BufferList* data);

struct RenderCallback {
    RenderProc proc = nullptr;
    void* context = nullptr;
};

// [audio-thread] The host's musical position, asked by the unit during its render. Every output
// pointer may be null (not wanted).
using BeatAndTempoProc = OSStatus (*)(void* context, double* currentBeat, double* currentTempo);
using MusicalTimeLocationProc = OSStatus (*)(void* context, std::uint32_t* framesToNextBeat,
                                             float* numerator, std::uint32_t* denominator,
                                             double* currentMeasureDownbeat);
using TransportStateProc = OSStatus (*)(void* context, bool* playing, bool* transportChanged,
                                        double* sampleInTimeline, bool* cycling, double* cycleStart,
                                        double* cycleEnd);
using TransportState2Proc = OSStatus (*)(void* context, bool* playing, bool* recording, bool* transportChanged,
                                         double* sampleInTimeline, bool* cycling, double* cycleStart,
                                         double* cycleEnd);

struct HostCallbacks {
    void* context = nullptr;
    BeatAndTempoProc beatAndTempo = nullptr;
    MusicalTimeLocationProc musicalTimeLocation = nullptr;
    TransportStateProc transportState = nullptr;  // the first version; left empty
    TransportState2Proc transportState2 = nullptr;
};

// MIDI packets as a unit emits them: a list count, then packets of an 8-byte time stamp (the
// frame within the render), a 2-byte length and the bytes; each next packet starts at the
// previous one's address plus 10 plus its length, rounded up to a multiple of 4. Fields are read
// with memcpy, since a time stamp sits on a 4-byte boundary only.
inline constexpr std::size_t kMidiPacketHeaderBytes = 10;

struct MidiPacketList;

// [audio-thread] The unit's MIDI output during a render.
using MidiOutputProc = OSStatus (*)(void* context, const TimeStamp* time, std::uint32_t midiOutputIndex,
                                    const MidiPacketList* packets);

struct MidiOutputCallback {
    MidiOutputProc proc = nullptr;
    void* context = nullptr;
};

// A packet list's bytes: the count first (4 bytes), then the packets.
struct MidiPacketList {
    std::uint32_t packetCount = 0;

    // The packets' bytes follow the count in the same storage.
    const unsigned char* firstPacket() const noexcept { return reinterpret_cast<const unsigned char*>(this) + 4; }
};

static_assert(sizeof(MidiPacketList) == 4);

inline std::uint64_t midiPacketTime(const unsigned char* packet) noexcept {
    std::uint64_t time = 0;
    std::memcpy(&time, packet, sizeof time);
    return time;
}

inline std::uint16_t midiPacketLength(const unsigned char* packet) noexcept {
    std::uint16_t length = 0;
    std::memcpy(&length, packet + 8, sizeof length);
    return length;
}

inline const unsigned char* midiPacketData(const unsigned char* packet) noexcept { return packet + 10; }

inline const unsigned char* nextMidiPacket(const unsigned char* packet) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(packet) + kMidiPacketHeaderBytes + midiPacketLength(packet);
    return reinterpret_cast<const unsigned char*>((address + 3) & ~std::uintptr_t{3});
}

// Builds a packet list in storage of its own (control side and tests; allocates).
class MidiPacketListBuilder {
public:
    MidiPacketListBuilder();
    void add(std::uint64_t time, std::initializer_list<unsigned char> bytes);
    const MidiPacketList* list() const noexcept { return list_; }

private:
    static constexpr std::size_t kCapacity = 4096;
    std::unique_ptr<std::uint32_t[]> storage_;  // 4-byte aligned, like the list's count
    MidiPacketList* list_ = nullptr;            // made at the start of the storage
    std::size_t used_ = 4;
};

inline constexpr std::uint32_t kParameterFlagWritable = 1u << 31;
inline constexpr std::uint32_t kParameterFlagReadable = 1u << 30;
// `nameString` holds the name, a NUL-terminated UTF-8 text.
inline constexpr std::uint32_t kParameterFlagHasName = 1u << 27;
inline constexpr std::uint32_t kParameterFlagNameMustBeReleased = 1u << 4;

// The kinds of a parameter's values (ParameterInfo::unit).
enum ParameterUnit : std::uint32_t {
    kUnitGeneric = 0,
    kUnitIndexed = 1,
    kUnitBoolean = 2,
    kUnitPercent = 3,
    kUnitSeconds = 4,
    kUnitHertz = 8,
    kUnitCents = 9,
    kUnitRelativeSemiTones = 10,
    kUnitDecibels = 13,
    kUnitMilliseconds = 24,
    kUnitCustom = 26,  // named by `unitName`
};

struct ParameterInfo {
    char name[52]{};
    void* nameString = nullptr;  // released through the instance when the flags say so
    std::uint32_t unit = 0;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float defaultValue = 0.0f;
    std::uint32_t flags = 0;
    const char* unitName = nullptr;  // the custom kind's name, UTF-8; may be null
};

// One of a unit's factory presets.
struct FactoryPreset {
    std::int32_t number = 0;
    std::string name;
};

// Where a unit's own editor view comes from: the bundle that holds the view factory and the
// factory class names (the first is the one used).
struct CocoaViewInfo {
    std::string bundleLocation;
    std::vector<std::string> viewClasses;
};

// A unit's own editor view, made by its view factory and embedded into a host window.
class View {
public:
    virtual ~View() = default;
    // [control-thread] Puts the view into the window `parent` (an X11 window id) at its origin;
    // null detaches it.
    virtual void setParent(void* parent) = 0;
    virtual double width() const = 0;
    virtual double height() const = 0;
    // The size of the window the view is in; 0 by 0 without one.
    virtual double parentWidth() const = 0;
    virtual double parentHeight() const = 0;
    virtual void setSize(double width, double height) = 0;
    // The view follows its window's size both ways.
    virtual bool resizesWithParent() const = 0;
    // [control-thread] Called whenever the view's frame changes, on the thread that changed it.
    virtual void setFrameObserver(std::function<void()> observer) = 0;
};

class AudioUnitInstance;
// [control-thread] Called when a property of the unit changed.
using PropertyListenerProc = void (*)(void* context, AudioUnitInstance* unit, Property property, Scope scope,
                                      std::uint32_t element);

// One version-2 Audio Unit instance. The application owns it; the engine only borrows it.
// Render, reset, set-parameter and MIDI calls run on the audio thread; the rest on the
// control thread, with the instance uninitialised where the unit asks for that.
class AudioUnitInstance {
public:
    virtual ~AudioUnitInstance() = default;

    // The description of the instance's component.
    virtual OSStatus componentDescription(ComponentDescription& description) const = 0;
    virtual OSStatus initialize() = 0;
    virtual OSStatus uninitialize() = 0;
    virtual OSStatus setProperty(Property property, Scope scope, std::uint32_t element, const void* data,
                                 std::uint32_t size) = 0;
    // Size-then-copy: with `data` null, `size` becomes the property's size; else at most
    // `size` bytes are written and `size` becomes the count written.
    virtual OSStatus getProperty(Property property, Scope scope, std::uint32_t element, void* data,
                                 std::uint32_t& size) = 0;
    // Releases a parameter-info name string that the info marks as the caller's.
    virtual void releaseString(void* string) = 0;
    // [audio-thread] Renders `frames` of output element `element` into `data`; the unit may point
    // the buffers at memory of its own.
    virtual OSStatus render(std::uint32_t& actionFlags, const TimeStamp& time, std::uint32_t element,
                            std::uint32_t frames, BufferList& data) = 0;
    virtual OSStatus reset(Scope scope, std::uint32_t element) = 0;
    // [audio-thread]
    virtual OSStatus setParameter(std::uint32_t id, Scope scope, std::uint32_t element, float value,
                                  std::uint32_t bufferOffsetFrames) = 0;
    // [audio-thread] One MIDI message at a frame of the coming render.
    virtual OSStatus midiEvent(std::uint32_t status, std::uint32_t data1, std::uint32_t data2,
                               std::uint32_t offsetFrames) = 0;

    // Control-side calls a plug-in host makes for parameters, state, presets and the editor.
    // [control-thread] Each one; a unit that lacks one answers kErrInvalidProperty.

    // The current plain value of a parameter.
    virtual OSStatus getParameter(std::uint32_t id, Scope scope, std::uint32_t element, float& value);
    // The texts of an indexed parameter's values, in index order.
    virtual OSStatus parameterValueStrings(std::uint32_t id, std::vector<std::string>& strings);
    // The unit's own text for a plain value of a parameter.
    virtual OSStatus parameterStringFromValue(std::uint32_t id, float value, std::string& text);
    // The class info (the unit's whole state) as a new property list, a libplist `plist_t` that
    // the caller frees with plist_free.
    virtual OSStatus classInfo(void*& propertyList);
    // Replaces the state with a property list like the one classInfo gives; the caller keeps it.
    virtual OSStatus setClassInfo(const void* propertyList);
    virtual OSStatus factoryPresets(std::vector<FactoryPreset>& presets);
    virtual OSStatus setPresentPreset(const FactoryPreset& preset);
    // Where the unit's editor view comes from.
    virtual OSStatus cocoaView(CocoaViewInfo& info);
    // The view the factory of `cocoaView` makes for this unit at the preferred size; null when
    // it cannot.
    virtual std::unique_ptr<View> createView(double preferredWidth, double preferredHeight);
    virtual OSStatus addPropertyListener(Property property, PropertyListenerProc proc, void* context);
    virtual OSStatus removePropertyListener(Property property, PropertyListenerProc proc, void* context);
};

// Parameter events: value changes and the edges of a user's gesture, as a unit's editor or a
// host raises them, delivered to the listeners registered for them.
enum class EventKind : std::uint32_t { ParameterValueChange = 0, BeginParameterChangeGesture = 1, EndParameterChangeGesture = 2 };

// Every parameter of a unit, in a notification.
inline constexpr std::uint32_t kParameterWildcard = 0xFFFFFFFFu;

struct ParameterRef {
    AudioUnitInstance* unit = nullptr;
    std::uint32_t id = 0;
    Scope scope = Scope::Global;
    std::uint32_t element = 0;
};

struct Event {
    EventKind kind = EventKind::ParameterValueChange;
    ParameterRef parameter;
};

// [control-thread] One event for `object` (the one a registration was made on behalf of);
// `value` is the plain value of a value change.
using EventListenerProc = void (*)(void* userData, void* object, const Event& event, float value);

// Receives the parameter events it registered for. A host's run loop would deliver them after
// the notification interval; here each is delivered at once on the thread that raised it,
// which for a unit's editor and for the host's own calls is the main thread.
class EventListener {
public:
    // Null when the listener cannot be made (no procedure).
    static std::unique_ptr<EventListener> create(EventListenerProc proc, void* userData, double notificationInterval,
                                                 double valueGranularity);
    // Removes every registration of this listener.
    ~EventListener();
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    // [control-thread] Delivers `event.kind` events of `event.parameter` for `object`.
    OSStatus addEventType(void* object, const Event& event);
    OSStatus removeEventType(void* object, const Event& event);
    // [control-thread] Hands one event to the listener's procedure.
    void deliver(void* object, const Event& event, float value) const { proc_(userData_, object, event, value); }

private:
    EventListener(EventListenerProc proc, void* userData) : proc_(proc), userData_(userData) {}

    EventListenerProc proc_;
    void* userData_;
};

// [control-thread] Raises an event to every registration that matches it (a wildcard id reaches
// each parameter of the unit), except those made on behalf of `exceptObject`.
void raiseEvent(const Event& event, float value, const void* exceptObject = nullptr);
// [control-thread] Sets a parameter as a listener would: the unit takes the value at the offset,
// and every listener of the parameter hears the change but those registered for `sender`.
OSStatus parameterSet(void* sender, const ParameterRef& parameter, float value, std::uint32_t bufferOffsetFrames);
// [control-thread] Tells the listeners of the parameter (every parameter of the unit for the
// wildcard id) that its value changed, except those registered for `sender`.
OSStatus parameterListenerNotify(void* sender, const ParameterRef& parameter);

// The units installed on this machine. None exists on Linux: the shipped programs list none and
// instantiate nothing; the application's own units come in through the engine's attach calls
// instead. Tests install components of their own.
class ComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<AudioUnitInstance>()>;

    // The components that match `filter` (zero fields match anything), in installation order.
    static std::vector<ComponentDescription> find(const ComponentDescription& filter);
    // A new instance of the first component that matches, or null when none does.
    static std::unique_ptr<AudioUnitInstance> instantiate(const ComponentDescription& description);

    // [control-thread] For tests: lists a component that `make` creates instances of.
    static void installTestComponent(const ComponentDescription& description, Factory make);
    // [control-thread] Forgets every component a test installed.
    static void removeTestComponents();
};

} // namespace quorl::platform::au
