// Any bytes as a project text: the reader answers a state or a one-sentence refusal, never a
// crash. A text it accepts is written again and that text is read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/adapters/ProjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quorl::adapters::ProjectFile;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto loaded = ProjectFile::decode(text);
    if (!loaded.ok) return 0;
    const std::string written = ProjectFile::encode({loaded.revision, loaded.state}, nullptr);
    if (!ProjectFile::decode(written).ok) std::abort();
    return 0;
}
