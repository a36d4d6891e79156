#pragma once

#include <optional>
#include <string>

namespace quorl::studio {

// The image in the file at `path` encoded as PNG; none when no image reader here can decode
// it. The only place the model decodes images, so the rest of it needs no Qt GUI module.
std::optional<std::string> pngFromImageFile(const std::string& path);

} // namespace quorl::studio
