#pragma once

// Shared by the VST3 tests: where the test bundles and the zam-plugins bundles are, and the
// control functions of a loaded test bundle.

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "core/platform/plugins/vst3/Vst3SdkModule.h"
#include "tests/core/platform/plugins/vst3/fixture/FixtureControl.h"

namespace quorl::platform::test {

// A test bundle built next to the tests: "Synth", "Notes", "Multi", "Empty", "Broken", "Null".
inline std::string fixtureBundle(const std::string& name) {
    return std::string(QUORL_VST3_FIXTURES) + "/Quorl" + name + ".vst3";
}

// The class ids of the test bundles (see FixturePlugin.cpp).
inline std::string fixtureClass(int last) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string id = "51554F524C4649585455524500000000";
    id[30] = digits[last >> 4];
    id[31] = digits[last & 15];
    return id;
}
inline const std::string kSynthClass = fixtureClass(1);
inline const std::string kNotesClass = fixtureClass(2);
inline const std::string kLayerClass = "0123456789ABCDEF0011223344556677";
inline const std::string kEffectClass = fixtureClass(4);
inline const std::string kBrokenClass = fixtureClass(6);
inline const std::string kNullClass = fixtureClass(7);

// The control functions of a test bundle the host already loaded (the same image).
struct FixtureControl {
    explicit FixtureControl(const std::string& bundle) {
        const std::string path = vst3::Module::executablePath(bundle);
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return;
        record = reinterpret_cast<QuorlFixtureRecordFn>(dlsym(handle, "quorlFixtureRecord"));
        edit = reinterpret_cast<QuorlFixtureEditFn>(dlsym(handle, "quorlFixtureEdit"));
        restart = reinterpret_cast<QuorlFixtureRestartFn>(dlsym(handle, "quorlFixtureRestart"));
        resize = reinterpret_cast<QuorlFixtureResizeFn>(dlsym(handle, "quorlFixtureResize"));
        inject = reinterpret_cast<QuorlFixtureInjectFn>(dlsym(handle, "quorlFixtureInject"));
        output = reinterpret_cast<QuorlFixtureOutputFn>(dlsym(handle, "quorlFixtureOutput"));
    }
    ~FixtureControl() {
        if (handle) dlclose(handle);  // drops only the reference RTLD_NOLOAD added
    }
    FixtureControl(const FixtureControl&) = delete;
    FixtureControl& operator=(const FixtureControl&) = delete;

    void* handle = nullptr;
    QuorlFixtureRecordFn record = nullptr;
    QuorlFixtureEditFn edit = nullptr;
    QuorlFixtureRestartFn restart = nullptr;
    QuorlFixtureResizeFn resize = nullptr;
    QuorlFixtureInjectFn inject = nullptr;
    QuorlFixtureOutputFn output = nullptr;
};

// A zam-plugins bundle, or empty when the package is missing.
inline std::string zamBundle(const std::string& name) {
    const std::string path = "/usr/lib/vst3/" + name + ".vst3";
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) ? path : std::string();
}

} // namespace quorl::platform::test

#define QUORL_REQUIRE_ZAM(variable, name)                                                        \
    const std::string variable = ::quorl::platform::test::zamBundle(name);                       \
    if (variable.empty()) GTEST_SKIP() << "zam-plugins is not installed (" name ".vst3 missing)"
