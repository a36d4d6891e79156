// The public header alone must compile as strict C++ too.
#include "quorl/quorl.h"

static_assert(sizeof(quorl_result) == 280);
static_assert(sizeof(quorl_track_view) == 144);
