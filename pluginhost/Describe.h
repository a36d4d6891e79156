#pragma once

#include <string>
#include <string_view>

namespace quorl::pluginhost {

// A JSON text of `bytes`: quoted, with the quote, the backslash and every byte below 0x20
// escaped (a line feed as "\n", the others as "\u00XX"). Valid UTF-8 passes unchanged; each
// byte that does not belong to a valid UTF-8 sequence is written as "\ufffd", so a name in
// another encoding still makes a line the scanner can parse.
std::string json(std::string_view bytes);

// The one line describe mode prints and the status it ends with: the plug-ins of the bundle
// as a JSON array and 0, or a JSON object with its "error" and 2.
struct DescribeOutput {
    std::string line;  // ends with a line feed
    int status = 0;
};

// [main-thread] Loads the bundle with the format's describer; plug-in code runs here.
DescribeOutput describe(std::string_view format, const std::string& bundle);

// [main-thread] Describe mode: while plug-in code runs, standard output points at standard
// error (plug-ins print), the line is written on the saved standard output, and the process
// ends at once with the status, running no exit handlers.
[[noreturn]] void runDescribe(std::string_view format, const std::string& bundle);

} // namespace quorl::pluginhost
