#include "core/application/Transaction.h"

namespace quorl::application {

bool operator==(const Transaction& a, const Transaction& b) {
    // Variant equality compares the alternative index first, then the values with the
    // command's own equality.
    return a.principal == b.principal && a.origin == b.origin && a.idempotencyKey == b.idempotencyKey &&
           a.expectedRevision == b.expectedRevision && a.commands == b.commands;
}

} // namespace quorl::application
