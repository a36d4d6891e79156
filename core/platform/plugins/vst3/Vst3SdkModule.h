#pragma once

// Loading a VST3 module on Linux: a bundle is `X.vst3/Contents/<machine>-linux/X.so`; the shared
// object must be built for this process's machine, is opened with RTLD_NOW | RTLD_LOCAL, gets
// its `ModuleEntry` call once per loaded image, and hands out its plug-in factory. Modules stay
// loaded for the life of the process: nothing calls `ModuleExit` or `dlclose`.

#include <memory>
#include <string>
#include <vector>

#include "core/platform/plugins/vst3/Vst3Sdk.h"
#include "core/platform/plugins/vst3/Vst3SdkUnknown.h"

namespace quorl::platform::vst3 {

class Module {
public:
    // One class of the factory, as its richest class-information record gives it.
    struct ClassInfo {
        UID id;
        std::string category;
        std::string name;
        std::string vendor;
        std::string version;
        std::string subCategories;
    };

    // [any-thread] Opens the bundle's shared object, or finds the module already made for the
    // same loaded image (another spelling of the same path), so `ModuleEntry` runs once per
    // image. Null with a one-sentence `error` when the bundle cannot be loaded.
    static std::shared_ptr<Module> create(const std::string& bundle, std::string& error);

    // The shared object inside a bundle folder for this machine; a path to a file is taken as is.
    static std::string executablePath(const std::string& bundle);
    // The folder name of this machine inside "Contents" ("x86_64-linux", "aarch64-linux").
    static const char* architectureFolder() noexcept;

    const std::string& path() const noexcept { return path_; }
    void* handle() const noexcept { return handle_; }
    const std::vector<ClassInfo>& classes() const noexcept { return classes_; }
    const ClassInfo* find(const UID& id) const noexcept;
    // [any-thread] A new instance of class `cid` answering `iid`; empty when the factory refuses.
    PluginRef createInstance(const UID& cid, Tuid iid) const;

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

private:
    Module() = default;
    void readClasses();

    std::string path_;
    void* handle_ = nullptr;
    PluginRef factory_;
    std::vector<ClassInfo> classes_;
};

} // namespace quorl::platform::vst3
