#pragma once

#include <string>

namespace quorl::foundation {

// [any-thread] The sentence a person reads for a system error number (`errno`): the common
// ones in our own words ("No space left on the disk", "The folder doesn't exist", "That is
// a folder, not a file"…), any other in the system's text. Never empty.
std::string systemErrorText(int error);

} // namespace quorl::foundation
