#pragma once

#include <vector>

#include "core/stock/Parameter.h"

namespace quorl::stock::mavil {

// The operator engine's 400 rows, "model" first and "op.f.env.6.curve" last, in the order the
// device appends them behind the classic 120 (indices 120 to 519). Built anew on every call.
std::vector<Parameter> vardelParameters();

} // namespace quorl::stock::mavil
