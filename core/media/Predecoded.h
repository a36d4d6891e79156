#pragma once

#include "core/media/WavDecodeResult.h"

#include <string>

namespace quorl::media {

// One file decoded ahead of its import: the file's predecode key and the whole decode
// result, a failed one included.
struct Predecoded {
    std::string key;
    media::WavDecodeResult result;
};

} // namespace quorl::media
