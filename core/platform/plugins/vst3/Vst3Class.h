#pragma once

// The audio processor classes of a VST3 bundle, for the plug-in scanner and the engine's bundle
// description; and the process-wide module cache and host application every VST3 object of the
// process shares.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorl::platform {

namespace vst3 {
class Module;
}

// One audio processor class of a bundle.
struct Vst3Class {
    // 32 upper-case hexadecimal digits, the 16 bytes of the class id in memory order: the text
    // that names a VST3 plug-in everywhere ("vst3:" and it) and that Vst3Plugin::load takes.
    std::string id;
    std::string name;
    std::string vendor;
    std::string version;
    std::string subCategories;  // as the factory gives it, e.g. "Fx|Dynamics"
    std::uint8_t instrument = 0;  // the sub-categories contain "Instrument"
    // Not an instrument, and its component has an event input, an event output and no audio input.
    std::uint8_t noteEffect = 0;

    friend bool operator==(const Vst3Class&, const Vst3Class&) = default;
};

// [any-thread] The bundle's audio processor classes in the factory's order. An empty list sets
// `error`: the loader's sentence, or "The bundle has no audio processors".
std::vector<Vst3Class> describeVst3Bundle(const std::string& bundle, std::string& error);

namespace vst3 {
// [any-thread] The module of `bundle`, loaded on first use and kept for the life of the process.
// Keyed by the path exactly as passed; a second spelling of one bundle shares the module of the
// same loaded image. Null with the loader's `error` when it cannot be loaded (nothing cached).
std::shared_ptr<Module> module(const std::string& bundle, std::string& error);
} // namespace vst3

class QuorlHost;
// [any-thread] The one host application object that every component and controller is
// initialised with; made on first use and never destroyed. Its interface pointer is
// `vst3::hostContext()`.
QuorlHost* host();

namespace vst3 {
// The host object as the FUnknown pointer that `initialize` takes.
void* hostContext();
} // namespace vst3

} // namespace quorl::platform
