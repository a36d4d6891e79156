/* The public header alone must compile as strict C11. */
#include "quorl/quorl.h"

_Static_assert(sizeof(quorl_result) == 280, "quorl_result is 280 bytes in C");
_Static_assert(sizeof(quorl_track_view) == 144, "quorl_track_view is 144 bytes in C");
