#pragma once

#include <string>
#include <string_view>

namespace quorl::remotelink {

// Whether two UTF-8 texts are canonically equivalent: the precomposed and the decomposed spelling
// of a character are the same text. Invalid sequences compare as U+FFFD.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The bytes read as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

} // namespace quorl::remotelink
