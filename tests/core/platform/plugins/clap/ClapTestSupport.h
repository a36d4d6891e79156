#pragma once

// Shared set-up of the CLAP host's tests: the fixture bundles' paths, their probes and loading.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/platform/plugins/clap/ClapPlugin.h"
#include "tests/core/platform/plugins/clap/FixtureProbe.h"

namespace quorl::test::clapfixture {

// The probe of the fixture bundle at `path`, in the image the host loaded (opening it through
// the host first).
inline Probe* probeOf(const char* path) {
    std::string error;
    platform::describeClapBundle(path, error);
    void* image = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (image == nullptr) return nullptr;
    auto* find = reinterpret_cast<Probe* (*)()>(::dlsym(image, "quorl_fixture_probe"));
    ::dlclose(image);  // the host's own reference keeps it loaded
    return find != nullptr ? find() : nullptr;
}

template <typename Function>
Function fixtureFunction(const char* name) {
    void* image = ::dlopen(QUORL_CLAP_FIXTURE, RTLD_NOW | RTLD_NOLOAD);
    if (image == nullptr) return nullptr;
    auto* function = reinterpret_cast<Function>(::dlsym(image, name));
    ::dlclose(image);
    return function;
}

// Makes a request of the host the last fixture instance was created with.
inline bool request(Request kind, bool onThisThread, std::uint32_t width = 0, std::uint32_t height = 0) {
    auto* call = fixtureFunction<bool (*)(int, std::uint32_t, std::uint32_t, bool)>("quorl_fixture_request");
    return call != nullptr && call(kind, width, height, onThisThread);
}

// Back to a probe that has seen nothing, keeping what the entry set up once.
inline void resetProbe(Probe& probe) {
    const int initCalls = probe.initCalls;
    const int pipe[2] = {probe.fdPipe[0], probe.fdPipe[1]};
    std::memset(static_cast<void*>(&probe), 0, sizeof(probe));
    probe.initCalls = initCalls;
    probe.fdPipe[0] = pipe[0];
    probe.fdPipe[1] = pipe[1];
}

// A fixture with a freshly reset probe.
class ClapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        probe = probeOf(QUORL_CLAP_FIXTURE);
        ASSERT_NE(probe, nullptr);
        resetProbe(*probe);
    }
    std::unique_ptr<platform::ClapPlugin> load(const char* id) {
        std::string error;
        auto plugin = platform::ClapPlugin::load(QUORL_CLAP_FIXTURE, id, error);
        EXPECT_NE(plugin, nullptr) << error;
        return plugin;
    }
    Probe* probe = nullptr;
};

} // namespace quorl::test::clapfixture
