// The child program of the MP3 encoder tests: the LAME table is loaded once per process,
// so each library under test gets a process of its own. Writes `frames` frames of a
// stereo sine in one `write` call to `output` through Mp3Encoder and prints what happened:
//   quorl_mp3_child OUTPUT INPUT_RATE OUTPUT_RATE BIT_RATE FRAMES
// Output lines: "available 0|1", "open 0|1", "write 0|1", "close 0|1", "error TEXT".
#include "core/media/writers/Mp3Encoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string output = argv[1];
    const double inputRate = std::atof(argv[2]);
    const double outputRate = std::atof(argv[3]);
    const auto bitRate = static_cast<std::uint32_t>(std::atoi(argv[4]));
    const auto frames = static_cast<std::uint32_t>(std::atol(argv[5]));

    std::printf("available %d\n", quorl::media::mp3EncoderAvailable() ? 1 : 0);
    std::vector<float> left(frames), right(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        left[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / inputRate));
        right[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 500.0 * i / inputRate));
    }
    quorl::media::Mp3Encoder encoder;
    const bool opened = encoder.open(output, inputRate, outputRate, bitRate);
    std::printf("open %d\n", opened ? 1 : 0);
    if (opened) {
        const bool written = encoder.write(left.data(), right.data(), frames);
        std::printf("write %d\n", written ? 1 : 0);
        if (written) {
            std::printf("close %d\n", encoder.close() ? 1 : 0);
        } else {
            encoder.discard();
        }
    }
    std::printf("error %s\n", encoder.error().c_str());
    return 0;
}
