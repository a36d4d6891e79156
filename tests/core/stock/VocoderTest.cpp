#include <gtest/gtest.h>

namespace quorl::stock {
namespace {
} // namespace
} // namespace quorl::stock
