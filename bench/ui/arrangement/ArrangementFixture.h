#pragma once

// The arrangement that every canvas benchmark measures against: 64 tracks of 200 clips each,
// every third clip MIDI, one bar long with a bar between them (400 bars, about 13 minutes at
// 120 BPM), seen through a 1600 × 1000 point canvas at the default zoom; and a stand-in for
// the tile painter: 32 translucent grid lines and waveform-like columns per 256-point tile,
// filled in bands as the lane painters fill.
// Built deterministically, so runs compare.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Waveform.h"
#include "studio/ui/arrangement/ArrangementViewport.h"
#include "studio/ui/controls/support/BandedFill.h"

namespace quorl::bench {

inline constexpr int fixtureTracks = 64;
inline constexpr int fixtureClipsPerTrack = 200;
inline constexpr double fixtureWidth = 1600.0;
inline constexpr double fixtureHeight = 1000.0;

inline studio::ProjectState arrangementFixture() {
    studio::ProjectState state;
    auto& tracks = state.tracks.edit().notes;
    auto& audio = state.audioClips.edit().notes;
    auto& midi = state.midiClips.edit().notes;
    const std::int64_t bar = state.clock.samplesForTicks(studio::MusicalClock::ticksPerWhole);
    for (int t = 0; t < fixtureTracks; ++t) {
        studio::Track track;
        track.id = "track-" + std::to_string(t + 1);
        track.name = "Track " + std::to_string(t + 1);
        tracks.push_back(track);
        for (int k = 0; k < fixtureClipsPerTrack; ++k) {
            const std::string id = "clip-" + std::to_string(t + 1) + "-" + std::to_string(k + 1);
            if (k % 3 == 2) {
                studio::MidiClip clip;
                clip.id = id;
                clip.trackID = track.id;
                clip.sourceID = "midi-" + std::to_string(t + 1);
                clip.startTicks = 2 * k * studio::MusicalClock::ticksPerWhole;
                clip.lengthTicks = studio::MusicalClock::ticksPerWhole;
                midi.push_back(clip);
            } else {
                studio::AudioClip clip;
                clip.id = id;
                clip.trackID = track.id;
                clip.sourceID = "audio-asset-" + std::to_string(t % 8 + 1);
                clip.name = "Take " + std::to_string(k + 1);
                clip.start = 2 * k * bar;
                clip.length = bar;
                clip.sourceFrames = 4 * bar;
                audio.push_back(clip);
            }
        }
    }
    return state;
}

// The waveforms and notes the fixture's clips show: one pyramid of three levels (1024, 256
// and 64 points of 400 frames at the finest) shared by every audio source, and 10 000 notes
// spread over the 64 MIDI sources.
inline std::shared_ptr<studio::WaveformPyramid> fixturePyramid() {
    std::vector<studio::WavePeak> peaks;
    for (int i = 0; i < 1024; ++i) {
        const float v = static_cast<float>(0.2 + 0.7 * std::abs(std::sin(i * 0.07) * std::cos(i * 0.013)));
        peaks.push_back({-v, v});
    }
    return std::make_shared<studio::WaveformPyramid>(std::move(peaks), 400);
}

inline void addFixtureNotes(studio::ProjectState& state) {
    constexpr int notes = 10000;
    for (int t = 0; t < fixtureTracks; ++t) {
        studio::MidiSource source;
        source.id = "midi-" + std::to_string(t + 1);
        source.lengthTicks = studio::MusicalClock::ticksPerWhole;
        auto& list = source.notes.edit().notes;
        const int count = notes / fixtureTracks + (t < notes % fixtureTracks ? 1 : 0);
        for (int k = 0; k < count; ++k) {
            studio::MidiNote note;
            note.id = "n" + std::to_string(k);
            note.pitch = 48 + (k * 7) % 24;
            note.start = (k * studio::MusicalClock::ticksPerWhole) / count;
            note.length = 120;
            list.push_back(note);
        }
        state.putMidiSource(std::move(source));
    }
}

// The stand-in tile painter: paints content rect `content` (content coordinates) into
// `painter`, already set up so that content coordinates map to the target.
inline void paintStandIn(QPainter& painter, const QRectF& content) {
    painter.fillRect(content, QColor(24, 26, 34));
    // 32 translucent grid lines per 256 points of width.
    const QColor line(255, 255, 255, 20);
    for (double x = std::floor(content.left() / 8.0) * 8.0; x < content.right(); x += 8.0)
        studio::fillBanded(painter, QRectF(x, content.top(), 1.0, content.height()), line);
    // A waveform-like column per point inside each 78-point lane.
    const QColor wave(120, 190, 255, 200);
    for (double x = std::floor(content.left()); x < content.right(); x += 1.0) {
        const double level = 0.5 + 0.45 * std::sin(x * 0.173) * std::cos(x * 0.031);
        for (double lane = std::floor(content.top() / 78.0) * 78.0; lane < content.bottom(); lane += 78.0) {
            const double half = 30.0 * level;
            studio::fillBanded(painter, QRectF(x, lane + 39.0 - half, 1.0, 2.0 * half), wave);
        }
    }
}

// One 256-point tile of the stand-in picture at a backing scale.
inline QImage renderStandInTile(int column, int row, double scale) {
    QImage image(QSize(qRound(256 * scale), qRound(256 * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.translate(-256.0 * column, -256.0 * row);
    paintStandIn(painter, QRectF(256.0 * column, 256.0 * row, 256.0, 256.0));
    return image;
}

} // namespace quorl::bench
