#pragma once

#include <string>
#include <string_view>

namespace quorl::studio {

// The symbol and the one-line description of each built-in device, by its exact identifier
// (case included: "stock:effect:EQ" is no built-in device). Unknown identifiers get the
// generic slider symbol and no description; the synthesisers have none either, since lists
// show them as built-in instruments with their own texts. Pure; any thread.
namespace StockDeviceText {
std::string symbol(std::string_view identifier);
// Looked up for the user's language.
std::string about(std::string_view identifier);
} // namespace StockDeviceText

} // namespace quorl::studio
