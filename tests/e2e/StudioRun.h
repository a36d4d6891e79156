#pragma once

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

struct StudioRun {
    int status = -1; // -1 when the program crashed or was killed at the deadline
    QString out, err;
    QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

// Where the studio reads its preferences, below the `home` of `runStudio`: a case that seeds its
// own writes the file before the first run.
extern const char* const preferencesFile;

// The studio program as the sweeps' end-to-end tests start it: every folder it writes (data,
// cache, configuration, state, the private runtime folder and the API socket in it) inside
// `home`, LANG=C.UTF-8, the offscreen platform on a 2560 × 1440 screen, and preferences seeded
// without the opening animation. A run that outlives `deadline` is killed; what it wrote is
// printed so the failure shows where it stood.
StudioRun runStudio(const QTemporaryDir& home, const QStringList& arguments,
                    std::chrono::seconds deadline = std::chrono::seconds(240), const QProcessEnvironment& extra = {});

// The sweeps' project, written through the C interface into `folder`: "Bass" (audio), "Keys"
// (instrument), "Vox" (audio) and "FX" (bus), with an audio clip on Bass and a MIDI clip on Keys.
// Returns the package path, empty on failure (with the reason in `why`).
std::string writeSweepProject(const QString& folder, std::string& why);

// The sweeps' project, made once for each suite of cases that opens it.
class SweepProjectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        project_ = new QTemporaryDir;
        std::string why;
        package_ = new std::string(writeSweepProject(project_->path(), why));
        if (package_->empty()) reason_ = new std::string(why);
    }
    static void TearDownTestSuite() {
        delete project_;
        delete package_;
        delete reason_;
        project_ = nullptr;
        package_ = nullptr;
        reason_ = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(package_->empty()) << (reason_ != nullptr ? *reason_ : ""); }
    static QString package() { return QString::fromStdString(*package_); }

    inline static QTemporaryDir* project_ = nullptr;
    inline static std::string* package_ = nullptr;
    inline static std::string* reason_ = nullptr;
};

// One device the project writer adds.
struct SweepDevice {
    std::string track, id, identity, name;
};
// A CLAP compressor from zam-plugins, as the catalogue names it.
inline constexpr const char* zamCompIdentity = "clap:effect:com.zamaudio.ZamComp";
// The sweeps' project with two plug-ins: a built-in reverb on Vox, which runs in the
// application, and ZamComp (CLAP) on Bass, which runs in the plug-in host program. Saved as
// "mixed.quorl".
std::string writeMixedProject(const QString& folder, std::string& why);

} // namespace e2e
