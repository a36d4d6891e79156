#pragma once

#include <cstdint>

#include "core/platform/plugins/vst3/Vst3Sdk.h"

namespace quorl::platform {

// The host application of the process. Its only own behaviour is its name.
class QuorlHost final : public vst3::HostApplication {
public:
    // Writes "Quorl" as UTF-16 into the 128-unit buffer: kResultOk when that worked, else
    // kResultFalse.
    std::int32_t getName(std::int16_t* name) override;
};

} // namespace quorl::platform
