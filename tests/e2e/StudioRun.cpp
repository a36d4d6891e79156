/*
 * Runs the studio program in a home folder of its own and collects its exit status and output, and
 * builds the project packages that the end-to-end cases open. The two halves meet only in the
 * arguments: a case writes a package, then passes its path to runStudio. Both public project
 * writers go through writeProject, which chains its edits by revision and stops at the first one
 * that fails.
 */
#include "tests/e2e/StudioRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "quorl/quorl.h"

namespace e2e {

// The leading "config" is the folder runStudio passes as XDG_CONFIG_HOME, so the two must change
// together.
const char* const preferencesFile = "config/Quorl/Quorl.ini";

StudioRun runStudio(const QTemporaryDir& home, const QStringList& arguments, std::chrono::seconds deadline,
                    const QProcessEnvironment& extra) {
    QDir root(home.path());
    for (const char* folder : {"data", "cache", "config/Quorl", "state", "run"}) root.mkpath(folder);
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        // An existing file is left alone, so a case's own preferences survive, as do those of an
        // earlier run in the same home. The block closes the file, and so flushes it, before the
        // program starts.
        QFile ini(home.filePath(QString::fromUtf8(preferencesFile)));
        if (!ini.exists() && ini.open(QIODevice::WriteOnly)) ini.write("[General]\npref.openingAnimation=false\n");
    }
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_STATE_HOME", home.filePath("state"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("QUORL_API_SOCKET", home.filePath("run/api.sock"));
    env.insert("LANG", "C.UTF-8");
    // LC_ALL would override the LANG set above.
    env.remove("LC_ALL");
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" QUORL_E2E_SOURCE "/screen.json");
    env.insert("QUORL_RENDER_CACHE", "");
    // Inserted last, so a caller's value wins: the X11 cases replace the offscreen platform this
    // way.
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.start(QString(QUORL_MAC_PATH), arguments);
    const bool finished = process.waitForFinished(int(std::chrono::milliseconds(deadline).count()));
    if (!finished) {
        process.kill();
        // Waits for the killed process to end, so that the output read below includes what it had
        // written.
        process.waitForFinished(10000);
    }
    // An exit code means something only after a normal exit; a crash or a kill gives -1.
    StudioRun run{finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    if (!finished)
        ADD_FAILURE() << "killed after " << deadline.count() << " s; it wrote:\n" << run.out.toStdString() << "\n"
                      << run.err.right(4000).toStdString();
    return run;
}

namespace {

// One second of a quiet sine, 16-bit mono at 48 kHz.
bool writeTone(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    // Writes the lowest byte first, as WAV requires: 48000 is 0xBB80 and goes out as 80 BB 00 00.
    const auto word = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(char((value >> (8 * i)) & 0xff));
    };
    const std::uint32_t frames = 48000, dataBytes = frames * 2;
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, plus 96000 bytes of samples.
    word(36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    // The format chunk: 16 bytes long, PCM, one channel, 48000 frames a second, 96000 bytes a
    // second, 2 bytes a frame, 16 bits a sample.
    word(16, 4);
    word(1, 2);
    word(1, 2);
    word(48000, 4);
    word(96000, 4);
    word(2, 2);
    word(16, 2);
    out.write("data", 4);
    word(dataBytes, 4);
    // The step of 0.05 radians a frame gives about 382 Hz. The mask keeps the low 16 bits of a
    // negative sample, so -1 is written as FF FF.
    for (std::uint32_t i = 0; i < frames; ++i) word(std::uint32_t(std::int16_t(2000.0 * std::sin(0.05 * i))) & 0xffff, 2);
    return bool(out);
}

} // namespace

namespace {

// The sweeps' project with `devices` (track, processor id, plug-in identity, name) added
// after the clips, saved as `name` in `folder`.
std::string writeProject(const QString& folder, const char* name, const std::vector<SweepDevice>& devices,
                         std::string& why) {
    quorl_create_options options{8, 1};
    quorl_project* project = nullptr;
    quorl_result result{};
    result.size = sizeof result;
    if (quorl_project_create(&options, &project, &result) != 0) {
        why = result.message;
        return {};
    }
    std::uint64_t revision = result.revision;
    bool ok = true;
    // The call in the argument has already filled `result` when this runs. The first error is the
    // one kept in `why`, and the `ok` tests below skip the remaining edits. The revision taken
    // here goes into the next edit, so the edits must stay in sequence.
    const auto step = [&](quorl_status status) {
        if (status != 0 && ok) {
            why = result.message;
            ok = false;
        }
        revision = result.revision;
    };
    int key = 0;
    // Gives every edit a key of its own: the tracks take sweep-1 to sweep-4, the clips sweep-5 and
    // sweep-6, and devices go on from sweep-7.
    const auto next = [&] { return "sweep-" + std::to_string(++key); };
    // Tracks come first because the clips and devices below refer to them by these ids.
    for (const auto& [id, name, kind] : {std::tuple{"bass", "Bass", QUORL_TRACK_KIND_AUDIO},
                                         std::tuple{"keys", "Keys", QUORL_TRACK_KIND_INSTRUMENT},
                                         std::tuple{"vox", "Vox", QUORL_TRACK_KIND_AUDIO},
                                         std::tuple{"fx", "FX", QUORL_TRACK_KIND_BUS}})
        if (ok) step(quorl_project_add_track_of_kind(project, revision, id, name, kind, next().c_str(), &result));
    const std::string tone = QDir(folder).filePath("tone.wav").toStdString();
    if (ok && !writeTone(tone)) {
        why = "the tone could not be written";
        ok = false;
    }
    if (ok) step(quorl_project_import_audio(project, revision, "bass", tone.c_str(), 0, next().c_str(), &result));
    if (ok)
        step(quorl_project_create_midi_clip(project, revision, "keys", "keys-clip", "keys-source", 0, 3840,
                                            next().c_str(), &result));
    for (const SweepDevice& device : devices)
        if (ok)
            step(quorl_project_add_audio_unit(project, revision, device.track.c_str(), device.id.c_str(),
                                              device.identity.c_str(), device.name.c_str(), next().c_str(), &result));
    const std::string package = QDir(folder).filePath(name).toStdString();
    if (ok) step(quorl_project_save(project, package.c_str(), &result));
    // Reached after a failed edit too; only a failed create returns earlier. The error text is
    // already copied into `why`.
    quorl_project_destroy(project);
    return ok ? package : std::string();
}

} // namespace

std::string writeSweepProject(const QString& folder, std::string& why) {
    return writeProject(folder, "sweep.quorl", {}, why);
}

std::string writeMixedProject(const QString& folder, std::string& why) {
    return writeProject(folder, "mixed.quorl",
                        {{"vox", "reverb", "stock:effect:reverb", "Reverb"},
                         {"bass", "comp", std::string(zamCompIdentity), "ZamComp"}},
                        why);
}
} // namespace e2e
