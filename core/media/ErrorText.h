#pragma once

#include <string>

namespace quorl::platform {

// [any-thread] The sentence a person reads for a system error number (`errno`): the common
// ones in our own words ("No space left on the disk", "The folder doesn't exist", "That is
// a folder, not a file"…), any other in the system's text. Never empty.
std::string systemErrorText(int error);

// [any-thread] The sentence for a code from a file writer: a positive `errno` value, or one
// of FFmpeg's negative codes (a system error carried by FFmpeg reads as that system error;
// FFmpeg's own codes in its text). Never empty.
std::string writerErrorText(int code);

} // namespace quorl::platform
