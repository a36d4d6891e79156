#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/instrument/PluginProcessor.h"
#include "core/instrument/PluginTransport.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"

namespace quorl::pluginhost {

// The pointers of the auxiliary output channels handed to the plug-in, made once before the loop.
using AuxChannels = std::array<float*, 2 * platform::remote::kMaxAuxPairs>;

// The render thread's name as the system keeps it: at most 15 bytes.
inline constexpr char kRenderThreadName[] = "Quorl plug-in r";
static_assert(sizeof(kRenderThreadName) == 16);
// The SCHED_FIFO priority the render thread asks for; normal scheduling when refused.
inline constexpr int kRenderPriority = 70;
// How long one wait for a request lasts: the stop flag is seen within this time.
inline constexpr double kRenderWaitSeconds = 0.2;

// [audio-thread] Does not allocate, lock or make a system call. Serves the call the block holds:
// copies the transport into `transport`, applies the automation points in block order (those
// with a value that is not finite are left out), then runs
// the note call (call 2) or the audio call in place on the block's channels. Every count in the
// header is cut to the block's room (4096 frames, 512 events, 512 points, 15 pairs), and only
// the first `frames` samples of each auxiliary channel handed over are cleared. Publishes
// nothing: the caller stores the done word.
void serveCall(platform::remote::Block& block, instrument::PluginProcessor& plugin,
               instrument::PluginTransport& transport, AuxChannels& channels) noexcept;

// [audio-thread] The render thread's body: realtime priority when permitted, its name, then
// until `stop` is set (read with acquire order): wait up to 200 ms for the request word to move
// past `lastRequest`, serve the call once however far it moved, and publish the request number
// seen in the done word with a wake. The only system calls in the loop are the futex wait and
// wake. `lastRequest` is the request word read before the plug-in was announced, so a call
// the application made before it knew the plug-in is never served.
void runRenderLoop(platform::remote::Block& block, instrument::PluginProcessor& plugin,
                   instrument::PluginTransport& transport, const std::atomic<bool>& stop,
                   std::uint32_t lastRequest) noexcept;

} // namespace quorl::pluginhost
