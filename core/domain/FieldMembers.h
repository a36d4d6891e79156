#pragma once

// The model's members made from the field tables of the snapshot views
// (quorl/quorl_fields.h): a row's engine type, name and default, so that the model, its view
// record and the studio's entity cannot disagree on them. Members a table marks as made by
// hand are declared beside.

#include <optional>
#include <string>
#include <type_traits>

#include "core/foundation/EntityId.h"
#include "core/interface/include/quorl/quorl_fields.h"

namespace quorl::domain::fields {

// A row's default as the model holds it: texts and ids start empty (a row's "" default),
// numbers and flags at the row's value.
template <typename Model, typename Default>
constexpr Model initial(Default value) noexcept {
    if constexpr (std::is_arithmetic_v<Model>)
        return static_cast<Model>(value);
    else
        return Model{};
}

} // namespace quorl::domain::fields

#define QUORL_DOMAIN_FIELD(ctype, cname, dtype, dname, stype, sname, key, def) \
    dtype dname = ::quorl::domain::fields::initial<dtype>(def);
#define QUORL_DOMAIN_ENGINE(ctype, cname, dtype, dname, key, def) \
    dtype dname = ::quorl::domain::fields::initial<dtype>(def);
// The model's members of a table, in its order.
#define QUORL_DOMAIN_MEMBERS(list) list(QUORL_DOMAIN_FIELD, QUORL_DOMAIN_ENGINE, QUORL_NO_ROW, QUORL_NO_ROW)
