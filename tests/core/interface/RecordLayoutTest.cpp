/*
 * Compares the memory layout of the interface's C records, as the compiler lays them out, with
 * sizes and byte offsets written down by hand. Two macros turn a record or field name into a Pin
 * that carries the name, the measured number and the expected one. The table of pins is built
 * once, on first use, and a single test walks through it. Nothing here calls into the engine, so a
 * failure points to a changed record or to a platform with other type widths. The numbers fit
 * 8-byte pointers: quorl_string_view puts data at 0, length at 8 and ends at 16.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "quorl/quorl.h"

namespace {

// One pinned number of the binary contract: a record's size or a field's offset.
struct Pin {
    // The name printed when the pin fails, such as "quorl_result" or "quorl_result.status". It is
    // a view and owns no text, which works because both macros build it from string literals, and
    // these live as long as the program. A Pin filled from a temporary std::string would be left
    // pointing at freed memory.
    std::string_view what;
    // What this build really has, taken from sizeof or offsetof. Both are settled while compiling,
    // so the value depends on the compiler, its target and its packing settings, and not on
    // anything that happens while the test runs.
    std::size_t actual;
    // What callers of the interface rely on, always a plain literal in the table. Deriving it from
    // another sizeof would let both sides move together and the comparison would still hold. The
    // braces around a Pin also reject a negative literal at compile time, since that would be a
    // narrowing conversion to std::size_t.
    std::size_t expected;
};

// The preprocessor makes the label from the same token that is measured, so the two cannot drift
// apart: SIZE(quorl_result, 280) becomes Pin{"quorl_result", sizeof(quorl_result), 280}. The size
// includes padding at the end, which matters to callers that step through arrays of records. It
// also catches a field appended after the last one when the record grows, a change that moves no
// existing offset. Both macros are undefined right after the table, so their short names don't
// reach later code.
#define SIZE(record, bytes) Pin{#record, sizeof(record), bytes}
// The three neighbouring literals join into one label, "quorl_result" "." "status" giving
// "quorl_result.status". A renamed or removed field stops the build here instead of failing at run
// time. Offsets catch what the size misses: two fields of equal width that trade places leave
// sizeof as it was. They also show widths: in quorl_result, replayed is at 16 and message at 17,
// so replayed takes one byte, and from 17 to reserved at 273 there are 256 bytes.
#define AT(record, field, offset) Pin{#record "." #field, offsetof(record, field), offset}

// Each record's entries begin with its size and go on in rising offset, so a gap between
// neighbours is the width of a field plus its padding. In quorl_midi_note_view, channel and pitch
// take a byte each at 24 and 25, velocity starts at 26, and start_tick follows at 32, a multiple
// of eight. In quorl_meter_reading, tracks starts at 28 and the next field at 796: 768 bytes, or
// 64 times the 12 pinned for quorl_meter_track, so a change to the small record can show up in the
// large one.
const std::vector<Pin>& pins() {
    // A static local is initialised once, on the first call, and keeps its contents until the
    // program ends. One change to a record often touches several rows: a new 8-byte field in front
    // of gain_db in quorl_send_view would move gain_db from 56 to 64, pre_fader from 64 to 72 and
    // the size from 72 to 80. Odd sizes tell something too: 161, 483 and 833 are possible only for
    // records with an alignment of 1, so a wider-aligned number added to one of them would change
    // its size.
    static const std::vector<Pin> table = {
        SIZE(quorl_result, 280), AT(quorl_result, size, 0), AT(quorl_result, status, 4),
        AT(quorl_result, revision, 8), AT(quorl_result, replayed, 16), AT(quorl_result, message, 17),
        AT(quorl_result, reserved, 273),

        SIZE(quorl_create_options, 8), AT(quorl_create_options, size, 0), AT(quorl_create_options, abi_version, 4),

        SIZE(quorl_string_view, 16), AT(quorl_string_view, data, 0), AT(quorl_string_view, length, 8),

        SIZE(quorl_track_view, 144), AT(quorl_track_view, size, 0), AT(quorl_track_view, id, 8),
        AT(quorl_track_view, name, 24), AT(quorl_track_view, gain_db, 40), AT(quorl_track_view, muted, 48),
        AT(quorl_track_view, pan, 56), AT(quorl_track_view, soloed, 64), AT(quorl_track_view, kind, 68),
        AT(quorl_track_view, output, 72), AT(quorl_track_view, source_processor_id, 88),
        AT(quorl_track_view, source_pair, 104), AT(quorl_track_view, frozen_source, 112),
        AT(quorl_track_view, frozen_offset, 128), AT(quorl_track_view, input, 136),

        SIZE(quorl_send_view, 72), AT(quorl_send_view, id, 8), AT(quorl_send_view, track_id, 24),
        AT(quorl_send_view, bus_id, 40), AT(quorl_send_view, gain_db, 56), AT(quorl_send_view, pre_fader, 64),

        SIZE(quorl_macro_view, 56), AT(quorl_macro_view, id, 8), AT(quorl_macro_view, name, 24),
        AT(quorl_macro_view, value, 40), AT(quorl_macro_view, target_count, 48),

        SIZE(quorl_macro_target_view, 56), AT(quorl_macro_target_view, processor_id, 8),
        AT(quorl_macro_target_view, key, 24), AT(quorl_macro_target_view, minimum, 40),
        AT(quorl_macro_target_view, maximum, 48),

        SIZE(quorl_source_view, 56), AT(quorl_source_view, id, 8), AT(quorl_source_view, path, 24),
        AT(quorl_source_view, channels, 40), AT(quorl_source_view, frame_count, 48),

        SIZE(quorl_musical_clock_view, 24), AT(quorl_musical_clock_view, tempo_bpm, 8),
        AT(quorl_musical_clock_view, numerator, 16), AT(quorl_musical_clock_view, denominator, 18),

        SIZE(quorl_processor_view, 128), AT(quorl_processor_view, id, 8), AT(quorl_processor_view, track_id, 24),
        AT(quorl_processor_view, name, 40), AT(quorl_processor_view, kind, 56),
        AT(quorl_processor_view, bypassed, 60), AT(quorl_processor_view, parameter_count, 64),
        AT(quorl_processor_view, plugin, 72), AT(quorl_processor_view, state, 88),
        AT(quorl_processor_view, first_sidechain_track_id, 104), AT(quorl_processor_view, sidechain_count, 120),

        SIZE(quorl_parameter_view, 128), AT(quorl_parameter_view, id, 8),
        AT(quorl_parameter_view, processor_id, 24), AT(quorl_parameter_view, key, 40),
        AT(quorl_parameter_view, title, 56), AT(quorl_parameter_view, units, 72),
        AT(quorl_parameter_view, value, 88), AT(quorl_parameter_view, minimum, 96),
        AT(quorl_parameter_view, maximum, 104), AT(quorl_parameter_view, steps, 112),
        AT(quorl_parameter_view, flags, 120),

        SIZE(quorl_midi_clip_view, 96), AT(quorl_midi_clip_view, id, 8), AT(quorl_midi_clip_view, track_id, 24),
        AT(quorl_midi_clip_view, source_id, 40), AT(quorl_midi_clip_view, start_ticks, 56),
        AT(quorl_midi_clip_view, offset_ticks, 64), AT(quorl_midi_clip_view, length_ticks, 72),
        AT(quorl_midi_clip_view, flag, 80), AT(quorl_midi_clip_view, take, 84), AT(quorl_midi_clip_view, muted, 88),

        SIZE(quorl_midi_source_view, 40), AT(quorl_midi_source_view, id, 8),
        AT(quorl_midi_source_view, length_ticks, 24), AT(quorl_midi_source_view, note_count, 32),

        SIZE(quorl_midi_note_view, 64), AT(quorl_midi_note_view, id, 8), AT(quorl_midi_note_view, channel, 24),
        AT(quorl_midi_note_view, pitch, 25), AT(quorl_midi_note_view, velocity, 26),
        AT(quorl_midi_note_view, start_tick, 32), AT(quorl_midi_note_view, length_ticks, 40),
        AT(quorl_midi_note_view, bend_count, 48), AT(quorl_midi_note_view, muted, 56),

        SIZE(quorl_pitch_point, 24), AT(quorl_pitch_point, tick, 0), AT(quorl_pitch_point, semitones, 8),
        AT(quorl_pitch_point, curve, 16),
        SIZE(quorl_controller_point, 24), AT(quorl_controller_point, tick, 0), AT(quorl_controller_point, value, 8),
        AT(quorl_controller_point, curve, 16),
        SIZE(quorl_automation_point, 24), AT(quorl_automation_point, tick, 0),
        AT(quorl_automation_point, value, 8), AT(quorl_automation_point, curve, 16),
        SIZE(quorl_tempo_change, 24), AT(quorl_tempo_change, tick, 0), AT(quorl_tempo_change, tempo_bpm, 8),
        AT(quorl_tempo_change, ramp, 16),

        SIZE(quorl_automation_lane_view, 120), AT(quorl_automation_lane_view, id, 8),
        AT(quorl_automation_lane_view, track_id, 24), AT(quorl_automation_lane_view, kind, 40),
        AT(quorl_automation_lane_view, point_count, 48), AT(quorl_automation_lane_view, processor_id, 56),
        AT(quorl_automation_lane_view, key, 72), AT(quorl_automation_lane_view, send_id, 88),
        AT(quorl_automation_lane_view, macro_id, 104),

        SIZE(quorl_metadata_entry_view, 32), AT(quorl_metadata_entry_view, key, 8),
        AT(quorl_metadata_entry_view, value_count, 24),

        SIZE(quorl_metadata_picture_view, 64), AT(quorl_metadata_picture_view, path, 8),
        AT(quorl_metadata_picture_view, mime, 24), AT(quorl_metadata_picture_view, type, 40),
        AT(quorl_metadata_picture_view, description, 48),

        SIZE(quorl_metadata_field, 128), AT(quorl_metadata_field, key, 8), AT(quorl_metadata_field, kind, 24),
        AT(quorl_metadata_field, section, 32), AT(quorl_metadata_field, id3, 48), AT(quorl_metadata_field, mp4, 64),
        AT(quorl_metadata_field, riff, 80), AT(quorl_metadata_field, aiff, 96), AT(quorl_metadata_field, bwf, 112),

        SIZE(quorl_history_entry, 96), AT(quorl_history_entry, id, 8), AT(quorl_history_entry, parent_id, 24),
        AT(quorl_history_entry, label, 40), AT(quorl_history_entry, origin, 56), AT(quorl_history_entry, time, 72),
        AT(quorl_history_entry, depth, 80), AT(quorl_history_entry, child_count, 84),
        AT(quorl_history_entry, is_head, 88),

        SIZE(quorl_checkpoint_view, 48), AT(quorl_checkpoint_view, commit_id, 8), AT(quorl_checkpoint_view, name, 24),
        AT(quorl_checkpoint_view, time, 40),

        SIZE(quorl_transport_reading, 80), AT(quorl_transport_reading, size, 0),
        AT(quorl_transport_reading, discontinuities, 8), AT(quorl_transport_reading, position_frames, 16),
        AT(quorl_transport_reading, sample_rate, 24), AT(quorl_transport_reading, frames, 32),
        AT(quorl_transport_reading, overruns, 40), AT(quorl_transport_reading, playing, 48),
        AT(quorl_transport_reading, count_in_remaining, 56), AT(quorl_transport_reading, loop_start, 64),
        AT(quorl_transport_reading, loop_end, 72),
        SIZE(quorl_audition_reading, 48), AT(quorl_audition_reading, size, 0), AT(quorl_audition_reading, number, 8),
        AT(quorl_audition_reading, file_frames, 16), AT(quorl_audition_reading, played_back, 24),
        AT(quorl_audition_reading, rendered, 32), AT(quorl_audition_reading, queued, 40),
        AT(quorl_audition_reading, running, 44),

        SIZE(quorl_meter_track, 12), AT(quorl_meter_track, runtime_target, 0), AT(quorl_meter_track, peak, 4),
        AT(quorl_meter_track, rms, 8),
        SIZE(quorl_meter_reading, 816), AT(quorl_meter_reading, size, 0), AT(quorl_meter_reading, reserved, 4),
        AT(quorl_meter_reading, revision, 8), AT(quorl_meter_reading, block_sequence, 16),
        AT(quorl_meter_reading, track_count, 24), AT(quorl_meter_reading, tracks, 28),
        AT(quorl_meter_reading, master_peak_left, 796), AT(quorl_meter_reading, master_peak_right, 800),
        AT(quorl_meter_reading, reserved_master, 804), AT(quorl_meter_reading, clipped_samples, 808),
        SIZE(quorl_dsp_load, 32), AT(quorl_dsp_load, average, 0), AT(quorl_dsp_load, peak, 4),
        AT(quorl_dsp_load, overloads, 8), AT(quorl_dsp_load, latency_frames, 16), AT(quorl_dsp_load, chains_at_rest, 20),
        AT(quorl_dsp_load, invalid_blocks, 24),
        SIZE(quorl_engine_limits, 16), AT(quorl_engine_limits, clips, 0), AT(quorl_engine_limits, devices, 4),
        AT(quorl_engine_limits, sends, 8), AT(quorl_engine_limits, keys, 12),
        SIZE(quorl_sampler_playhead, 12), AT(quorl_sampler_playhead, zone, 0), AT(quorl_sampler_playhead, position, 4),
        AT(quorl_sampler_playhead, level, 8),

        SIZE(quorl_stock_device, 161), AT(quorl_stock_device, identity, 0), AT(quorl_stock_device, name, 64),
        AT(quorl_stock_device, category, 128), AT(quorl_stock_device, role, 160),
        SIZE(quorl_stock_parameter_info, 232), AT(quorl_stock_parameter_info, key, 0),
        AT(quorl_stock_parameter_info, title, 64), AT(quorl_stock_parameter_info, units, 128),
        AT(quorl_stock_parameter_info, group, 144), AT(quorl_stock_parameter_info, minimum, 192),
        AT(quorl_stock_parameter_info, maximum, 200), AT(quorl_stock_parameter_info, initial, 208),
        AT(quorl_stock_parameter_info, value, 216), AT(quorl_stock_parameter_info, scale, 224),
        AT(quorl_stock_parameter_info, reserved, 225),
        SIZE(quorl_plugin_parameter, 256), AT(quorl_plugin_parameter, id, 0), AT(quorl_plugin_parameter, title, 4),
        AT(quorl_plugin_parameter, key, 132), AT(quorl_plugin_parameter, units, 196),
        AT(quorl_plugin_parameter, step_count, 228), AT(quorl_plugin_parameter, default_value, 232),
        AT(quorl_plugin_parameter, value, 240), AT(quorl_plugin_parameter, writable, 248),
        AT(quorl_plugin_parameter, hidden, 249), AT(quorl_plugin_parameter, program_change, 250),
        AT(quorl_plugin_parameter, reserved, 251),
        SIZE(quorl_plugin_change, 16), AT(quorl_plugin_change, id, 0), AT(quorl_plugin_change, value, 8),
        SIZE(quorl_plugin_gesture, 8), AT(quorl_plugin_gesture, id, 0), AT(quorl_plugin_gesture, began, 4),
        SIZE(quorl_vst3_class, 483), AT(quorl_vst3_class, class_id, 0), AT(quorl_vst3_class, name, 33),
        AT(quorl_vst3_class, vendor, 161), AT(quorl_vst3_class, version, 289),
        AT(quorl_vst3_class, sub_categories, 353), AT(quorl_vst3_class, instrument, 481),
        AT(quorl_vst3_class, role, 482),
        SIZE(quorl_clap_plugin, 833), AT(quorl_clap_plugin, id, 0), AT(quorl_clap_plugin, name, 256),
        AT(quorl_clap_plugin, vendor, 384), AT(quorl_clap_plugin, version, 512),
        AT(quorl_clap_plugin, features, 576), AT(quorl_clap_plugin, role, 832),
        SIZE(quorl_plugin_window_event, 20), AT(quorl_plugin_window_event, kind, 0),
        AT(quorl_plugin_window_event, a, 4), AT(quorl_plugin_window_event, b, 8),
        AT(quorl_plugin_window_event, flags, 12), AT(quorl_plugin_window_event, character, 16),

        SIZE(quorl_clip_placement, 24), AT(quorl_clip_placement, clip_id, 0), AT(quorl_clip_placement, track_id, 8),
        AT(quorl_clip_placement, start, 16),
        SIZE(quorl_note_slide, 24), AT(quorl_note_slide, points, 0), AT(quorl_note_slide, count, 8),
        AT(quorl_note_slide, replace, 16),
        SIZE(quorl_clip_copy, 32), AT(quorl_clip_copy, clip_id, 0), AT(quorl_clip_copy, track_id, 8),
        AT(quorl_clip_copy, start, 16), AT(quorl_clip_copy, length, 24),
        SIZE(quorl_midi_note_input, 32), AT(quorl_midi_note_input, id, 0), AT(quorl_midi_note_input, pitch, 8),
        AT(quorl_midi_note_input, velocity, 9), AT(quorl_midi_note_input, start_tick, 16),
        AT(quorl_midi_note_input, length_ticks, 24),
        SIZE(quorl_controller_lane_input, 24), AT(quorl_controller_lane_input, controller, 0),
        AT(quorl_controller_lane_input, points, 8), AT(quorl_controller_lane_input, count, 16),

        SIZE(quorl_warp_marker, 16), AT(quorl_warp_marker, source_frame, 0), AT(quorl_warp_marker, tick, 8),

        SIZE(quorl_pitch_edit, 56), AT(quorl_pitch_edit, start, 0), AT(quorl_pitch_edit, end, 8),
        AT(quorl_pitch_edit, centre, 16), AT(quorl_pitch_edit, shift, 24), AT(quorl_pitch_edit, straighten, 32),
        AT(quorl_pitch_edit, vibrato, 40), AT(quorl_pitch_edit, transition, 48),

        SIZE(quorl_region_view, 192), AT(quorl_region_view, size, 0), AT(quorl_region_view, id, 8),
        AT(quorl_region_view, source_path, 24), AT(quorl_region_view, track_index, 40),
        AT(quorl_region_view, start, 48), AT(quorl_region_view, source_offset, 56), AT(quorl_region_view, length, 64),
        AT(quorl_region_view, source_frames, 72), AT(quorl_region_view, looped, 80),
        AT(quorl_region_view, source_id, 88), AT(quorl_region_view, track_id, 104),
        AT(quorl_region_view, take_lane, 120), AT(quorl_region_view, warp_count, 128),
        AT(quorl_region_view, gain_db, 136), AT(quorl_region_view, fade_in, 144), AT(quorl_region_view, fade_out, 152),
        AT(quorl_region_view, reversed, 160), AT(quorl_region_view, transpose, 168),
        AT(quorl_region_view, stretch_mode, 176), AT(quorl_region_view, keep_formants, 177),
        AT(quorl_region_view, muted, 178), AT(quorl_region_view, pitch_edit_count, 184),

        SIZE(quorl_audio_edit, 56), AT(quorl_audio_edit, operation, 0), AT(quorl_audio_edit, start, 8),
        AT(quorl_audio_edit, end, 16), AT(quorl_audio_edit, amount, 24), AT(quorl_audio_edit, curve, 32),
        AT(quorl_audio_edit, noise_start, 40), AT(quorl_audio_edit, noise_end, 48),

        SIZE(quorl_waveform_point, 8), AT(quorl_waveform_point, minimum, 0), AT(quorl_waveform_point, maximum, 4),

        SIZE(quorl_pitch_frame, 16), AT(quorl_pitch_frame, note, 0), AT(quorl_pitch_frame, clarity, 4),
        AT(quorl_pitch_frame, level, 8), AT(quorl_pitch_frame, voiced, 12),

        SIZE(quorl_metadata_entry, 24), AT(quorl_metadata_entry, key, 0), AT(quorl_metadata_entry, values, 8),
        AT(quorl_metadata_entry, value_count, 16),
        SIZE(quorl_metadata_picture, 32), AT(quorl_metadata_picture, path, 0), AT(quorl_metadata_picture, mime, 8),
        AT(quorl_metadata_picture, type, 16), AT(quorl_metadata_picture, description, 24),
        SIZE(quorl_macro_target, 32), AT(quorl_macro_target, processor_id, 0), AT(quorl_macro_target, key, 8),
        AT(quorl_macro_target, minimum, 16), AT(quorl_macro_target, maximum, 24),
        SIZE(quorl_input_info, 48), AT(quorl_input_info, size, 0), AT(quorl_input_info, open, 4),
        AT(quorl_input_info, sample_rate, 8), AT(quorl_input_info, channels, 16),
        AT(quorl_input_info, latency_frames, 24), AT(quorl_input_info, name, 32),
        AT(quorl_input_info, name_length, 40),

        SIZE(quorl_pitch_note, 48), AT(quorl_pitch_note, start, 0), AT(quorl_pitch_note, end, 8),
        AT(quorl_pitch_note, centre, 16), AT(quorl_pitch_note, drift_cents, 24),
        AT(quorl_pitch_note, vibrato_cents, 32), AT(quorl_pitch_note, vibrato_hz, 40),
    };
    // The function returns a reference, so the caller reads the table in place without copying it.
    // That holds only while the table is static; as an ordinary local it would be destroyed on
    // return and the loop in the test would read freed memory.
    return table;
}

#undef SIZE
#undef AT

// One test covers the whole table, so a new record needs only new rows and no new test. It needs
// no fixture, since the measured numbers are fixed at compile time and no project or device has to
// exist.
TEST(RecordLayout, EveryRecordHasItsPinnedSizeAndOffsets) {
    // EXPECT_EQ goes on after a mismatch where ASSERT_EQ would end the test, so one run lists each
    // number that moved. The label is needed because all pins fail on this same source line: with
    // quorl_result grown to 288, the report would show 288 against 280 and only the streamed name
    // would say which record it is.
    for (const Pin& pin : pins()) EXPECT_EQ(pin.actual, pin.expected) << pin.what;
}

} // namespace
