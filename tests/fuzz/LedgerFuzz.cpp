// Any bytes as a project's history (the ledger text, one record a line): decoding answers a
// ledger or a one-sentence error, never a crash; a ledger it accepts writes a text that decodes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/ledger/ProjectLedger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quorl::adapters::ProjectLedger;
    std::vector<std::string> lines;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::string error;
    const auto ledger = ProjectLedger::decode(lines, error);
    if (!ledger) return 0;
    if (!ProjectLedger::decode(ledger->encode(), error)) std::abort();
    return 0;
}
