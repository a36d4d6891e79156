/*
 * Decides whether an export format can be written, by checking the fields that matter to its type
 * and, for MP3, whether the encoder library loads.
 */
#include "core/media/writers/AudioFileFormat.h"

#include "core/media/writers/Mp3Encoder.h"

namespace quorl::media {

namespace {

bool oneOf(double rate, std::initializer_list<double> rates) {
    for (double r : rates) {
        if (rate == r) return true;
    }
    return false;
}

} // namespace

bool isSupported(const AudioFileFormat& format) {
    switch (format.type) {
    case AudioFileType::wav:
    case AudioFileType::aiff:
        return oneOf(format.sampleRate, {44100.0, 48000.0, 88200.0, 96000.0}) &&
               (format.bitDepth == 16 || format.bitDepth == 24 || format.bitDepth == 32);
    case AudioFileType::aac:
        return oneOf(format.sampleRate, {44100.0, 48000.0}) && format.bitRate >= 64 && format.bitRate <= 320;
    // The library check comes last, so an MP3 request with a bad rate or bit rate is refused
    // without loading LAME.
    case AudioFileType::mp3:
        return oneOf(format.sampleRate, {44100.0, 48000.0}) && format.bitRate >= 128 && format.bitRate <= 320 &&
               mp3EncoderAvailable();
    }
    return false;
}

} // namespace quorl::media
