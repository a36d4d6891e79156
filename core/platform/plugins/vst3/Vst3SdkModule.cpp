#include "core/platform/plugins/vst3/Vst3SdkModule.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "travesty/factory.h"

namespace quorl::platform::vst3 {

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kThisMachine = EM_X86_64;
constexpr const char* kArchitecture = "x86_64-linux";
#elif defined(__aarch64__)
constexpr std::uint16_t kThisMachine = EM_AARCH64;
constexpr const char* kArchitecture = "aarch64-linux";
#else
#error "VST3 hosting needs an x86_64 or aarch64 build"
#endif

// Checks the ELF header before the loader maps anything: a bundle built for another machine is
// refused with a plain sentence instead of the loader's text.
bool checkElf(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[EI_NIDENT + 4] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) {
        error = "The bundle's executable can't be read";
        return false;
    }
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0) {
        error = "The bundle's executable is not a shared library";
        return false;
    }
    const bool littleEndian = header[EI_DATA] == ELFDATA2LSB;
    const std::uint16_t machine = littleEndian ? std::uint16_t(header[18] | (header[19] << 8))
                                               : std::uint16_t((header[18] << 8) | header[19]);
    if (header[EI_CLASS] != ELFCLASS64 || !littleEndian || machine != kThisMachine) {
        error = std::string("The bundle is built for another architecture: it needs a native (") +
                (kThisMachine == EM_X86_64 ? "x86_64" : "aarch64") + ") version";
        return false;
    }
    return true;
}

// One record per loaded image, whether its entry succeeded or not, so `ModuleEntry` never runs
// twice on one image. Never destroyed: modules outlive every static destructor.
struct Image {
    std::shared_ptr<Module> module;
    std::string error;
};
std::mutex& imagesMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::map<void*, Image>& images() {
    static auto* map = new std::map<void*, Image>;
    return *map;
}

std::string text(const char* chars, std::size_t capacity) {
    return std::string(chars, strnlen(chars, capacity));
}

} // namespace

const char* Module::architectureFolder() noexcept { return kArchitecture; }

std::string Module::executablePath(const std::string& bundle) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path(bundle);
    if (!fs::is_directory(path, ec)) return bundle;
    // "X.vst3/" names the same bundle as "X.vst3".
    while (!path.empty() && !path.has_filename() && path.has_parent_path() && path != path.root_path())
        path = path.parent_path();
    const std::string stem = path.stem().string();
    return (path / "Contents" / kArchitecture / (stem + ".so")).string();
}

std::shared_ptr<Module> Module::create(const std::string& bundle, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(bundle, ec)) {
        error = "The bundle " + bundle + " doesn't exist";
        return nullptr;
    }
    const std::string executable = executablePath(bundle);
    if (!fs::is_regular_file(executable, ec)) {
        error = std::string("The bundle has no executable for ") + kArchitecture;
        return nullptr;
    }
    if (!checkElf(executable, error)) return nullptr;

    std::lock_guard lock(imagesMutex());
    void* handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = std::string("The bundle couldn't be loaded: ") + (why ? why : "unknown error");
        return nullptr;
    }
    // The loader hands out one handle per image, however the path was spelt.
    if (auto found = images().find(handle); found != images().end()) {
        if (!found->second.module) error = found->second.error;
        return found->second.module;
    }
    Image& image = images()[handle];
    using Entry = bool (*)(void*);
    using GetFactory = void* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
    if (entry == nullptr) {
        image.error = "The bundle doesn't export ModuleEntry";
    } else if (getFactory == nullptr) {
        image.error = "The bundle doesn't export GetPluginFactory";
    } else if (!entry(handle)) {
        image.error = "The bundle's ModuleEntry failed";
    } else if (void* factory = getFactory(); factory == nullptr) {
        image.error = "The bundle has no plug-in factory";
    } else {
        std::shared_ptr<Module> module(new Module);
        module->path_ = executable;
        module->handle_ = handle;
        module->factory_ = PluginRef::adopt(factory);
        module->readClasses();
        image.module = std::move(module);
    }
    if (!image.module) error = image.error;
    return image.module;
}

void Module::readClasses() {
    auto** factory = factory_.as<v3_plugin_factory>();
    auto* table = reinterpret_cast<v3_plugin_factory_cpp*>(*factory);
    PluginRef third = factory_.query(v3_plugin_factory_3_iid);
    PluginRef second = factory_.query(v3_plugin_factory_2_iid);
    v3_factory_info factoryInfo{};
    const bool haveFactoryInfo = table->v1.get_factory_info(factory, &factoryInfo) == V3_OK;
    const std::int32_t count = table->v1.num_classes(factory);
    for (std::int32_t i = 0; i < count; ++i) {
        ClassInfo info;
        if (third) {
            auto** object = third.as<v3_plugin_factory_3>();
            auto* cpp = reinterpret_cast<v3_plugin_factory_cpp*>(*object);
            v3_class_info_3 record{};
            if (cpp->v3.get_class_info_utf16(object, i, &record) == V3_OK) {
                info.id = UID(record.class_id);
                info.category = text(record.category, sizeof record.category);
                info.name = StringConvert::toUtf8(record.name, 64);
                info.vendor = StringConvert::toUtf8(record.vendor, 64);
                info.version = StringConvert::toUtf8(record.version, 64);
                info.subCategories = text(record.sub_categories, sizeof record.sub_categories);
                classes_.push_back(std::move(info));
                continue;
            }
        }
        if (second) {
            auto** object = second.as<v3_plugin_factory_2>();
            auto* cpp = reinterpret_cast<v3_plugin_factory_cpp*>(*object);
            v3_class_info_2 record{};
            if (cpp->v2.get_class_info_2(object, i, &record) == V3_OK) {
                info.id = UID(record.class_id);
                info.category = text(record.category, sizeof record.category);
                info.name = text(record.name, sizeof record.name);
                info.vendor = text(record.vendor, sizeof record.vendor);
                info.version = text(record.version, sizeof record.version);
                info.subCategories = text(record.sub_categories, sizeof record.sub_categories);
                classes_.push_back(std::move(info));
                continue;
            }
        }
        v3_class_info record{};
        if (table->v1.get_class_info(factory, i, &record) != V3_OK) continue;
        info.id = UID(record.class_id);
        info.category = text(record.category, sizeof record.category);
        info.name = text(record.name, sizeof record.name);
        if (haveFactoryInfo) info.vendor = text(factoryInfo.vendor, sizeof factoryInfo.vendor);
        classes_.push_back(std::move(info));
    }
}

const Module::ClassInfo* Module::find(const UID& id) const noexcept {
    for (const ClassInfo& info : classes_)
        if (info.id == id) return &info;
    return nullptr;
}

PluginRef Module::createInstance(const UID& cid, Tuid iid) const {
    auto** factory = factory_.as<v3_plugin_factory>();
    auto* table = reinterpret_cast<v3_plugin_factory_cpp*>(*factory);
    void* object = nullptr;
    if (table->v1.create_instance(factory, cid.data(), iid, &object) != V3_OK || object == nullptr) return {};
    return PluginRef::adopt(object);
}

} // namespace quorl::platform::vst3
