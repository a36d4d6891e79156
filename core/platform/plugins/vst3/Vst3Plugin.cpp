/*
 * Hosts one VST3 plug-in from creation to teardown and translates between the engine's calls and
 * the plug-in's interfaces. load builds an Impl step by step, and releaseAll undoes whatever part
 * of that was reached. Edits made on the control side go to the controller at once and through a
 * ring to process, which turns them into parameter points; values the processor reports travel
 * back through another ring to takeChanges. ComponentHandler and PlugFrame receive the plug-in's
 * own calls and leave edits and restart flags in the Impl for later collection.
 */
#include "core/platform/plugins/vst3/Vst3Plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>

#include <unistd.h>

#include "core/platform/plugins/PluginEventLoop.h"
#include "core/platform/plugins/vst3/Vst3Class.h"
#include "core/platform/plugins/vst3/Vst3PluginImpl.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/message.h"
#include "travesty/unit.h"
#include "travesty/view.h"

namespace quorl::platform {

using instrument::MidiEvent;
using vst3::PluginRef;

namespace {

// The function table behind an interface pointer, typed as the ABI's C++ layout of it.
template <typename Table> Table& tableOf(const PluginRef& object) noexcept {
    // An interface pointer leads to an object whose first word points at its function table, hence
    // the double dereference. The functions take the object as their first argument, so callers
    // pass the same pointer again. The reference must not be null here.
    return **static_cast<Table**>(object.get());
}
template <typename Table> Table& tableOf(void* object) noexcept { return **static_cast<Table**>(object); }

// The casts in these shortcuts are unchecked: the reference must have been obtained with the
// matching interface id, or the call goes through the wrong slot of another table.
auto& componentOf(const PluginRef& r) noexcept { return tableOf<v3_component_cpp>(r); }
auto& processorOf(const PluginRef& r) noexcept { return tableOf<v3_audio_processor_cpp>(r).proc; }
auto& controllerOf(const PluginRef& r) noexcept { return tableOf<v3_edit_controller_cpp>(r); }
auto& viewOf(const PluginRef& r) noexcept { return tableOf<v3_plugin_view_cpp>(r).view; }

// The studio's main thread is the process's first thread.
bool onMainThread() noexcept { return ::gettid() == ::getpid(); }

v3_funknown** hostUnknown() noexcept { return static_cast<v3_funknown**>(vst3::hostContext()); }
v3_bstream** streamOf(vst3::MemoryStream& stream) noexcept {
    return static_cast<v3_bstream**>(stream.interface());
}

constexpr const char* kPlatformType = V3_VIEW_PLATFORM_TYPE_X11;
constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;
// The note expression type of tuning (semitones around 0.5 over +-120).
constexpr std::uint32_t kTuningExpression = 2;

// std::clamp hands a NaN back unchanged, because both of its comparisons are false. That is why
// automate, setNormalized and showValue test isfinite before they call this.
double clampUnit(double value) noexcept { return std::clamp(value, 0.0, 1.0); }

bool containsInstrument(const std::string& subCategories) {
    return subCategories.find("Instrument") != std::string::npos;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ComponentHandler

namespace {
// The plug-in calls these through a C table and passes its interface pointer as `self`; each one
// recovers the C++ object from that pointer and forwards the call.
v3_result V3_API handlerBegin(void* self, v3_param_id id) {
    return vst3::FUnknownImpl::self<ComponentHandler>(self)->beginEdit(id);
}
v3_result V3_API handlerPerform(void* self, v3_param_id id, double value) {
    return vst3::FUnknownImpl::self<ComponentHandler>(self)->performEdit(id, value);
}
v3_result V3_API handlerEnd(void* self, v3_param_id id) {
    return vst3::FUnknownImpl::self<ComponentHandler>(self)->endEdit(id);
}
v3_result V3_API handlerRestart(void* self, int32_t flags) {
    return vst3::FUnknownImpl::self<ComponentHandler>(self)->restartComponent(flags);
}
// The plug-in calls by position, so the order of the entries is a binary contract: the three base
// functions first, then the handler's own in the interface's order. handlerBegin and handlerEnd
// have the same type, so swapping them would compile and report each gesture the wrong way round.
struct HandlerTable {
    v3_funknown unknown;
    v3_component_handler handler;
};
constexpr HandlerTable kHandlerTable{
    {vst3::FUnknownImpl::queryThunk, vst3::FUnknownImpl::refThunk, vst3::FUnknownImpl::unrefThunk},
    {handlerBegin, handlerPerform, handlerEnd, handlerRestart}};
} // namespace

ComponentHandler::ComponentHandler(Vst3Plugin::Impl* impl) : impl_(impl) {
    // The table is passed by address, so it has to be a constant that outlives the object.
    addInterface(v3_component_handler_iid, face_, &kHandlerTable);
}

std::int32_t ComponentHandler::beginEdit(std::uint32_t id) {
    // Without an Impl the call is accepted and dropped. The list is capped as well: once
    // kMaxGestures entries wait, further begins and ends are dropped until takeGestures empties
    // it, so a busy plug-in cannot make it grow without limit.
    if (impl_ && impl_->gestures.size() < Vst3Plugin::Impl::kMaxGestures) impl_->gestures.push_back({id, true});
    return V3_OK;
}

std::int32_t ComponentHandler::endEdit(std::uint32_t id) {
    if (impl_ && impl_->gestures.size() < Vst3Plugin::Impl::kMaxGestures) impl_->gestures.push_back({id, false});
    return V3_OK;
}

std::int32_t ComponentHandler::performEdit(std::uint32_t id, double value) {
    // A value that is not a number would pass every range check downstream.
    if (!impl_ || !std::isfinite(value)) return V3_OK;
    // The edit has two readers: the ring carries it to process for the next block, and the map
    // carries it to takeChanges. The map holds one value per id, so ten moves of a knob between
    // two collections are reported as the last one.
    impl_->editRing.push(id, value);
    impl_->values[id] = value;
    return V3_OK;
}

std::int32_t ComponentHandler::restartComponent(std::int32_t flags) {
    if (!impl_) return V3_OK;
    // Flags outside the ones tested here are accepted and have no effect. fetch_or adds to bits
    // that still wait, so a latency change followed by a title change before the next
    // takeRestartFlags yields both.
    std::uint32_t raised = 0;
    if (flags & V3_RESTART_LATENCY_CHANGED) raised |= ControllablePlugin::kRestartLatency;
    if (flags & (V3_RESTART_RELOAD_COMPONENT | V3_RESTART_PARAM_VALUES_CHANGED | V3_RESTART_PARAM_TITLES_CHANGED))
        raised |= ControllablePlugin::kRestartParameters;
    impl_->restartFlags.fetch_or(raised, std::memory_order_acq_rel);
    return V3_OK;
}

// ---------------------------------------------------------------------------------------------
// PlugFrame

namespace {
v3_result V3_API frameResize(void* self, v3_plugin_view** view, v3_view_rect* rect) {
    return vst3::FUnknownImpl::self<PlugFrame>(self)->resizeView(view, rect);
}
v3_result V3_API loopRegisterHandler(void* self, v3_event_handler** handler, int fd) {
    return vst3::FUnknownImpl::self<PlugFrame>(self)->registerEventHandler(handler, fd);
}
v3_result V3_API loopUnregisterHandler(void* self, v3_event_handler** handler) {
    return vst3::FUnknownImpl::self<PlugFrame>(self)->unregisterEventHandler(handler);
}
v3_result V3_API loopRegisterTimer(void* self, v3_timer_handler** handler, uint64_t ms) {
    return vst3::FUnknownImpl::self<PlugFrame>(self)->registerTimer(handler, ms);
}
v3_result V3_API loopUnregisterTimer(void* self, v3_timer_handler** handler) {
    return vst3::FUnknownImpl::self<PlugFrame>(self)->unregisterTimer(handler);
}
constexpr v3_plugin_frame_cpp kFrameTable{
    {vst3::FUnknownImpl::queryThunk, vst3::FUnknownImpl::refThunk, vst3::FUnknownImpl::unrefThunk}, {frameResize}};
constexpr v3_run_loop_cpp kRunLoopTable{
    {vst3::FUnknownImpl::queryThunk, vst3::FUnknownImpl::refThunk, vst3::FUnknownImpl::unrefThunk},
    {loopRegisterHandler, loopUnregisterHandler, loopRegisterTimer, loopUnregisterTimer}};
} // namespace

// One object offers two interfaces. On Linux a view asks its frame for the run loop, through which
// it gets its file descriptors and timers served, so both tables are registered here.
PlugFrame::PlugFrame(Vst3Plugin::Impl* impl) : impl_(impl) {
    addInterface(v3_plugin_frame_iid, frame_, &kFrameTable);
    addInterface(v3_run_loop_iid, runLoop_, &kRunLoopTable);
}

// Ends the callbacks before the link to the Impl is cut; a watch left behind would go on calling
// the handler of a closed view. The plug-in may keep its reference to the frame longer than the
// editor lives. With impl_ null, later registrations are refused and sizes no longer reach the
// Impl.
void PlugFrame::detach() noexcept {
    for (const Registration& registration : registrations_) {
        if (registration.timer) registration.loop->removeTimer(registration.id);
        else registration.loop->removeFdWatch(registration.id);
    }
    registrations_.clear();
    impl_ = nullptr;
}

std::int32_t PlugFrame::resizeView(void* view, v3_view_rect* rectangle) {
    if (view == nullptr || rectangle == nullptr) return V3_INVALID_ARG;
    // The difference is taken in 64 bits because right minus left can exceed 32 bits. An inverted
    // rectangle gives 0, and the upper limit keeps bit 31 clear, which the packed form below
    // relies on.
    const auto extent = [](std::int32_t low, std::int32_t high) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{high} - low, 0, 0x7FFFFFFF));
    };
    const std::uint32_t width = extent(rectangle->left, rectangle->right);
    const std::uint32_t height = extent(rectangle->top, rectangle->bottom);
    // Both numbers are packed into one atomic word, so a width cannot be paired with the height of
    // another call. Bit 63 says that a size is waiting, the width starts at bit 32 and the height
    // fills the low 32 bits: 800 by 600 is stored as the mark plus 800 * 2^32 + 600. The mark also
    // tells a size of 0 by 0 from no size at all.
    if (!onMainThread()) {
        // The application's handler and the view live on the main thread: keep the newest
        // size for the next main-thread service.
        if (impl_)
            impl_->pendingResize.store((std::uint64_t{1} << 63) | (std::uint64_t{width} << 32) | height,
                                       std::memory_order_release);
        return V3_OK;
    }
    // The application hears of the new size before the view does; takeChanges keeps the same order
    // for sizes that arrived on another thread.
    if (impl_ && impl_->resizeHandler) impl_->resizeHandler(impl_->resizeContext, width, height);
    tableOf<v3_plugin_view_cpp>(view).view.on_size(view, rectangle);
    return V3_OK;
}

std::int32_t PlugFrame::registerEventHandler(void* handler, int fd) {
    PluginEventLoop* loop = pluginEventLoop();
    // A detached frame, a missing event loop or a negative descriptor is answered with V3_FALSE,
    // and nothing is recorded.
    if (!impl_ || !loop || !handler || fd < 0) return V3_FALSE;
    // The watch holds a reference to the handler until it is removed.
    PluginRef held = PluginRef::share(handler);
    const PluginEventLoop::Id id = loop->addFdWatch(
        fd, PluginEventLoop::Readable | PluginEventLoop::Error, [held, fd](std::uint32_t) {
            auto** object = held.as<v3_event_handler>();
            tableOf<v3_event_handler_cpp>(object).handler.on_fd_is_set(object, fd);
        });
    // An id of 0 means that the loop took nothing. Recording it would make detach remove a watch
    // that does not exist.
    if (id == 0) return V3_FALSE;
    registrations_.push_back({handler, loop, id, false});
    return V3_OK;
}

std::int32_t PlugFrame::registerTimer(void* handler, std::uint64_t milliseconds) {
    PluginEventLoop* loop = pluginEventLoop();
    if (!impl_ || !loop || !handler) return V3_FALSE;
    PluginRef held = PluginRef::share(handler);
    // An interval of 0 becomes 1 ms, and anything above a minute becomes 60000 ms. The clamp comes
    // before the narrowing cast, so a huge 64-bit interval cannot wrap round to a short one.
    const auto period = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(milliseconds, 1, 60'000));
    const PluginEventLoop::Id id = loop->addTimer(period, [held] {
        auto** object = held.as<v3_timer_handler>();
        tableOf<v3_timer_handler_cpp>(object).timer.on_timer(object);
    });
    if (id == 0) return V3_FALSE;
    registrations_.push_back({handler, loop, id, true});
    return V3_OK;
}

// Removes each registration of this handler that has the asked kind, so one call ends several
// watches if the plug-in registered the same handler for several descriptors. Each is taken off
// the loop it was added to, which the registration remembers. V3_FALSE says that nothing matched.
std::int32_t PlugFrame::unregister(void* handler, bool timer) {
    bool found = false;
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        if (it->handler == handler && it->timer == timer) {
            // Copy first: removing the callback may release the last reference to the handler.
            const Registration registration = *it;
            it = registrations_.erase(it);
            if (timer) registration.loop->removeTimer(registration.id);
            else registration.loop->removeFdWatch(registration.id);
            found = true;
        } else {
            ++it;
        }
    }
    return found ? V3_OK : V3_FALSE;
}

std::int32_t PlugFrame::unregisterEventHandler(void* handler) { return unregister(handler, false); }

std::int32_t PlugFrame::unregisterTimer(void* handler) { return unregister(handler, true); }

// ---------------------------------------------------------------------------------------------
// Impl

Vst3Plugin::Impl::Impl()
    : inputEvents(new vst3::EventList(kEvents)),
      outputEvents(new vst3::EventList(kEvents)),
      inputChanges(new vst3::ParameterChanges(kChangedParameters, kPointsPerParameter)),
      outputChanges(new vst3::ParameterChanges(kChangedParameters, kOutputPoints)),
      silentLeft(kMaxFrames, 0.0f),
      silentRight(kMaxFrames, 0.0f) {
    // -1 marks a MIDI controller without a parameter. Parameter ids are unsigned, so no real id
    // collides with it.
    midiMap.fill(-1);
}

Vst3Plugin::Impl::~Impl() { releaseAll(); }

// Takes the plug-in down roughly in the reverse of load's order. The flags and null checks tell
// how far load came, so this serves an Impl abandoned halfway as well as a finished one.
void Vst3Plugin::Impl::releaseAll() noexcept {
    if (view) {
        // The view is told it is removed while it still has its frame, because it may unregister
        // its timers and watches at that moment. detach then drops those it left behind.
        viewOf(view).removed(view.get());
        viewOf(view).set_frame(view.get(), nullptr);
        view.reset();
    }
    if (frame) {
        frame->detach();
        frame.reset();
    }
    // Processing has to stop before the component is deactivated, the mirror image of the start in
    // load.
    if (processor && processing) processorOf(processor).set_processing(processor.get(), false);
    processing = false;
    if (component && active) componentOf(component).comp.set_active(component.get(), false);
    active = false;
    if (connected) {
        auto& fromComponent = tableOf<v3_connection_point_cpp>(componentConnection).point;
        auto& fromController = tableOf<v3_connection_point_cpp>(controllerConnection).point;
        fromComponent.disconnect(componentConnection.get(), controllerConnection.as<v3_connection_point>());
        fromController.disconnect(controllerConnection.get(), componentConnection.as<v3_connection_point>());
        connected = false;
    }
    componentConnection.reset();
    controllerConnection.reset();
    // The controller is told to forget the handler before the handler loses its Impl. Should the
    // plug-in still hold a reference and call it, the call finds no Impl and is ignored.
    if (controller && handler) controllerOf(controller).ctrl.set_component_handler(controller.get(), nullptr);
    if (handler) {
        handler->detach();
        handler.reset();
    }
    // A controller that is the component itself is left out here; the component's own terminate
    // below covers it, and a second one would be wrong.
    if (controller && separateController && controllerInitialized) controllerOf(controller).base.terminate(controller.get());
    controllerInitialized = false;
    if (component && componentInitialized) componentOf(component).base.terminate(component.get());
    componentInitialized = false;
    processData.release();
    // The references go last, because the calls above were made through them.
    processor.reset();
    controller.reset();
    component.reset();
}

// Builds a new list and puts it in place as a whole at the end. A parameter whose info cannot be
// read is skipped, so a position in the list need not be the plug-in's own index; the other calls
// go by id. Pointers to elements obtained from parameters() are no longer valid afterwards.
void Vst3Plugin::Impl::readParameters() {
    std::vector<Parameter> list;
    auto& ctrl = controllerOf(controller).ctrl;
    const std::int32_t count = ctrl.get_parameter_count(controller.get());
    for (std::int32_t i = 0; i < count; ++i) {
        v3_param_info info{};
        if (ctrl.get_parameter_info(controller.get(), i, &info) != V3_OK) continue;
        Parameter parameter;
        parameter.id = info.param_id;
        parameter.title = vst3::StringConvert::toUtf8(info.title, 128);
        parameter.units = vst3::StringConvert::toUtf8(info.units, 128);
        parameter.stepCount = info.step_count;
        parameter.defaultValue = info.default_normalised_value;
        parameter.writable = (info.flags & V3_PARAM_READ_ONLY) == 0;
        parameter.hidden = (info.flags & V3_PARAM_IS_HIDDEN) != 0;
        parameter.bypass = (info.flags & V3_PARAM_IS_BYPASS) != 0;
        parameter.programChange = (info.flags & V3_PARAM_PROGRAM_CHANGE) != 0;
        list.push_back(std::move(parameter));
    }
    parameterList = std::move(list);
}

namespace {
// A vendor or class name used as one folder below a preset root: never a way out of it.
bool safeFolderName(const std::string& name) {
    // The NUL test matters because a std::string can contain one, while the system's path calls
    // would stop there and open a shorter path.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}
} // namespace

// Fills one list from two sources: programs the plug-in names itself, stored with their number,
// and then preset files, stored with -1 and a path. loadPreset tells them apart by that number. It
// also takes positions in this list as its index, so a new scan may make indexes from an earlier
// presets() call stale.
void Vst3Plugin::Impl::readPresets(const std::vector<std::string>& roots) {
    presetEntries.clear();
    programParameter = -1;
    programSteps = 0;
    for (const Parameter& parameter : parameterList) {
        if (parameter.programChange) {
            programParameter = parameter.id;
            programSteps = parameter.stepCount;
        }
    }
    PluginRef units = controller.query(v3_unit_information_iid);
    // A program is selected through the parameter flagged as program change. Without such a
    // parameter the programs could not be chosen, so they are not listed.
    if (units && programParameter >= 0) {
        auto& unit = tableOf<v3_unit_information_cpp>(units).unit;
        const std::int32_t lists = unit.get_program_list_count(units.get());
        for (std::int32_t i = 0; i < lists; ++i) {
            v3_program_list_info info{};
            if (unit.get_program_list_info(units.get(), i, &info) != V3_OK || info.programCount <= 0) continue;
            for (std::int32_t p = 0; p < info.programCount; ++p) {
                v3_str_128 name{};
                // The plug-in's own number p is stored, not the position in the list, so a program
                // whose name cannot be read does not shift the numbers of the later ones.
                if (unit.get_program_name(units.get(), info.id, p, name) != V3_OK) continue;
                presetEntries.push_back({vst3::StringConvert::toUtf8(name, 128), p, {}});
            }
            // There is one program parameter to set, so the names come from one list: the first
            // that has programs.
            break;
        }
    }
    // A class the factory did not describe has empty names and therefore gets no file presets; the
    // programs added above remain.
    if (!safeFolderName(vendor) || !safeFolderName(className)) return;
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const std::string& root : roots) {
        if (root.empty()) continue;
        const fs::path folder = fs::path(root) / vendor / className;
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        // The error_code forms keep an unreadable folder from throwing. An error ends the walk of
        // this root, and the files found so far are kept.
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            if (it->is_regular_file(kind) && it->path().extension() == ".vstpreset") files.push_back(it->path());
        }
    }
    // Directory order is unspecified. Sorting the full paths gives the same files the same order
    // on each scan.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) presetEntries.push_back({file.stem().string(), -1, file.string()});
}

namespace {

// Reads the lowest byte first on any machine and at any alignment: 01 02 00 00 gives 513. The
// bytes are widened to unsigned before the shift, because a byte of 128 or more promoted to int
// and shifted by 24 does not fit a signed int.
std::uint32_t readU32(const std::uint8_t* p) noexcept {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint64_t readU64(const std::uint8_t* p) noexcept {
    return std::uint64_t(readU32(p)) | (std::uint64_t(readU32(p + 4)) << 32);
}
// The counterpart of readU32: 513 is written as 01 02 00 00.
void writeU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An empty file counts as read and gives no bytes, so the caller has to check the size itself.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Folds ASCII letters only, whatever the locale, which is enough for hexadecimal class ids: "3F"
// equals "3f".
bool sameIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// `size` bytes at `offset` lie inside a file of `fileSize` bytes (no wrap-around).
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) noexcept {
    // The first test keeps the subtraction from going below zero. In a 100-byte file, offset 90
    // with size 20 fails because only 10 bytes are left. Adding the two instead could wrap for
    // huge 64-bit values and let them pass.
    return offset <= fileSize && size <= fileSize - offset;
}

} // namespace

// Expects a header of 48 bytes, with the class id as 32 characters at byte 8 and the offset of the
// chunk list at byte 40. The list has a 4-byte mark, a 32-bit count and then its entries. A file
// that does not fit this layout, or that belongs to another class, is refused before the plug-in
// is touched.
bool Vst3Plugin::Impl::loadPresetFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes)) return false;
    const std::uint64_t fileSize = bytes.size();
    if (fileSize < 48 || std::memcmp(bytes.data(), "VST3", 4) != 0) return false;
    if (!sameIgnoringCase(std::string_view(reinterpret_cast<const char*>(bytes.data() + 8), 32), classId)) return false;
    const std::uint64_t listOffset = readU64(bytes.data() + 40);
    if (!inside(listOffset, 8, fileSize)) return false;
    const std::uint8_t* list = bytes.data() + listOffset;
    if (std::memcmp(list, "List", 4) != 0) return false;
    const std::uint64_t entries = readU32(list + 4);
    // Every entry and every chunk is checked before the plug-in sees any of them.
    if ((fileSize - listOffset - 8) / 20 < entries) return false;
    struct Chunk {
        char id[4];
        std::uint64_t offset, size;
    };
    std::vector<Chunk> chunks;
    for (std::uint64_t i = 0; i < entries; ++i) {
        // An entry takes 20 bytes: a 4-byte id, a 64-bit offset from the start of the file and a
        // 64-bit size.
        const std::uint8_t* entry = list + 8 + i * 20;
        Chunk chunk{};
        std::memcpy(chunk.id, entry, 4);
        chunk.offset = readU64(entry + 4);
        chunk.size = readU64(entry + 12);
        if (!inside(chunk.offset, chunk.size, fileSize)) return false;
        // The state streams count in 32-bit sizes.
        if (chunk.size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
        chunks.push_back(chunk);
    }
    // A file without a component chunk changes nothing; the component's chunk goes first so
    // that a refusal leaves the controller as it was.
    const auto isChunk = [](const Chunk& chunk, const char* id) { return std::memcmp(chunk.id, id, 4) == 0; };
    if (std::none_of(chunks.begin(), chunks.end(), [&](const Chunk& chunk) { return isChunk(chunk, "Comp"); }))
        return false;
    bool appliedComponent = false;
    for (const Chunk& chunk : chunks) {
        if (!isChunk(chunk, "Comp")) continue;
        const std::uint8_t* data = bytes.data() + chunk.offset;
        const auto size = static_cast<std::size_t>(chunk.size);
        vst3::Own<vst3::MemoryStream> stream(new vst3::MemoryStream(data, size));
        if (componentOf(component).comp.set_state(component.get(), streamOf(*stream)) != V3_OK) return false;
        // The component has read the first stream and moved its position, so the controller gets a
        // fresh one over the same bytes. Its answer is not checked, since the component has
        // already taken the state.
        vst3::Own<vst3::MemoryStream> again(new vst3::MemoryStream(data, size));
        controllerOf(controller).ctrl.set_component_state(controller.get(), streamOf(*again));
        appliedComponent = true;
    }
    // The controller's own chunk comes after set_component_state, so that what it keeps for itself
    // is applied on top of the component's values. A file without this chunk still loads.
    for (const Chunk& chunk : chunks) {
        if (!isChunk(chunk, "Cont")) continue;
        vst3::Own<vst3::MemoryStream> stream(
            new vst3::MemoryStream(bytes.data() + chunk.offset, static_cast<std::size_t>(chunk.size)));
        controllerOf(controller).ctrl.set_state(controller.get(), streamOf(*stream));
    }
    return appliedComponent;
}

// ---------------------------------------------------------------------------------------------
// Loading

void Vst3Plugin::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

Vst3Plugin::Vst3Plugin(std::unique_ptr<Impl, ImplDeleter> impl) noexcept : impl_(std::move(impl)) {}

Vst3Plugin::~Vst3Plugin() = default;

std::vector<std::string> Vst3Plugin::defaultPresetRoots() {
    std::vector<std::string> roots;
    // Without a home folder the user's root is left out rather than read relative to the
    // working folder.
    if (const char* home = std::getenv("HOME"); home && *home) roots.push_back(std::string(home) + "/.vst3/presets");
    roots.push_back("/usr/share/vst3/presets");
    roots.push_back("/usr/local/share/vst3/presets");
    return roots;
}

std::unique_ptr<Vst3Plugin> Vst3Plugin::load(const std::string& bundle, const std::string& classId, std::string& error) {
    return load(bundle, classId, error, defaultPresetRoots());
}

// Each failure sets `error` and returns null. The unique_ptr then destroys the Impl, whose
// releaseAll undoes the steps reached so far, which is why each flag is set only after its step
// has been done. On success the Impl moves into the new object and `error` is cleared.
std::unique_ptr<Vst3Plugin> Vst3Plugin::load(const std::string& bundle, const std::string& classId, std::string& error,
                                             const std::vector<std::string>& presetRoots) {
    std::unique_ptr<Impl, ImplDeleter> impl;
    try {
        // The constructor allocates the event lists, the parameter queues and the silent buffers
        // at full size, so lack of memory appears here as a load error.
        impl.reset(new Impl);
    } catch (const std::bad_alloc&) {
        error = "Couldn't allocate the plug-in's buffers";
        return nullptr;
    }
    Impl& p = *impl;
    p.module = vst3::module(bundle, error);
    if (!p.module) return nullptr;
    const std::optional<vst3::UID> uid = vst3::UID::fromString(classId);
    if (!uid) {
        error = "Malformed VST3 class ID";
        return nullptr;
    }
    std::string subCategories;
    // A class the factory does not list leaves the names and sub-categories empty, and loading
    // goes on; createInstance decides whether it exists.
    if (const vst3::Module::ClassInfo* info = p.module->find(*uid)) {
        p.className = info->name;
        p.vendor = info->vendor;
        subCategories = info->subCategories;
    }
    p.classId = classId;

    // Component.
    p.component = p.module->createInstance(*uid, v3_component_iid);
    if (!p.component || componentOf(p.component).base.initialize(p.component.get(), hostUnknown()) != V3_OK) {
        // componentInitialized is still false, so releaseAll does not terminate a component whose
        // initialize failed.
        p.component.reset();
        error = "The plug-in couldn't be created";
        return nullptr;
    }
    p.componentInitialized = true;
    auto& comp = componentOf(p.component).comp;
    void* const componentObject = p.component.get();
    const std::int32_t eventInputs = comp.get_bus_count(componentObject, V3_EVENT, V3_INPUT);
    const std::int32_t eventOutputs = comp.get_bus_count(componentObject, V3_EVENT, V3_OUTPUT);
    // A negative count is taken as 0, because these numbers become vector sizes below.
    const std::int32_t audioInputs = std::max(0, comp.get_bus_count(componentObject, V3_AUDIO, V3_INPUT));
    const std::int32_t audioOutputs = std::max(0, comp.get_bus_count(componentObject, V3_AUDIO, V3_OUTPUT));
    // The sub-category decides first, so an instrument with an event output and no audio input is
    // not taken for a note effect. What fits neither test is an audio effect.
    if (containsInstrument(subCategories)) p.role = Role::Instrument;
    else if (eventInputs > 0 && eventOutputs > 0 && audioInputs == 0) p.role = Role::NoteEffect;
    else p.role = Role::AudioEffect;

    // Controller: the component itself, or the class it names.
    p.controller = p.component.query(v3_edit_controller_iid);
    // Some plug-ins keep both halves in one object. The query then succeeds and separateController
    // stays false, so the controller is neither initialised a second time here nor terminated on
    // its own in releaseAll.
    if (!p.controller) {
        v3_tuid controllerId{};
        if (comp.get_controller_class_id(componentObject, controllerId) == V3_OK) {
            PluginRef made = p.module->createInstance(vst3::UID(controllerId), v3_edit_controller_iid);
            if (made && controllerOf(made).base.initialize(made.get(), hostUnknown()) == V3_OK) {
                p.controller = std::move(made);
                p.separateController = true;
                p.controllerInitialized = true;
            }
        }
    }
    if (!p.controller) {
        error = "The plug-in has no edit controller";
        return nullptr;
    }
    auto& ctrl = controllerOf(p.controller).ctrl;
    // The handler keeps a plain pointer to the Impl. It stays valid when the unique_ptr is moved
    // at the end, because the Impl itself keeps its address. The handler is installed before any
    // state is passed, so edits the controller reports from then on are received.
    p.handler = vst3::Own<ComponentHandler>(new ComponentHandler(&p));
    ctrl.set_component_handler(p.controller.get(), static_cast<v3_component_handler**>(p.handler->interface()));
    if (p.separateController) {
        // Separate halves exchange messages through connection points, and each has to be told of
        // the other. This is done only when both offer the interface, and `connected` makes
        // releaseAll disconnect the same pair.
        p.componentConnection = p.component.query(v3_connection_point_iid);
        p.controllerConnection = p.controller.query(v3_connection_point_iid);
        if (p.componentConnection && p.controllerConnection) {
            tableOf<v3_connection_point_cpp>(p.componentConnection)
                .point.connect(p.componentConnection.get(), p.controllerConnection.as<v3_connection_point>());
            tableOf<v3_connection_point_cpp>(p.controllerConnection)
                .point.connect(p.controllerConnection.get(), p.componentConnection.as<v3_connection_point>());
            p.connected = true;
        }
    }
    {
        // Gives the controller the component's current settings, so that the values it shows match
        // the processor from the start.
        vst3::Own<vst3::MemoryStream> stream(new vst3::MemoryStream);
        if (comp.get_state(componentObject, streamOf(*stream)) == V3_OK) {
            // The component has just written the stream, so its position is at the end; without
            // the rewind the controller would find nothing to read.
            stream->rewind();
            ctrl.set_component_state(p.controller.get(), streamOf(*stream));
        }
    }

    // Processor.
    p.processor = p.component.query(v3_audio_processor_iid);
    // The engine's channels hold 32-bit floats and process copies them as they are, so a plug-in
    // that takes only doubles cannot be used.
    if (!p.processor || processorOf(p.processor).can_process_sample_size(p.processor.get(), V3_SAMPLE_32) != V3_OK) {
        error = "The plug-in can't process 32-bit audio";
        return nullptr;
    }
    auto& proc = processorOf(p.processor);
    void* const processorObject = p.processor.get();

    // Buses.
    if (audioOutputs == 0 && p.role != Role::NoteEffect) {
        error = "The plug-in has no audio output";
        return nullptr;
    }
    std::vector<v3_speaker_arrangement> inputs(static_cast<std::size_t>(audioInputs), 0);
    std::vector<v3_speaker_arrangement> outputs(static_cast<std::size_t>(audioOutputs), 0);
    // Starting from the plug-in's own arrangements leaves the buses this host does not use as the
    // plug-in has them. Stereo is requested only for those overwritten below.
    for (std::int32_t i = 0; i < audioInputs; ++i) proc.get_bus_arrangement(processorObject, V3_INPUT, i, &inputs[i]);
    for (std::int32_t i = 0; i < audioOutputs; ++i) proc.get_bus_arrangement(processorObject, V3_OUTPUT, i, &outputs[i]);
    if (!inputs.empty()) inputs[0] = kStereo;
    if (!outputs.empty()) outputs[0] = kStereo;
    // An instrument's further outputs become extra stereo pairs: with 4 output buses
    // extraOutputPairs is 3, and process adds buses 1 to 3 to the auxiliary buffers.
    if (p.role == Role::Instrument && audioOutputs > 1) {
        for (std::size_t j = 1; j < outputs.size(); ++j) outputs[j] = kStereo;
        p.extraOutputPairs = static_cast<std::uint32_t>(audioOutputs - 1);
    }
    p.mainInputUsed = p.role == Role::AudioEffect && audioInputs > 0;
    if (p.role == Role::AudioEffect && audioInputs > 1) {
        for (std::int32_t j = 1; j < audioInputs; ++j) {
            v3_bus_info info{};
            // The first auxiliary input becomes the sidechain. Bus 0 is the main input, so an
            // index above 0 also serves as the sign that there is a sidechain at all, as
            // acceptsSidechain and process use it.
            if (comp.get_bus_info(componentObject, V3_AUDIO, V3_INPUT, j, &info) == V3_OK && info.bus_type == V3_AUX) {
                p.sidechainBus = j;
                inputs[static_cast<std::size_t>(j)] = kStereo;
                break;
            }
        }
    }
    // The answer is not checked, because a plug-in may insist on mono buses. process therefore
    // asks for the channel count of each bus it copies instead of counting on two.
    proc.set_bus_arrangements(processorObject, inputs.empty() ? nullptr : inputs.data(), audioInputs,
                              outputs.empty() ? nullptr : outputs.data(), audioOutputs);
    for (std::int32_t i = 0; i < audioInputs; ++i) {
        // Inputs that process does not fill are switched off. That includes the main input of an
        // instrument, since mainInputUsed is set for audio effects only.
        const bool on = i == 0 ? p.mainInputUsed : i == p.sidechainBus;
        comp.activate_bus(componentObject, V3_AUDIO, V3_INPUT, i, on);
    }
    for (std::int32_t j = 0; j < audioOutputs; ++j) {
        const bool on = j == 0 || static_cast<std::uint32_t>(j) <= p.extraOutputPairs;
        comp.activate_bus(componentObject, V3_AUDIO, V3_OUTPUT, j, on);
    }
    if (eventInputs > 0) {
        p.eventInput = true;
        comp.activate_bus(componentObject, V3_EVENT, V3_INPUT, 0, true);
    }
    if (p.role == Role::NoteEffect) {
        comp.activate_bus(componentObject, V3_EVENT, V3_OUTPUT, 0, true);
        p.eventOutputUsed = true;
    }
    if (PluginRef mapping = p.controller.query(v3_midi_mapping_iid)) {
        auto& map = tableOf<v3_midi_mapping_cpp>(mapping).map;
        // The mapping is asked for event bus 0 and channel 0, so convertEvents sends a controller
        // to the same parameter whichever channel it came on. The VST3 numbering continues past
        // the 128 MIDI controllers with channel pressure at 128 and pitch bend at 129.
        for (std::int16_t cc = 0; cc < static_cast<std::int16_t>(Impl::kControllers); ++cc) {
            v3_param_id id = 0;
            if (map.get_midi_controller_assignment(mapping.get(), 0, 0, cc, &id) == V3_OK) p.midiMap[cc] = id;
        }
    }

    // Processing set-up.
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, static_cast<int32_t>(Impl::kMaxFrames), Impl::kSampleRate};
    // This has to happen while the component is inactive. The largest block is fixed here, which
    // is why process turns away blocks above kMaxFrames.
    proc.setup_processing(processorObject, &setup);
    bool prepared = false;
    try {
        prepared = p.processData.prepare(componentObject, processorObject, static_cast<std::int32_t>(Impl::kMaxFrames));
    } catch (const std::bad_alloc&) {
        prepared = false;
    }
    if (!prepared) {
        error = "Couldn't allocate the plug-in's buffers";
        return nullptr;
    }
    p.processData.context().sample_rate = Impl::kSampleRate;
    // The two parameter lists are attached once, and process only fills and clears them. The event
    // lists are set for each block instead.
    p.processData.data().input_params = static_cast<v3_param_changes**>(p.inputChanges->interface());
    p.processData.data().output_params = static_cast<v3_param_changes**>(p.outputChanges->interface());

    // The component is activated before processing starts. The flags follow each step, so that
    // releaseAll can undo them in the opposite order.
    comp.set_active(componentObject, true);
    p.active = true;
    proc.set_processing(processorObject, true);
    p.processing = true;
    // Asked for only now, because a plug-in may work out its latency from the sample rate when it
    // is activated.
    p.latency = proc.get_latency_samples(processorObject);
    p.readParameters();
    p.readPresets(presetRoots);
    error.clear();
    return std::unique_ptr<Vst3Plugin>(new Vst3Plugin(std::move(impl)));
}

// ---------------------------------------------------------------------------------------------
// Processor operations

instrument::PluginProcessor::Role Vst3Plugin::role() const noexcept { return impl_->role; }

std::uint32_t Vst3Plugin::latencyFrames() const noexcept { return impl_->latency; }

bool Vst3Plugin::refreshLatency() {
    // takeRestartFlags merely reports that the latency may have changed; the stored number moves
    // here, and the result tells whether it really did.
    const std::uint32_t now = processorOf(impl_->processor).get_latency_samples(impl_->processor.get());
    if (now == impl_->latency) return false;
    impl_->latency = now;
    return true;
}

// A plug-in accepts a new set-up only while inactive, so it is stopped, set up and started again.
// The mode also goes into the record that process passes, so that both agree. An unchanged mode
// returns early and spares the plug-in a restart that could interrupt its sound.
void Vst3Plugin::setOffline(bool offline) {
    Impl& p = *impl_;
    if (offline == p.offline) return;
    p.offline = offline;
    auto& proc = processorOf(p.processor);
    auto& comp = componentOf(p.component).comp;
    proc.set_processing(p.processor.get(), false);
    comp.set_active(p.component.get(), false);
    v3_process_setup setup{static_cast<int32_t>(offline ? V3_OFFLINE : V3_REALTIME), V3_SAMPLE_32, static_cast<int32_t>(Impl::kMaxFrames),
                           Impl::kSampleRate};
    proc.setup_processing(p.processor.get(), &setup);
    p.processData.data().process_mode = static_cast<int32_t>(offline ? V3_OFFLINE : V3_REALTIME);
    comp.set_active(p.component.get(), true);
    proc.set_processing(p.processor.get(), true);
}

// Deactivating and reactivating is the usual way to make a VST3 plug-in drop its tails and
// sounding notes. The held-key bits are cleared with them; otherwise a later all-notes-off would
// send note-offs for notes that have already ended.
void Vst3Plugin::reset() {
    Impl& p = *impl_;
    auto& proc = processorOf(p.processor);
    auto& comp = componentOf(p.component).comp;
    proc.set_processing(p.processor.get(), false);
    comp.set_active(p.component.get(), false);
    comp.set_active(p.component.get(), true);
    proc.set_processing(p.processor.get(), true);
    for (auto& channel : p.held) channel = {};
}

bool Vst3Plugin::acceptsSidechain() const noexcept { return impl_->sidechainBus > 0; }

std::uint32_t Vst3Plugin::auxiliaryOutputPairs() const noexcept { return impl_->extraOutputPairs; }

namespace {

v3_event noteEvent(std::int32_t offset, std::uint16_t type) noexcept {
    // The event starts zeroed, so fields that a caller does not set have a defined value.
    v3_event event{};
    event.bus_index = 0;
    event.sample_offset = offset;
    event.type = type;
    return event;
}

// The 8-bit field can hold more than 127, hence the limit: 100 gives about 0.787, and 200 gives 1
// instead of 1.57.
float velocityOf(std::uint8_t value) noexcept { return std::min(1.0f, value / 127.0f); }

// Converts the engine's events of one block into the plug-in's input events and parameter points.
void convertEvents(Vst3Plugin::Impl& p, std::span<const MidiEvent> events, std::uint32_t frames) noexcept {
    // Two 64-bit words per channel record which keys are down: key 70 is bit 6 of word 1. A key
    // above 127 would index past the pair, so the cases below test `keyed` before they use these
    // helpers.
    const auto setHeld = [&](int channel, int key, bool on) {
        std::uint64_t& word = p.held[channel][key >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (key & 63);
        word = on ? (word | bit) : (word & ~bit);
    };
    const auto isHeld = [&](int channel, int key) {
        return (p.held[channel][key >> 6] >> (key & 63)) & 1u;
    };
    const auto point = [&](std::size_t controller, double value, std::int32_t offset) {
        // A controller that the plug-in has not mapped is dropped here without a trace in the
        // parameter points.
        const std::int64_t id = p.midiMap[controller];
        if (id >= 0) p.inputChanges->addPoint(static_cast<std::uint32_t>(id), offset, clampUnit(value));
    };
    for (const MidiEvent& e : events) {
        // process has ruled out a block of 0 frames, so frames - 1 cannot wrap. An event stamped
        // 600 in a block of 512 lands on frame 511.
        const auto offset = static_cast<std::int32_t>(std::min<std::uint32_t>(e.frame, frames - 1));
        const int channel = e.channel & 0x0F;
        const int key = e.data1;
        const bool keyed = key <= 127;
        // Gives one id per channel and key: channel 2, key 60 is 316. Note-on, note-off, tuning
        // and pressure build the same number, which lets the plug-in tie them to one note.
        const std::int32_t noteId = channel * 128 + key;
        switch (e.kind) {
        case MidiEvent::kNoteOn:
        case MidiEvent::kNoteOff: {
            if (!keyed) break;
            // As usual in MIDI, a note-on with velocity 0 counts as a note-off. It carries no
            // release velocity, so 0 is sent for it.
            const bool on = e.kind == MidiEvent::kNoteOn && e.data2 > 0;
            if (on) {
                v3_event event = noteEvent(offset, V3_EVENT_NOTE_ON);
                event.note_on = {static_cast<int16_t>(channel), static_cast<int16_t>(key), 0.0f, velocityOf(e.data2), 0,
                                 noteId};
                p.inputEvents->add(event);
            } else {
                v3_event event = noteEvent(offset, V3_EVENT_NOTE_OFF);
                const float velocity = e.kind == MidiEvent::kNoteOff ? velocityOf(e.data2) : 0.0f;
                event.note_off = {static_cast<int16_t>(channel), static_cast<int16_t>(key), velocity, noteId, 0.0f};
                p.inputEvents->add(event);
            }
            setHeld(channel, key, on);
            break;
        }
        // The plug-in gets an ordinary note-off for each key recorded as down, on all 16 channels
        // whatever channel the event names. Keys that are not down get none.
        case MidiEvent::kAllNotesOff:
            for (int c = 0; c < 16; ++c) {
                for (int k = 0; k < 128; ++k) {
                    if (!isHeld(c, k)) continue;
                    v3_event event = noteEvent(offset, V3_EVENT_NOTE_OFF);
                    event.note_off = {static_cast<int16_t>(c), static_cast<int16_t>(k), 0.0f, c * 128 + k, 0.0f};
                    p.inputEvents->add(event);
                }
                p.held[c] = {};
            }
            break;
        case MidiEvent::kControlChange:
            if (keyed) point(static_cast<std::size_t>(key), e.data2 / 127.0, offset);
            break;
        case MidiEvent::kPitchBend:
            // data2 holds the upper seven bits. The centre, 64 and 0, gives 8192 / 16383, about
            // 0.50003; the top, 127 and 127, gives exactly 1.
            point(129, (e.data2 * 128.0 + e.data1) / 16383.0, offset);
            break;
        case MidiEvent::kChannelPressure:
            point(128, e.data2 / 127.0, offset);
            break;
        case MidiEvent::kNoteTuning: {
            // An expression value belongs to a sounding note, so tuning for a key that is not down
            // is dropped. The scale covers 240 semitones around 0.5: +12 gives 0.55 and -120 gives
            // 0.
            if (!keyed || !isHeld(channel, key) || !std::isfinite(e.value)) break;
            v3_event event = noteEvent(offset, V3_EVENT_NOTE_EXP_VALUE);
            event.note_exp_value = {kTuningExpression, noteId, clampUnit(0.5 + e.value / 240.0)};
            p.inputEvents->add(event);
            break;
        }
        case MidiEvent::kPolyPressure: {
            if (!keyed) break;
            v3_event event = noteEvent(offset, V3_EVENT_POLY_PRESSURE);
            event.poly_pressure = {static_cast<int16_t>(channel), static_cast<int16_t>(key), velocityOf(e.data2), noteId};
            p.inputEvents->add(event);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

void Vst3Plugin::process(std::span<const MidiEvent> events, float* left, float* right, std::uint32_t frames) noexcept {
    Impl& p = *impl_;
    // A block larger than the plug-in was set up for is not passed on. An instrument then gives
    // silence, while an effect leaves its input in the buffers, so the sound goes through
    // unchanged.
    if (frames == 0 || frames > Impl::kMaxFrames) {
        if (p.role == Role::Instrument && frames > 0) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
        }
        return;
    }
    // Edits from the control side take effect at frame 0. The input points are not cleared first,
    // because automate may already have queued points for this block; that happens at the end of
    // the call.
    ValueRing<1025>::Entry edit;
    while (p.editRing.pop(edit)) p.inputChanges->addPoint(edit.id, 0, edit.value);
    // Cleared even when no event arrives, or the previous block's notes would be sent again.
    p.inputEvents->clear();
    if (!events.empty() && p.eventInput) convertEvents(p, events, frames);

    vst3::HostProcessData& data = p.processData;
    if (p.mainInputUsed) {
        const std::int32_t channels = data.channelCount(false, 0);
        // A mono main input takes the left channel: mono effects keep their arrangement.
        if (channels >= 1) std::copy_n(left, frames, data.channel(false, 0, 0));
        if (channels >= 2) std::copy_n(right, frames, data.channel(false, 0, 1));
    }
    // The bus is written in each block, with silence where a side has no source, so that the
    // plug-in does not react to old samples. Channel 0 takes the left side and any further channel
    // the right.
    if (p.sidechainBus > 0) {
        const std::int32_t channels = data.channelCount(false, p.sidechainBus);
        const instrument::PluginProcessor::SidechainPair& pair = sidechainBuffers[0];
        for (std::int32_t c = 0; c < channels; ++c) {
            float* target = data.channel(false, p.sidechainBus, c);
            const float* source = c == 0 ? pair[0] : pair[1];
            if (source) std::copy_n(source, frames, target);
            else std::fill_n(target, frames, 0.0f);
        }
    }

    v3_process_data& record = data.data();
    record.nframes = static_cast<int32_t>(frames);
    record.input_events = p.eventInput ? static_cast<v3_event_list**>(p.inputEvents->interface()) : nullptr;
    if (p.eventOutputUsed) {
        // processNotes reads this list after process has returned, so it is emptied before the run
        // and not after it.
        p.outputEvents->clear();
        record.output_events = static_cast<v3_event_list**>(p.outputEvents->interface());
    } else {
        record.output_events = nullptr;
    }
    v3_process_context& context = data.context();
    context.sample_rate = Impl::kSampleRate;
    // The state is built anew for each block, so the playing or cycle flag of an earlier block
    // cannot linger. The loop bounds are filled in either way, but the plug-in is told they are
    // valid only while looping.
    if (transport) {
        context.state = (transport->playing ? std::uint32_t{V3_PROCESS_CTX_PLAYING} : 0u) | V3_PROCESS_CTX_PROJECT_TIME_VALID |
                        V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_TIME_SIG_VALID |
                        V3_PROCESS_CTX_BAR_POSITION_VALID | V3_PROCESS_CTX_CONT_TIME_VALID;
        if (transport->looping) context.state |= V3_PROCESS_CTX_CYCLE_ACTIVE | V3_PROCESS_CTX_CYCLE_VALID;
        context.bpm = transport->tempo;
        context.time_sig_numerator = static_cast<int32_t>(transport->numerator);
        context.time_sig_denom = static_cast<int32_t>(transport->denominator);
        context.project_time_in_samples = static_cast<int64_t>(transport->samplePosition);
        context.project_time_quarters = transport->position;
        context.bar_position_quarters = transport->barStart;
        context.cycle_start_quarters = transport->loopStart;
        context.cycle_end_quarters = transport->loopEnd;
    } else {
        context.state = V3_PROCESS_CTX_CONT_TIME_VALID;
        // Without a transport the position counts the frames processed so far in that situation.
        // The continuous counter below advances with or without a transport, so it does not jump
        // when the song position does.
        context.project_time_in_samples = p.projectSamples;
        p.projectSamples += frames;
    }
    context.continuous_time_in_samples = p.continuousSamples;
    p.continuousSamples += frames;

    const bool ok = processorOf(p.processor).process(p.processor.get(), &record) == V3_OK;
    const std::int32_t mainChannels = data.channelCount(true, 0);
    // If the plug-in fails or has no output, an instrument is silenced. An effect's buffers still
    // hold its input, so the dry signal goes on.
    if (!ok || data.busCount(true) == 0 || mainChannels == 0) {
        if (p.role == Role::Instrument) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
        }
    } else {
        // A mono output feeds both sides.
        std::copy_n(data.channel(true, 0, 0), frames, left);
        std::copy_n(data.channel(true, 0, mainChannels >= 2 ? 1 : 0), frames, right);
    }
    if (ok) {
        // The extra pairs are added to the auxiliary buffers, not copied over them, so clearing
        // those is left to the caller. The right side of bus 3 is index 2 * 2 + 1 = 5. A buffer
        // that is absent is skipped, and a mono bus goes to both sides.
        for (std::uint32_t pair = 1; pair <= p.extraOutputPairs; ++pair) {
            const auto bus = static_cast<std::int32_t>(pair);
            const std::int32_t channels = data.channelCount(true, bus);
            if (channels == 0) continue;
            for (std::uint64_t side = 0; side < 2; ++side) {
                const std::uint64_t index = 2 * (pair - 1) + side;
                if (index >= auxiliaryOutputBufferCount || !auxiliaryOutputBuffers || !auxiliaryOutputBuffers[index])
                    continue;
                const float* source = data.channel(true, bus, side == 1 && channels >= 2 ? 1 : 0);
                float* target = auxiliaryOutputBuffers[index];
                for (std::uint32_t i = 0; i < frames; ++i) target[i] += source[i];
            }
        }
    }
    // Only the last point of each parameter is passed back: the control side shows the value at
    // the end of the block, not the path to it. A value that is not finite is left out.
    for (std::size_t i = 0; i < p.outputChanges->count(); ++i) {
        const std::size_t points = p.outputChanges->pointCount(i);
        std::int32_t offset = 0;
        double value = 0.0;
        if (points > 0 && p.outputChanges->point(i, points - 1, offset, value) && std::isfinite(value))
            p.outputRing.push(p.outputChanges->id(i), value);
    }
    // Both lists must be empty before the next block; a point left here would be applied or
    // reported a second time.
    p.inputChanges->clear();
    p.outputChanges->clear();
}

std::size_t Vst3Plugin::processNotes(std::span<const MidiEvent> in, std::span<MidiEvent> out,
                                     std::uint32_t frames) noexcept {
    Impl& p = *impl_;
    // For the other roles the base class decides what happens to the notes.
    if (p.role != Role::NoteEffect) return PluginProcessor::processNotes(in, out, frames);
    if (frames == 0 || frames > Impl::kMaxFrames) return 0;
    std::fill_n(p.silentLeft.data(), frames, 0.0f);
    std::fill_n(p.silentRight.data(), frames, 0.0f);
    // process needs two channels, and a note effect that has audio outputs gets them written
    // there. What ends up in these buffers is not used.
    process(in, p.silentLeft.data(), p.silentRight.data(), frames);
    std::size_t written = 0;
    const vst3::EventList& list = *p.outputEvents;
    for (std::size_t i = 0; i < list.count() && written < out.size(); ++i) {
        const v3_event& event = list.at(i);
        std::int32_t channel = 0, key = 0;
        MidiEvent made{};
        if (event.type == V3_EVENT_NOTE_ON) {
            channel = event.note_on.channel;
            key = event.note_on.pitch;
            // Adding 0.5 before the cast rounds to the nearest step: 0.5 becomes 64, while 0.003
            // becomes 0. A note-on that ends at 0 is sent as a note-off, which is what velocity 0
            // means in MIDI.
            const float scaled = event.note_on.velocity * 127.0f + 0.5f;
            const int velocity = std::isfinite(scaled) ? static_cast<int>(std::clamp(scaled, 0.0f, 127.0f)) : 0;
            made.kind = velocity == 0 ? MidiEvent::kNoteOff : MidiEvent::kNoteOn;
            made.data2 = static_cast<std::uint8_t>(velocity);
        } else if (event.type == V3_EVENT_NOTE_OFF) {
            channel = event.note_off.channel;
            key = event.note_off.pitch;
            made.kind = MidiEvent::kNoteOff;
            made.data2 = 0;
        } else {
            continue;
        }
        // A plug-in's 16-bit pitch and channel would become table indexes downstream.
        if (key < 0 || key > 127 || channel < 0 || channel > 15) continue;
        made.channel = static_cast<std::uint8_t>(channel);
        made.data1 = static_cast<std::uint8_t>(key);
        made.value = 0.0f;
        // Offsets outside the block, negative ones included, move to its first or last frame.
        made.frame = static_cast<std::uint32_t>(std::clamp<std::int64_t>(event.sample_offset, 0, frames - 1));
        out[written++] = made;
    }
    p.outputEvents->clear();
    // An insertion sort by frame, done in place and without allocating, as the audio thread
    // requires. The strict comparison keeps events of one frame in the order the plug-in gave
    // them, so a note-off followed by a note-on for the same key stays that way round.
    for (std::size_t i = 1; i < written; ++i) {
        const MidiEvent moving = out[i];
        std::size_t j = i;
        while (j > 0 && out[j - 1].frame > moving.frame) {
            out[j] = out[j - 1];
            --j;
        }
        out[j] = moving;
    }
    return written;
}

// Has to run before process for the same block, and on the same thread: the points wait in
// inputChanges, which process passes on and then clears. The length of the block is not known
// here, so the offset is limited to the largest one.
void Vst3Plugin::automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept {
    if (!std::isfinite(value)) return;
    const auto offset = static_cast<std::int32_t>(std::min<std::uint32_t>(frameOffset, Impl::kMaxFrames - 1));
    impl_->inputChanges->addPoint(id, offset, clampUnit(value));
}

// ---------------------------------------------------------------------------------------------
// Parameters

const std::vector<ControllablePlugin::Parameter>& Vst3Plugin::parameters() const { return impl_->parameterList; }

double Vst3Plugin::normalized(std::uint32_t id) const {
    return controllerOf(impl_->controller).ctrl.get_parameter_normalised(impl_->controller.get(), id);
}

// The value goes to both halves of the plug-in: to the controller at once, and through the ring to
// the processor, as a point at frame 0 of the next block. A value that is not finite changes
// neither.
void Vst3Plugin::setNormalized(std::uint32_t id, double value) {
    if (!std::isfinite(value)) return;
    value = clampUnit(value);
    controllerOf(impl_->controller).ctrl.set_parameter_normalised(impl_->controller.get(), id, value);
    impl_->editRing.push(id, value);
}

// Moves the controller only. It suits a value that the processor has or gets in another way, where
// setNormalized would send it there a second time.
void Vst3Plugin::showValue(std::uint32_t id, double value) {
    if (!std::isfinite(value)) return;
    controllerOf(impl_->controller).ctrl.set_parameter_normalised(impl_->controller.get(), id, clampUnit(value));
}

std::string Vst3Plugin::display(std::uint32_t id, double value) const {
    v3_str_128 text{};
    // A value the plug-in cannot put into words gives an empty text.
    if (controllerOf(impl_->controller).ctrl.get_parameter_string_for_value(impl_->controller.get(), id, value, text) !=
        V3_OK)
        return {};
    return vst3::StringConvert::toUtf8(text, 128);
}

bool Vst3Plugin::toPlain(std::uint32_t id, double value, double& plain) const {
    plain = controllerOf(impl_->controller).ctrl.normalised_parameter_to_plain(impl_->controller.get(), id, value);
    return true;
}

bool Vst3Plugin::fromPlain(std::uint32_t id, double plain, double& value) const {
    // The plug-in's answer is limited to 0 to 1, so a plain value beyond the parameter's range
    // ends at its edge.
    value = clampUnit(controllerOf(impl_->controller).ctrl.plain_parameter_to_normalised(impl_->controller.get(), id, plain));
    return true;
}

std::vector<ControllablePlugin::Change> Vst3Plugin::takeChanges() {
    Impl& p = *impl_;
    // A size that resizeView stored from another thread is applied here. The exchange empties the
    // slot in the same step, so a size is handled once, and a newer one stored meanwhile waits for
    // the next call.
    const std::uint64_t resize = p.pendingResize.exchange(0, std::memory_order_acq_rel);
    if ((resize >> 63) != 0) {
        // After the shift the mark from bit 63 is at bit 31, and the mask takes it off: the stored
        // 800 by 600 gives back 800.
        const auto width = static_cast<std::uint32_t>(resize >> 32) & 0x7FFFFFFFu;
        const auto height = static_cast<std::uint32_t>(resize);
        if (p.resizeHandler) p.resizeHandler(p.resizeContext, width, height);
        if (p.view) {
            v3_view_rect rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
            viewOf(p.view).on_size(p.view.get(), &rect);
        }
    }
    ValueRing<4097>::Entry entry;
    auto& ctrl = controllerOf(p.controller).ctrl;
    // The controller does not learn the processor's reported values by itself, so they are passed
    // on here. They join the map that holds the editor's edits and replace an edit of the same id,
    // and each id is returned once.
    while (p.outputRing.pop(entry)) {
        ctrl.set_parameter_normalised(p.controller.get(), entry.id, entry.value);
        p.values[entry.id] = entry.value;
    }
    std::vector<Change> changes;
    changes.reserve(p.values.size());
    for (const auto& [id, value] : p.values) changes.push_back({id, value});
    p.values.clear();
    return changes;
}

std::uint32_t Vst3Plugin::takeRestartFlags() {
    // Reading and clearing are one atomic step, so a flag raised at the same moment is either
    // returned now or kept for the next call.
    const std::uint32_t flags = impl_->restartFlags.exchange(0, std::memory_order_acq_rel);
    // The list is read again before the flag is handed out, so a caller that reacts to it by
    // asking parameters() gets the new one.
    if (flags & kRestartParameters) impl_->readParameters();
    return flags;
}

// Leaves an empty list behind, which also makes room again under the cap in beginEdit and endEdit.
std::vector<ControllablePlugin::Gesture> Vst3Plugin::takeGestures() { return std::exchange(impl_->gestures, {}); }

// ---------------------------------------------------------------------------------------------
// State

bool Vst3Plugin::state(std::vector<std::uint8_t>& bytes) const {
    // Writes a 4-byte mark, then the component's state and the controller's, each after its 32-bit
    // length. A component that fails ends the call. The controller's result is not checked; if it
    // wrote nothing, its length is 0, which setState understands. `bytes` is replaced only on
    // success.
    Impl& p = *impl_;
    vst3::Own<vst3::MemoryStream> componentState(new vst3::MemoryStream);
    vst3::Own<vst3::MemoryStream> controllerState(new vst3::MemoryStream);
    if (componentOf(p.component).comp.get_state(p.component.get(), streamOf(*componentState)) != V3_OK) return false;
    controllerOf(p.controller).ctrl.get_state(p.controller.get(), streamOf(*controllerState));
    const auto& c = componentState->bytes();
    const auto& k = controllerState->bytes();
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    // The lengths are stored in 32 bits, so a larger state could not be described.
    if (c.size() > limit || k.size() > limit) return false;
    std::vector<std::uint8_t> out;
    out.reserve(12 + c.size() + k.size());
    out.insert(out.end(), {'Q', 'R', '3', 'S'});
    writeU32(out, static_cast<std::uint32_t>(c.size()));
    out.insert(out.end(), c.begin(), c.end());
    writeU32(out, static_cast<std::uint32_t>(k.size()));
    out.insert(out.end(), k.begin(), k.end());
    bytes = std::move(out);
    return true;
}

bool Vst3Plugin::setState(const std::uint8_t* data, std::size_t size) {
    Impl& p = *impl_;
    // Each length is checked against what is left before it is used. Take 27 bytes with c = 10: 19
    // follow the first 8, the component's 10 fit, and the remaining 9 have room for the second
    // length. k may then be at most 27 - 10 - 12 = 5. Bytes after the controller's part are
    // ignored.
    if (data == nullptr || size < 8 || std::memcmp(data, "QR3S", 4) != 0) return false;
    const std::uint64_t c = readU32(data + 4);
    if (c > size - 8 || size - 8 - c < 4) return false;
    const std::uint64_t k = readU32(data + 8 + c);
    if (k > size - c - 12) return false;
    vst3::Own<vst3::MemoryStream> componentState(new vst3::MemoryStream(data + 8, c));
    const bool ok = componentOf(p.component).comp.set_state(p.component.get(), streamOf(*componentState)) == V3_OK;
    // The controller is touched only once the component has taken the state, so a refusal does not
    // leave the two showing different things. It gets the component's state first and its own on
    // top, and a length of 0 means there is none of its own. The flag makes the next
    // takeRestartFlags read the parameters again.
    if (ok) {
        auto& ctrl = controllerOf(p.controller).ctrl;
        vst3::Own<vst3::MemoryStream> again(new vst3::MemoryStream(data + 8, c));
        ctrl.set_component_state(p.controller.get(), streamOf(*again));
        if (k > 0) {
            vst3::Own<vst3::MemoryStream> controllerState(new vst3::MemoryStream(data + 12 + c, k));
            ctrl.set_state(p.controller.get(), streamOf(*controllerState));
        }
        p.restartFlags.fetch_or(kRestartParameters, std::memory_order_acq_rel);
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Presets

std::vector<ControllablePlugin::Preset> Vst3Plugin::presets() const {
    std::vector<Preset> list;
    for (const Impl::PresetEntry& entry : impl_->presetEntries)
        list.push_back({presetName(entry.name), static_cast<std::uint8_t>(entry.index >= 0 ? 1 : 0)});
    return list;
}

bool Vst3Plugin::loadPreset(std::size_t index) {
    Impl& p = *impl_;
    if (index >= p.presetEntries.size()) return false;
    const Impl::PresetEntry& entry = p.presetEntries[index];
    // An index of 0 or more is a program of the plug-in; -1 is a preset file.
    if (entry.index >= 0) {
        if (p.programParameter < 0) return false;
        // The program number is spread over the parameter's steps: with a step count of 127,
        // program 3 becomes 3 / 127, about 0.0236. A count below 1 would mean dividing by zero or
        // less, so it gives 0.
        const double value =
            p.programSteps < 1 ? 0.0 : std::min(1.0, static_cast<double>(entry.index) / p.programSteps);
        const auto id = static_cast<std::uint32_t>(p.programParameter);
        // As in setNormalized, both halves are told: the controller directly, and the processor
        // through the ring.
        controllerOf(p.controller).ctrl.set_parameter_normalised(p.controller.get(), id, value);
        p.editRing.push(id, value);
    } else if (!p.loadPresetFile(entry.path)) {
        return false;
    }
    p.restartFlags.fetch_or(kRestartParameters, std::memory_order_acq_rel);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Editor

namespace {
// Gives at least 1, so an empty or inverted rectangle still makes a window size that can be used.
// The subtraction is done in 64 bits and cannot overflow.
std::uint32_t sizeOf(std::int32_t low, std::int32_t high) noexcept {
    return static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::int64_t{high} - low));
}
// Values above the signed 32-bit limit are cut to it; a plain cast would turn them negative.
std::int32_t toExtent(std::uint32_t value) noexcept {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}
} // namespace

bool Vst3Plugin::hasEditor() const {
    auto& ctrl = controllerOf(impl_->controller).ctrl;
    // The only way to ask is to create a view. It is not attached, and it is released on return,
    // so this call costs more than its name suggests.
    PluginRef view = PluginRef::adopt(ctrl.create_view(impl_->controller.get(), "editor"));
    return view && viewOf(view).is_platform_type_supported(view.get(), kPlatformType) == V3_OK;
}

// There is one editor at a time, so an open one is closed first. The new view and frame become
// members only after attached has succeeded; on failure the Impl is left without an editor.
bool Vst3Plugin::openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) {
    Impl& p = *impl_;
    if (parent == nullptr) return false;
    closeEditor();
    auto& ctrl = controllerOf(p.controller).ctrl;
    PluginRef view = PluginRef::adopt(ctrl.create_view(p.controller.get(), "editor"));
    if (!view || viewOf(view).is_platform_type_supported(view.get(), kPlatformType) != V3_OK) return false;
    vst3::Own<PlugFrame> frame(new PlugFrame(&p));
    auto& calls = viewOf(view);
    // The frame has to be in place before attached, because the view may ask it for the run loop
    // while attaching.
    calls.set_frame(view.get(), static_cast<v3_plugin_frame**>(frame->interface()));
    if (calls.attached(view.get(), parent, kPlatformType) != V3_OK) {
        // The view lets go of the frame first; detach then ends any watches and timers that were
        // registered during the failed attempt.
        calls.set_frame(view.get(), nullptr);
        frame->detach();
        return false;
    }
    v3_view_rect rect{};
    if (calls.get_size(view.get(), &rect) == V3_OK) {
        width = sizeOf(rect.left, rect.right);
        height = sizeOf(rect.top, rect.bottom);
    } else {
        // Used as the window size when the view cannot tell its own.
        width = 480;
        height = 320;
    }
    p.view = std::move(view);
    p.frame = std::move(frame);
    return true;
}

// Does nothing when no editor is open. Otherwise the view goes before the frame, in the same order
// as in releaseAll.
void Vst3Plugin::closeEditor() {
    Impl& p = *impl_;
    if (p.view) {
        viewOf(p.view).removed(p.view.get());
        viewOf(p.view).set_frame(p.view.get(), nullptr);
        p.view.reset();
    }
    if (p.frame) {
        p.frame->detach();
        p.frame.reset();
    }
}

void Vst3Plugin::setResizeHandler(ResizeHandler handler, void* context) {
    // Both are kept as plain values and used by resizeView and takeChanges, so the context has to
    // stay valid until another handler is set.
    impl_->resizeHandler = handler;
    impl_->resizeContext = context;
}

bool Vst3Plugin::editorResizable() const {
    return impl_->view && viewOf(impl_->view).can_resize(impl_->view.get()) == V3_OK;
}

void Vst3Plugin::constrainEditorSize(std::uint32_t& width, std::uint32_t& height) {
    if (!impl_->view) return;
    v3_view_rect rect{0, 0, toExtent(width), toExtent(height)};
    // The view corrects the proposed rectangle in place. If it gives no answer, the caller's size
    // stays as it was.
    if (viewOf(impl_->view).check_size_constraint(impl_->view.get(), &rect) != V3_OK) return;
    width = sizeOf(rect.left, rect.right);
    height = sizeOf(rect.top, rect.bottom);
}

void Vst3Plugin::setEditorSize(std::uint32_t width, std::uint32_t height) {
    if (!impl_->view) return;
    v3_view_rect rect{0, 0, toExtent(width), toExtent(height)};
    // Tells the view about a size the host has chosen; the resize handler is not called for it.
    viewOf(impl_->view).on_size(impl_->view.get(), &rect);
}

} // namespace quorl::platform
