// The controllable side of a hosted CLAP plug-in that is neither processing nor parameters:
// state as opaque bytes, presets found through the bundle's preset-discovery factory, and the
// plug-in's own editor embedded in an X11 window. Control thread only.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/platform/plugins/clap/ClapPluginImpl.h"

namespace quorl::platform {
namespace {

using Impl = ClapPlugin::Impl;

// State streams

std::int64_t CLAP_ABI writeBytes(const clap_ostream_t* stream, const void* buffer, std::uint64_t size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(stream->ctx);
    // The result is signed, so a larger size could not be reported back as written; -1 is the
    // stream's error value.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;
    // Checked before the buffer, so a null pointer with nothing to write is no error.
    if (size == 0) return 0;
    if (buffer == nullptr) return -1;
    const auto* first = static_cast<const std::uint8_t*>(buffer);
    // Appended, because a plug-in may deliver its state in several calls.
    bytes->insert(bytes->end(), first, first + size);
    return static_cast<std::int64_t>(size);
}

// A borrowed view of the bytes given to setState, which must outlive the load call. position never
// passes size, so the subtraction in readBytes cannot wrap.
struct ReadCursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

std::int64_t CLAP_ABI readBytes(const clap_istream_t* stream, void* buffer, std::uint64_t size) {
    auto* cursor = static_cast<ReadCursor*>(stream->ctx);
    const std::uint64_t left = cursor->size - cursor->position;
    // A short read is normal: with size 10 and position 8, a request for 4 copies 2, and the next
    // call returns 0, the end of the stream.
    const std::uint64_t count = std::min(left, size);
    if (count == 0 || buffer == nullptr) return 0;
    std::memcpy(buffer, cursor->data + cursor->position, count);
    cursor->position += count;
    return static_cast<std::int64_t>(count);
}

// Preset discovery

struct DeclaredLocation {
    std::uint32_t flags = 0;
    std::string name;
    std::uint32_t kind = 0;
    std::string location;
};

// What one provider declares while its init runs. The callbacks reach it through indexer_data, and
// discoverPresets makes a fresh one for each provider.
struct Declarations {
    std::vector<std::string> extensions;
    std::vector<DeclaredLocation> locations;
};

bool CLAP_ABI declareFiletype(const clap_preset_discovery_indexer_t* indexer,
                              const clap_preset_discovery_filetype_t* filetype) {
    if (filetype == nullptr) return false;
    // A missing extension is kept as an empty string, which extensionMatches takes as matching
    // every file.
    static_cast<Declarations*>(indexer->indexer_data)
        ->extensions.emplace_back(filetype->file_extension != nullptr ? filetype->file_extension : "");
    return true;
}

bool CLAP_ABI declareLocation(const clap_preset_discovery_indexer_t* indexer,
                              const clap_preset_discovery_location_t* location) {
    if (location == nullptr) return false;
    // The strings are copied, since the locations are read only after init has returned.
    static_cast<Declarations*>(indexer->indexer_data)
        ->locations.push_back(DeclaredLocation{location->flags, location->name != nullptr ? location->name : "",
                                               location->kind, location->location != nullptr ? location->location : ""});
    return true;
}

// Accepted but not kept: sound packs play no part in the preset list.
bool CLAP_ABI declareSoundpack(const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) {
    return true;
}

const void* CLAP_ABI indexerExtension(const clap_preset_discovery_indexer_t*, const char*) { return nullptr; }

// The preset being received from one get_metadata call.
struct Receiving {
    Impl* impl = nullptr;
    clap::DiscoveredPreset preset;
    // True from a beginPreset that found room until the preset is added or dropped.
    bool begun = false;
    // True once one of the preset's ids names this plug-in; a provider may also report presets of
    // others.
    bool matched = false;

    bool roomLeft() const { return impl->discovered.size() < clap::kMaxPresets; }
    // Adds a copy and leaves the flags as they are, so callers reset them afterwards or the same
    // preset could be added twice.
    void addIfComplete() {
        if (begun && matched && roomLeft()) impl->discovered.push_back(preset);
    }
};

Receiving& receiving(const clap_preset_discovery_metadata_receiver_t* receiver) {
    return *static_cast<Receiving*>(receiver->receiver_data);
}

void CLAP_ABI receiverError(const clap_preset_discovery_metadata_receiver_t*, std::int32_t, const char*) {}

// One file may hold many presets, and nothing marks the end of one except the start of the next.
// With A, B and C, where B is for another plug-in, A is added when B begins, B is dropped when C
// begins, and C is left to readMetadata.
bool CLAP_ABI beginPreset(const clap_preset_discovery_metadata_receiver_t* receiver, const char* name,
                          const char* loadKey) {
    Receiving& r = receiving(receiver);
    r.addIfComplete();
    r.begun = r.matched = false;
    // False asks the provider to stop; begun is already false, so nothing is left half received.
    if (!r.roomLeft()) return false;
    r.preset.name = name != nullptr ? name : "";
    r.preset.loadKey = loadKey != nullptr ? loadKey : "";
    r.begun = true;
    return true;
}

// May be called several times for one preset; a single match is enough, and ids of other plug-in
// formats are passed over.
void CLAP_ABI addPluginId(const clap_preset_discovery_metadata_receiver_t* receiver,
                          const clap_universal_plugin_id_t* id) {
    Receiving& r = receiving(receiver);
    if (id != nullptr && id->abi != nullptr && id->id != nullptr && std::strcmp(id->abi, "clap") == 0 &&
        r.impl->pluginId == id->id)
        r.matched = true;
}

void CLAP_ABI setFlags(const clap_preset_discovery_metadata_receiver_t* receiver, std::uint32_t flags) {
    // Replaces the default that readMetadata took from the location's flags.
    receiving(receiver).preset.factory = (flags & CLAP_PRESET_DISCOVERY_IS_USER_CONTENT) == 0 ? 1 : 0;
}

// The receiver needs a function in each slot, but the list keeps only name, location, load key and
// the factory flag.
void CLAP_ABI ignoreText(const clap_preset_discovery_metadata_receiver_t*, const char*) {}
void CLAP_ABI ignoreTimestamps(const clap_preset_discovery_metadata_receiver_t*, clap_timestamp, clap_timestamp) {}
void CLAP_ABI ignorePair(const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {}

void readMetadata(Impl& impl, const clap_preset_discovery_provider_t* provider, std::uint32_t kind,
                  const std::string* location, std::uint32_t flags) {
    Receiving r;
    r.impl = &impl;
    // Kind and location are set once here and shared by each preset this call reports; beginPreset
    // fills in the name and load key.
    r.preset = clap::DiscoveredPreset{"", kind, location != nullptr ? *location : "", "",
                                      std::uint8_t((flags & CLAP_PRESET_DISCOVERY_IS_USER_CONTENT) == 0 ? 1 : 0)};
    const clap_preset_discovery_metadata_receiver_t receiver{
        &r,          receiverError, beginPreset, addPluginId,      ignoreText, setFlags,
        ignoreText,  ignoreText,    ignoreTimestamps, ignoreText, ignorePair};
    // Remembered so that the naming step below touches only presets added by this call.
    const std::size_t first = impl.discovered.size();
    // The last preset has no successor to complete it, so it is added here, and only on success.
    // Presets completed earlier stay in the list even when the call fails.
    if (provider->get_metadata(provider, kind, location != nullptr ? location->c_str() : nullptr, &receiver))
        r.addIfComplete();
    r.begun = r.matched = false;
    // Without a file there is no file name to fall back on.
    if (location == nullptr) return;
    // An unnamed preset from "/presets/Warm Pad.abc" is listed as "Warm Pad".
    const std::string stem = std::filesystem::path(*location).stem().string();
    for (std::size_t i = first; i < impl.discovered.size(); ++i)
        if (impl.discovered[i].name.empty()) impl.discovered[i].name = stem;
}

// Extensions are declared without the dot and compared with case: "abc" matches "Lead.abc" but not
// "Lead.ABC". With none declared, every file matches.
bool extensionMatches(const std::filesystem::path& file, const std::vector<std::string>& extensions) {
    if (extensions.empty()) return true;
    const std::string extension = file.extension().string();
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& declared) {
        return declared.empty() || extension == "." + declared;
    });
}

void walkFolder(Impl& impl, const clap_preset_discovery_provider_t* provider, const DeclaredLocation& location,
                const std::vector<std::string>& extensions) {
    namespace fs = std::filesystem;
    // The error-code overloads keep a missing or unreadable folder from throwing. An error ends
    // the walk, and presets found before it are kept.
    std::error_code error;
    fs::recursive_directory_iterator it(location.location, fs::directory_options::skip_permission_denied, error);
    std::size_t entries = 0;
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Folders and files that don't match count as entries too, so a huge tree without presets
        // also ends.
        if (++entries > clap::kMaxWalkEntries || impl.discovered.size() >= clap::kMaxPresets) break;
        // Kept apart from the walk's own error, so one unreadable entry is skipped and the walk
        // goes on.
        std::error_code statusError;
        if (!it->is_regular_file(statusError) || statusError) continue;  // follows symbolic links
        if (!extensionMatches(it->path(), extensions)) continue;
        const std::string file = it->path().string();
        readMetadata(impl, provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, &file, location.flags);
    }
}

} // namespace

// Fills and sorts the list once; later calls return at once. The order then stays fixed, which
// lets an index from presets() be used in loadPreset().
void ClapPlugin::Impl::discoverPresets() {
    if (discoveredFlag) return;
    discoveredFlag = true;  // set first: a failed discovery is not repeated
    std::string error;
    const clap_plugin_entry_t* entry = clap::entry(bundlePath, error);
    if (entry == nullptr) return;
    const auto* factory =
        static_cast<const clap_preset_discovery_factory_t*>(entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    // Bundles that know only the compatibility id of the factory are still found.
    if (factory == nullptr)
        factory = static_cast<const clap_preset_discovery_factory_t*>(
            entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT));
    if (factory == nullptr || factory->count == nullptr || factory->get_descriptor == nullptr ||
        factory->create == nullptr)
        return;

    const std::uint32_t count = factory->count(factory);
    for (std::uint32_t index = 0; index < count; ++index) {
        const clap_preset_discovery_provider_descriptor_t* descriptor = factory->get_descriptor(factory, index);
        if (descriptor == nullptr || descriptor->id == nullptr) continue;
        // Declared before the provider is created and destroyed after it, so the indexer's pointer
        // stays valid for the provider's whole life.
        Declarations declared;
        const clap_preset_discovery_indexer_t indexer{clap::kHostVersion, clap::kHostName, clap::kHostVendor,
                                                      clap::kHostUrl,     clap::kHostVersionText, &declared,
                                                      declareFiletype,    declareLocation, declareSoundpack,
                                                      indexerExtension};
        const clap_preset_discovery_provider_t* provider = factory->create(factory, &indexer, descriptor->id);
        if (provider == nullptr) continue;
        // init makes the declarations, so the locations are complete only once it returns; the
        // provider is destroyed whether or not it succeeds.
        if (provider->init(provider)) {
            for (const DeclaredLocation& location : declared.locations) {
                if (discovered.size() >= clap::kMaxPresets) break;
                // Presets that don't live in files have no path, so the provider is asked once,
                // with a null location.
                if (location.kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
                    readMetadata(*this, provider, location.kind, nullptr, location.flags);
                    continue;
                }
                std::error_code statusError;
                // A location may name a single file, which is read without looking at its
                // extension; anything else is walked as a folder.
                if (std::filesystem::is_regular_file(location.location, statusError))
                    readMetadata(*this, provider, location.kind, &location.location, location.flags);
                else
                    walkFolder(*this, provider, location, declared.extensions);
            }
        }
        provider->destroy(provider);
    }
    // Factory presets come first, then names by byte, so "Pad" stands before "bass". Equal entries
    // keep the order in which they were found.
    std::stable_sort(discovered.begin(), discovered.end(), [](const auto& a, const auto& b) {
        if (a.factory != b.factory) return a.factory > b.factory;
        return a.name < b.name;  // byte order, a prefix first
    });
}

// Does nothing without an open editor, so it may be called at any time on the control thread.
// openEditor sets the flag only after it has checked gui.
void ClapPlugin::Impl::closeEditorNow() {
    if (!editorOpen) return;
    gui->hide(plugin);
    gui->destroy(plugin);
    editorOpen = false;
}

// State

bool ClapPlugin::state(std::vector<std::uint8_t>& bytes) const {
    const Impl& s = *impl_;
    if (s.stateExt == nullptr) return false;
    // writeBytes only appends, so old contents must go first. If the save fails, the vector may
    // hold part of a state.
    bytes.clear();
    const clap_ostream_t stream{&bytes, writeBytes};
    return s.stateExt->save(s.plugin, &stream);
}

bool ClapPlugin::setState(const std::uint8_t* data, std::size_t size) {
    Impl& s = *impl_;
    if (data == nullptr || s.stateExt == nullptr) return false;
    ReadCursor cursor{data, size, 0};
    const clap_istream_t stream{&cursor, readBytes};
    if (!s.stateExt->load(s.plugin, &stream)) return false;
    // A loaded state may change any parameter, so the values are read afresh.
    s.known.clear();
    s.readParameters();
    // Or-ed in, so that other flags not yet taken survive.
    s.restartFlags.fetch_or(kRestartParameters, std::memory_order_acq_rel);
    return true;
}

// Presets

std::vector<ClapPlugin::Preset> ClapPlugin::presets() const {
    std::vector<Preset> list;
    if (impl_->presetLoad == nullptr) return list;
    impl_->discoverPresets();
    // Entry i of the result is entry i of the discovered list, the index loadPreset expects.
    for (const clap::DiscoveredPreset& preset : impl_->discovered)
        list.push_back(Preset{presetName(preset.name), preset.factory});
    return list;
}

bool ClapPlugin::loadPreset(std::size_t index) {
    Impl& s = *impl_;
    if (s.presetLoad == nullptr) return false;
    s.discoverPresets();
    if (index >= s.discovered.size()) return false;
    const clap::DiscoveredPreset& preset = s.discovered[index];
    // Empty strings stand for a null location or load key from discovery and are turned back into
    // null here.
    if (!s.presetLoad->from_location(s.plugin, preset.locationKind,
                                     preset.location.empty() ? nullptr : preset.location.c_str(),
                                     preset.loadKey.empty() ? nullptr : preset.loadKey.c_str()))
        return false;
    // As after setState, a preset may move any parameter.
    s.known.clear();
    s.readParameters();
    s.restartFlags.fetch_or(kRestartParameters, std::memory_order_acq_rel);
    return true;
}

// Editor: embedded X11 windows, the parent's window id carried in the pointer.

bool ClapPlugin::hasEditor() const {
    const Impl& s = *impl_;
    // The last argument asks for an embedded window, not a floating one.
    return s.gui != nullptr && s.gui->is_api_supported(s.plugin, CLAP_WINDOW_API_X11, false);
}

bool ClapPlugin::openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) {
    Impl& s = *impl_;
    if (parent == nullptr || !hasEditor()) return false;
    // At most one editor exists at a time, so an open one is destroyed before the next is created.
    s.closeEditorNow();
    if (!s.gui->create(s.plugin, CLAP_WINDOW_API_X11, false)) return false;
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    // The pointer's numeric value is the window id; it is never dereferenced.
    window.x11 = static_cast<clap_xwnd>(reinterpret_cast<std::uintptr_t>(parent));
    if (!s.gui->set_parent(s.plugin, &window)) {
        // editorOpen is still false here, so closeEditorNow would not destroy this editor later.
        s.gui->destroy(s.plugin);
        return false;
    }
    std::uint32_t w = 480, h = 320;
    // Separate variables, so a get_size that fails after writing to them leaves the 480 by 320
    // fallback intact.
    std::uint32_t askedWidth = w, askedHeight = h;
    if (s.gui->get_size != nullptr && s.gui->get_size(s.plugin, &askedWidth, &askedHeight)) {
        w = askedWidth;
        h = askedHeight;
    }
    s.gui->show(s.plugin);
    s.editorOpen = true;
    // The caller's sizes are written only on success.
    width = w;
    height = h;
    return true;
}

void ClapPlugin::closeEditor() { impl_->closeEditorNow(); }

void ClapPlugin::setResizeHandler(ResizeHandler handler, void* context) {
    // Stored before the handler, so a thread that loads the new handler with acquire also sees its
    // context.
    impl_->resizeContext.store(context, std::memory_order_release);
    impl_->resizeHandler.store(handler, std::memory_order_release);
}

bool ClapPlugin::editorResizable() const {
    const Impl& s = *impl_;
    // The flag is tested first, so gui is not touched while no editor is open.
    return s.editorOpen && s.gui->can_resize(s.plugin);
}

void ClapPlugin::constrainEditorSize(std::uint32_t& width, std::uint32_t& height) {
    Impl& s = *impl_;
    if (!editorResizable()) return;
    // Works on copies: if the plug-in declines, the caller's size is unchanged.
    std::uint32_t w = width, h = height;
    if (!s.gui->adjust_size(s.plugin, &w, &h)) return;
    // A side is never 0: an adjusted 0 by 300 becomes 1 by 300.
    width = std::max<std::uint32_t>(w, 1);
    height = std::max<std::uint32_t>(h, 1);
}

void ClapPlugin::setEditorSize(std::uint32_t width, std::uint32_t height) {
    Impl& s = *impl_;
    if (editorResizable()) s.gui->set_size(s.plugin, width, height);
}

} // namespace quorl::platform
