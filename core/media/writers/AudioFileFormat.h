#pragma once

#include <cstdint>

namespace quorl::media {

// The container and coding of an export file.
enum class AudioFileType : std::uint8_t { wav = 0, aiff = 1, aac = 2, mp3 = 3 };

// What one export file holds, as the caller asks for it. Every file is two-channel.
struct AudioFileFormat {
    AudioFileType type = AudioFileType::wav;
    // Bits per sample of a WAV or AIFF file: 16 or 24 (signed integers, dithered) or 32
    // (32-bit float; an AIFF becomes an AIFF-C). Ignored for AAC and MP3.
    std::uint32_t bitDepth = 24;
    // The file's sample rate in Hz, compared exactly.
    double sampleRate = 48000.0;
    // Kilobits per second of an AAC or MP3 file. Ignored for WAV and AIFF.
    std::uint32_t bitRate = 256;

    bool operator==(const AudioFileFormat&) const = default;
};

// [any-thread] Whether `AudioFileWriter::open` takes this format: WAV and AIFF at 44100,
// 48000, 88200 or 96000 Hz with 16, 24 or 32 bits; AAC at 44100 or 48000 Hz from 64 to
// 320 kbit/s; MP3 at 44100 or 48000 Hz from 128 to 320 kbit/s, and only when the LAME
// library can be loaded (the first MP3 query loads it).
bool isSupported(const AudioFileFormat& format);

} // namespace quorl::media
