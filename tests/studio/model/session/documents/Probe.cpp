#include "tests/studio/model/session/documents/RecoveryFixture.h"

#include <array>
#include <cstdio>

std::string probe(const std::string& file, const std::string& entries) {
    // The path goes to ffprobe quoted for the shell; test paths hold no single quote.
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries stream=" + entries +
                                " -of default=noprint_wrappers=1 '" + file + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), int(buffer.size()), pipe) != nullptr) output += buffer.data();
    ::pclose(pipe);
    return output;
}
