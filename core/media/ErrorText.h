#pragma once

#include <string>

namespace quorl::media {

// [any-thread] The sentence for a code from a file writer: a positive `errno` value, or one
// of FFmpeg's negative codes (a system error carried by FFmpeg reads as that system error
// does in `foundation::systemErrorText`; FFmpeg's own codes in its text). Never empty.
std::string writerErrorText(int code);

} // namespace quorl::media
