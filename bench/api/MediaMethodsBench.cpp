// "clip.peaks" and "audio.upload" through the real method table, each beside a plain write
// loop of the same bytes in the same run:
// - clip.peaks of 2048 points on a 10-minute source with its pyramid warm (target <= 2 ms);
// - audio.upload of 512 MB in 1 MB Base64 chunks (target >= 200 MB/s).
// Each figure prints as a ratio to its baseline; the targets are kept as ratios too (the
// bound over the baseline on the reference machine).

#include "bench/StudioBenchFixture.h"

#include <QByteArray>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"

using namespace quorl::studio;
using nlohmann::json;

namespace {

// The bounds over this bench's baselines as measured on the reference machine.
constexpr double peaksTargetRatio = 2.0 / 0.3;     // 2 ms over a 4 KB write of about 0.3 ms
// Unlike the peaks ratio, this one divides rates, with the baseline on top: 3900 / 200 = 19.5.
// Lower is better in both.
constexpr double uploadTargetRatio = 3900.0 / 200; // 200 MB/s under a 3.9 GB/s plain write

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Writes a mono 16-bit PCM WAV at 48 kHz. Ten minutes are 28,800,000 frames, or 57,600,000 bytes
// of samples after a 44-byte header. The byte counts are 32-bit, which holds up to 745 minutes.
std::filesystem::path writeMinutes(const std::filesystem::path& file, int minutes) {
    const std::uint32_t frames = std::uint32_t(minutes) * 60 * 48000;
    std::ofstream out(file, std::ios::binary);
    // Values go out in the host's byte order; RIFF fields are little-endian, so the host has to be
    // too.
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk and 8 of data
    // header make 36, plus the samples.
    put32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(48000);
    put32(96000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(frames * 2);
    std::vector<std::int16_t> block(48000);
    // One block is one second, and the frame count is whole minutes, so the last block ends
    // exactly at the declared length.
    for (std::uint32_t done = 0; done < frames; done += 48000) {
        // A ramp from -10000 to 9999. The subtraction is unsigned and wraps below zero; narrowing
        // to 16 bits brings the negative value back, so i = 0 in the first second gives -10000.
        // Adding done shifts the ramp's start by 8000 each second, and the pattern repeats after
        // five.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::int16_t((i * 131 + done) % 20000 - 10000);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 2));
    }
    return file;
}

// The time covers open, the writes and close, with no sync, so it measures handing bytes to the
// system and not their arrival on disk. A failed open ends the process at the first write, as a
// short write does.
double plainWrite(const std::filesystem::path& file, const std::string& bytes, int times) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < times; ++i)
        if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::exit(1);
    ::close(fd);
    return msSince(start);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quorl::bench::StudioSession rig;
    ::setenv("XDG_DATA_HOME", (rig.folder.path().toStdString() + "/data").c_str(), 1);
    ::setenv("QUORL_API_SOCKET", (rig.folder.path().toStdString() + "/api.sock").c_str(), 1);
    auto server = std::make_unique<APIServer>(*rig.session);
    auto client = std::make_shared<APIClient>(-1, *server);
    client->name = "bench";
    client->access = APIClient::Access::control;
    server->connect(client);
    APIMethods& methods = server->methods();
    const std::filesystem::path folder = rig.folder.path().toStdString();

    const auto track = rig.session->tracks().addTrack(NewTrack::audio, std::string("Long"));
    // The stream in writeMinutes is closed when that function returns, so the file is complete
    // before the import reads it. Exactly one clip must be placed, since the next step takes the
    // first in the project.
    if (!track || rig.session->clips().importDecoded({writeMinutes(folder / "Long.wav", 10)}, *track, 0) != 1) {
        std::printf("the 10-minute source could not be placed\n");
        return 1;
    }
    const std::string clip = rig.session->state().audioClips.notes().front().id;
    const json peaksCall{{"id", clip}, {"points", 2048}};
    std::string drawn;
    std::vector<double> peaks, peaksBase;
    for (int round = 0; round < 51; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = methods.call("clip.peaks", peaksCall, *client);
        const double spent = msSince(start);
        if (!std::holds_alternative<json>(outcome)) return 1;
        if (round == 0) { // the first call warms the pyramid
            // The baseline writes the decoded bytes of this answer, so both figures concern the
            // same data. Decoding happens once, in the round that is not recorded, which leaves 50
            // samples for each path.
            drawn = QByteArray::fromBase64(QByteArray::fromStdString(std::get<json>(outcome).at("data"))).toStdString();
            continue;
        }
        peaks.push_back(spent);
        peaksBase.push_back(plainWrite(folder / "peaks.bin", drawn, 1));
    }
    const double peaksMs = quorl::bench::percentile(peaks, 0.5);
    const double peaksBaseMs = quorl::bench::percentile(peaksBase, 0.5);
    std::printf("clip.peaks 2048 points, 10 min source: p50 %.3f ms; plain write of its %zu bytes %.3f ms; "
                "ratio %.1f (target <= %.1f)\n",
                peaksMs, drawn.size(), peaksBaseMs, peaksMs / peaksBaseMs, peaksTargetRatio);

    constexpr int chunks = 512;
    std::string chunk(1 << 20, '\0');
    // Since 7 is odd, the bytes run through all 256 values before repeating.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 7);
    // Encoded once before the clock starts: 1,048,576 bytes become 1,398,104 Base64 characters,
    // and each call sends the same ones.
    const std::string encoded = QByteArray(chunk.data(), qsizetype(chunk.size())).toBase64().toStdString();
    json call{{"name", "Upload.wav"}, {"data", encoded}, {"offset", 0}};
    std::filesystem::path stored;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < chunks; ++i) {
        // Offsets count decoded bytes, not Base64 characters, and leave no gaps: the second chunk
        // starts at 1,048,576 and the last at 535,822,336.
        call["offset"] = std::int64_t(i) * std::int64_t(chunk.size());
        const auto outcome = methods.call("audio.upload", call, *client);
        if (!std::holds_alternative<json>(outcome)) {
            std::printf("audio.upload failed: %s\n", std::get<APIError>(outcome).message.c_str());
            return 1;
        }
        if (i == 0) stored = std::get<json>(outcome).at("path").get<std::string>();
    }
    const double uploadMs = msSince(start);
    // Removed after the clock stops and before the baseline starts, so the two 512 MB files are
    // never on disk together.
    std::filesystem::remove(stored);
    const double baseMs = plainWrite(folder / "plain.bin", chunk, chunks);
    std::filesystem::remove(folder / "plain.bin");
    // A megabyte is 2^20 bytes here, so 512 chunks are 512 MB; an upload of 2560 ms would be 200
    // MB/s.
    const double uploadRate = 512.0 / (uploadMs / 1e3);
    const double baseRate = 512.0 / (baseMs / 1e3);
    std::printf("audio.upload 512 MB in 1 MB chunks: %.0f MB/s; plain write loop %.0f MB/s; "
                "ratio (plain / upload) %.2f (target <= %.1f)\n",
                uploadRate, baseRate, baseRate / uploadRate, uploadTargetRatio);
    // The client was built on the server and the server on the session, so they are let go in that
    // order.
    client.reset();
    server.reset();
    return 0;
}
