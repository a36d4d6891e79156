/* The public header alone must compile as strict C11. */
#include "quorl/quorl.h"

/* Fixes the byte sizes of the public structs, and the offsets of two members, as a C compiler lays
   them out. Nothing here runs: a layout change stops the build. */
_Static_assert(sizeof(quorl_result) == 280, "quorl_result is 280 bytes in C");
_Static_assert(sizeof(quorl_track_view) == 144, "quorl_track_view is 144 bytes in C");
_Static_assert(sizeof(quorl_record_options) == 56, "quorl_record_options is 56 bytes in C");
_Static_assert(sizeof(quorl_recorded_notes) == 72, "quorl_recorded_notes is 72 bytes in C");
_Static_assert(sizeof(quorl_midi_note_input) == 32, "quorl_midi_note_input is 32 bytes in C");
_Static_assert(sizeof(quorl_controller_lane_input) == 24, "quorl_controller_lane_input is 24 bytes in C");
_Static_assert(sizeof(quorl_metadata_entry) == 24, "quorl_metadata_entry is 24 bytes in C");
_Static_assert(sizeof(quorl_metadata_picture) == 32, "quorl_metadata_picture is 32 bytes in C");
/* The size alone would still hold if two members of equal width swapped places; the offset catches
   that. The public header itself has to make offsetof available here. */
_Static_assert(offsetof(quorl_metadata_picture, description) == 24, "a picture's description is at 24 in C");
_Static_assert(sizeof(quorl_macro_target) == 32, "quorl_macro_target is 32 bytes in C");
_Static_assert(sizeof(quorl_input_info) == 48, "quorl_input_info is 48 bytes in C");
_Static_assert(offsetof(quorl_input_info, name) == 32, "an input's name is at 32 in C");
