#include "core/stock/mavil/Choices.h"

namespace quorl::stock::mavil {

const std::vector<std::string>& lfoSyncNames() {
    // A function-local static: the first caller builds it under the language's one-time
    // initialisation, so callers on several threads see one finished list.
    static const std::vector<std::string> names{"Off",  "1/32", "1/16T", "1/16",  "1/8T",   "1/8",    "1/8D",
                                                "1/4T", "1/4",  "1/4D",  "1/2",   "1 bar",  "2 bars", "4 bars"};
    return names;
}

const std::vector<std::string>& arpRateNames() {
    static const std::vector<std::string> names{"1/32", "1/16T", "1/16", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/2"};
    return names;
}

} // namespace quorl::stock::mavil
