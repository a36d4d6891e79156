#pragma once

#include "remotelink/wire/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorl::remotelink::base64 {

// Standard base64 (RFC 4648 section 4) with padding.
std::string encode(const Bytes& bytes);

// Decodes only the canonical padded form: length a multiple of 4, alphabet characters only, at
// most two "=" and only at the end, unused bits zero. Whitespace, missing padding and any other
// character are refused, so one proof has exactly one accepted text.
std::optional<Bytes> decode(std::string_view text);

} // namespace quorl::remotelink::base64
