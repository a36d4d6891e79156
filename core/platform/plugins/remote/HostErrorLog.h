#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Where a plug-in host process's standard error goes. Plug-ins print what they like while they
// load and run, some of them at every start; that belongs in the system log, tagged with the
// program and the bundle, not on the terminal the studio was started from. With
// QUORL_DEBUG_PLUGINS set to "1" the host program writes to the studio's own standard error.
namespace quorl::platform::remote {

struct HostErrorLog {
    // Receives each line (without its line feed), then none once every writer has closed the
    // pipe. Called on the log's own thread.
    using Sink = std::function<void(const std::string& tag, std::optional<std::string_view> line)>;

    // [any-thread] Whether QUORL_DEBUG_PLUGINS is "1": host programs then inherit standard error.
    static bool passThrough();
    // [any-thread] The descriptor (close-on-exec) to put on a host program's descriptor 2 and
    // close once the program is started, or -1 to leave the studio's own standard error. Its
    // lines go to the sink under `tag` on a thread that ends with the pipe. Without a pipe the
    // program writes to the null device.
    static int open(std::string tag);
    // "QuorlPluginHost (ZamVerb.clap)": the file names of the program and of the bundle.
    static std::string tag(std::string_view program, std::string_view bundle);
    // Tests catch the lines; an empty sink restores the system log.
    static void setSink(Sink sink);

    // Past these a process's output is cut: a plug-in that prints at every block must not
    // fill the log.
    static constexpr std::size_t maxLines = 1000;
    static constexpr std::size_t maxLineBytes = 1024;

    HostErrorLog() = delete;
};

} // namespace quorl::platform::remote
