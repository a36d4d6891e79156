/*
 * Exercises TesterSupport from outside: crash notices, the text and zip of a problem report, the
 * description dialog and the update check. The fixture swaps the entries of the global table
 * behind TesterSupport::services() for fakes that record calls into its own members, and a test
 * then changes those members or entries, calls one function and inspects what was recorded. Time
 * comes from a virtual clock and fixed facts, while files, the dialog and HTTP over loopback are
 * real, so the dialog and network tests depend on a running Qt event loop. SetUp must save the
 * table and environment before replacing them, because TearDown puts the saved values back.
 */
#include "tests/studio/model/session/SessionFixture.h"

#include "studio/model/seams/FakeTimerService.h"
#include "studio/ui/app/AppVersion.h"
#include "studio/ui/app/TesterSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quorl::studio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every alert and choice with its text, and the answers to give.
class RecordingPrompter final : public Prompter {
public:
    // An alert is stored with an empty button list and a choice with its labels, so one list keeps
    // both kinds in the order they were shown.
    struct Shown {
        std::string title, message;
        std::vector<std::string> buttons;
    };
    std::vector<Shown> shown;
    // Index of the button that choose() reports as pressed. The default 1 means the second button,
    // "Later" in the update offer; a test that wants the download sets 0.
    std::size_t answer = 1;
    void alert(const std::string& title, const std::string& message, Style) override {
        shown.push_back({title, message, {}});
    }
    std::size_t choose(const Choice& choice) override {
        shown.push_back({choice.title, choice.message, choice.buttons});
        return answer;
    }
    // The file panels behave as if nothing was picked, and leave no entry in the shown list.
    std::vector<std::string> open(const FilePanel&) override { return {}; }
    std::optional<std::string> save(const FilePanel&) override { return std::nullopt; }
};

// Returns the bytes unchanged. A file that can't be opened gives an empty string, so a comparison
// with non-empty text also proves that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or overwrites a file and dates it mtime seconds after the Unix epoch. The tests order
// crash reports by this time, so it is set explicitly instead of relying on how fast the files are
// written.
void writeFile(const fs::path& path, const std::string& text, std::int64_t mtime) {
    // The unnamed stream is closed at the end of this statement. With a named stream still open,
    // the later flush would replace the time set below with the current one.
    std::ofstream(path, std::ios::binary) << text;
    const auto when = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point(std::chrono::seconds(mtime)));
    fs::last_write_time(path, when);
}

// A scripted 2026-12-17 20:30:05 UTC on an eight-core Debian machine with 16 GB.
TesterSupport::SystemFacts facts() {
    TesterSupport::SystemFacts f;
    f.kernel = "6.1.0-18-amd64";
    f.productName = "Debian GNU/Linux 12 (bookworm)";
    f.cores = 8;
    // 16 GB is 16 * 1024^3 = 17179869184 bytes. The extra 1000 make the amount uneven, and the
    // report must still say "16 GB".
    f.memoryBytes = 17179869184ULL + 1000;
    // The same second at which the fixture's clock starts. The report's date line and the number
    // in its file name are both checked against it.
    f.now = std::chrono::system_clock::time_point(std::chrono::seconds(1797539405));
    f.locale = "en_US";
    return f;
}

// Runs a test against replaced services, with private runtime, temporary and crash folders inside
// the session fixture's folder.
class Support : public SessionFixture {
protected:
    void SetUp() override {
        // Copied before any entry is replaced: TearDown restores this copy, and the dialog test
        // takes the program's real askDescription from it.
        saved_ = TesterSupport::services();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        runtime_ = folder.filePath("run").toStdString();
        temp_ = folder.filePath("tmp").toStdString();
        fs::create_directories(runtime_);
        fs::create_directories(temp_);
        // getenv points into the environment itself, which the setenv calls below may change, so
        // the text is copied first. An empty optional records that the variable was not set, which
        // TearDown must restore with unsetenv instead of an empty value.
        const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = oldRuntime ? std::optional<std::string>(oldRuntime) : std::nullopt;
        const char* oldTemp = std::getenv("TMPDIR");
        oldTemp_ = oldTemp ? std::optional<std::string>(oldTemp) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ::setenv("TMPDIR", temp_.c_str(), 1);

        auto& s = TesterSupport::services();
        // The table holds plain pointers to objects the fixture owns, here and in the next two
        // lines. They are valid only until TearDown restores the saved table.
        s.preferences = preferences.get();
        s.prompter = &alerts;
        s.clocks = &clock;
        // Version "1.0" and build "12" are what the tests expect to see as "1.0 (12)".
        s.bundle = TesterSupport::Bundle::from("1.0", "12", "", "");
        s.crashFolder = folder.filePath("Crashes").toStdString();
        fs::create_directories(s.crashFolder);
        s.facts = facts;
        s.plugins = [] {
            return std::vector<TesterSupport::PluginLine>{{"Quorl", "effect", "Quorl", "Channel EQ"},
                                                         {"CLAP", "instrument", "ZamAudio", "ZamSynth"}};
        };
        // Reads the member at the time of the call, so a test can fill or clear the problems after
        // SetUp has run.
        s.pluginProblems = [this] { return problems; };
        s.desktop.openURL = [this](const std::string& url) { opened.push_back(url); };
        // Records the path and reports success; the callback is never run.
        s.desktop.reveal = [this](const std::string& path, std::function<void()>) {
            revealed.push_back(path);
            return true;
        };
        // Stores address, subject, body and zip path, in that order, as indexes 0 to 3. The
        // attempt is recorded even when mailWorks is false, so a failed mail still adds an entry.
        s.desktop.mail = [this](const std::string& address, const std::string& subject, const std::string& body,
                                const std::string& zip) {
            mails.push_back({address, subject, body, zip});
            return mailWorks;
        };
        // Stands in for the modal dialog, which would otherwise block the test. An empty optional
        // means the user cancelled; an empty string means they went on without describing
        // anything.
        s.askDescription = [this](const TesterSupport::DescriptionRequest& request) {
            requests.push_back(request);
            return description;
        };
        s.transferTimeout = 5s;
    }
    void TearDown() override {
        // Drops the lambdas that capture this fixture and the pointers to its members before those
        // members are destroyed.
        TesterSupport::services() = saved_;
        if (oldRuntime_) ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        if (oldTemp_) ::setenv("TMPDIR", oldTemp_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    // Looks the folder up on each call, so it follows a test that points crashFolder elsewhere.
    fs::path crashes() const { return TesterSupport::services().crashFolder; }

    RecordingPrompter alerts;
    FakeTimerService clock{std::chrono::system_clock::time_point(std::chrono::seconds(1797539405))};
    std::map<std::string, std::string> problems;
    std::vector<std::string> opened, revealed;
    std::vector<std::vector<std::string>> mails;
    bool mailWorks = true;
    std::vector<TesterSupport::DescriptionRequest> requests;
    std::optional<std::string> description = std::string("It stopped.");
    std::string runtime_, temp_;

    const TesterSupport::Services& saved() const { return saved_; }

private:
    TesterSupport::Services saved_;
    std::optional<std::string> oldRuntime_, oldTemp_;
};

} // namespace

// The number in a file's name is also its modification time, so the expected order can be read off
// the names: 300, 200, 100. The .ips and .crash files are sorted together, not by kind.
TEST_F(Support, CrashReportsAreOurOwnFilesNewestFirst) {
    writeFile(crashes() / "QuorlMac-100.crash", "a", 100);
    writeFile(crashes() / "QuorlMac-300.crash", "b", 300);
    writeFile(crashes() / "QuorlMac-200.ips", "c", 200);
    writeFile(crashes() / "QuorlMac-400.IPS", "d", 400);  // extensions are case-sensitive
    writeFile(crashes() / "Other-500.ips", "e", 500);     // another program's
    writeFile(crashes() / "QuorlMac-600.crash.txt", "f", 600);
    // Matches the name pattern though it is a folder. Its time is not set by hand, so it is the
    // newest entry in the list.
    fs::create_directories(crashes() / "QuorlMac-sub.crash");
    writeFile(crashes() / "QuorlMac-sub.crash" / "QuorlMac-700.crash", "g", 700); // not listed: a subfolder's
    std::vector<std::string> names;
    for (const std::string& path : TesterSupport::crashReports()) names.push_back(fs::path(path).filename().string());
    // The folder named like a report sorts by its own time, which is now: first.
    EXPECT_EQ(names, (std::vector<std::string>{"QuorlMac-sub.crash", "QuorlMac-300.crash", "QuorlMac-200.ips",
                                               "QuorlMac-100.crash"}));
    // A crash folder that doesn't exist must give an empty list rather than an error.
    TesterSupport::services().crashFolder = folder.filePath("missing").toStdString();
    EXPECT_TRUE(TesterSupport::crashReports().empty());
}

TEST_F(Support, ANewCrashIsAnnouncedOnceEvenTheFirstOneEver) {
    const std::string announced = "Quorl quit unexpectedly last time. Help \u203A Report a Problem\u2026 sends the details";
    // Plays one start of the program: a new session, the crash check, then the session is dropped.
    // The preferences outlive it, so the remembered crash time carries over to the next call.
    // Returns the notice's text, or an empty string if there was none.
    auto launch = [&] {
        make();
        TesterSupport::noteNewCrash(*session);
        const std::string shown = session->notice() ? session->notice()->text : "";
        if (session->notice()) {
            EXPECT_EQ(session->notice()->tone, Tone::warning);
        }
        session.reset();
        return shown;
    };
    // The first launch ever: nothing to compare with, and nothing crashed.
    EXPECT_EQ(launch(), "");
    // A stored 0 differs from no value at all. With 0 stored, a crash at 1000 is newer and gets
    // announced; with the key missing, the same crash would only be remembered.
    EXPECT_EQ(preferences->number("support.lastSeenCrash"), 0.0);
    // The first crash a user has: the stored 0 is a value like any other.
    writeFile(crashes() / "QuorlMac-1000.crash", "x", 1000);
    EXPECT_EQ(launch(), announced);
    EXPECT_EQ(preferences->number("support.lastSeenCrash"), 1000.0);
    // Nothing newer: silent.
    EXPECT_EQ(launch(), "");
    // 2000 is later than the remembered 1000, so a second crash is announced in its turn.
    writeFile(crashes() / "QuorlMac-2000.crash", "y", 2000);
    EXPECT_EQ(launch(), announced);

    // A first launch that finds old reports only remembers them.
    preferences->remove("support.lastSeenCrash");
    // With the key removed, 3000 is written as the new mark without a notice, although it is later
    // than any report before it.
    writeFile(crashes() / "QuorlMac-3000.crash", "z", 3000);
    EXPECT_EQ(launch(), "");
    EXPECT_EQ(preferences->number("support.lastSeenCrash"), 3000.0);
}

TEST_F(Support, UpdateTextAtAFixedVersion) {
    // Builds a feed that offers 1.1 (13) and applies the given setters in order, so a case names
    // only the fields it is about.
    auto feed = [](auto&&... set) {
        UpdateFeed f;
        f.version = "1.1";
        f.build = 13;
        f.url = "https://example.org/";
        (set(f), ...);
        return f;
    };
    const std::string have = "1.0 (12)";
    struct Case {
        UpdateFeed feed;
        std::string text;
    };
    // Each detail takes a line of its own, in the order date, notes, system, remote, followed by a
    // blank line and the installed version. With no details only the blank line remains, which is
    // why the shortest text starts with a newline. A minimum system that is already met, or that
    // isn't a version such as "next", adds no line.
    const std::vector<Case> cases{
        {feed(), "\nYou have 1.0 (12)."},
        {feed([](UpdateFeed& f) { f.date = "17 December"; }), "Released 17 December.\n\nYou have 1.0 (12)."},
        {feed([](UpdateFeed& f) { f.notes = "Faster"; }), "\u2022 Faster\n\nYou have 1.0 (12)."},
        // An empty list wins over the single note.
        {feed([](UpdateFeed& f) { f.notes = "Faster"; }, [](UpdateFeed& f) { f.notesList = std::vector<std::string>{}; }),
         "\nYou have 1.0 (12)."},
        {feed([](UpdateFeed& f) { f.notesList = std::vector<std::string>{"A", "B"}; }),
         "\u2022 A\n\u2022 B\n\nYou have 1.0 (12)."},
        {feed([](UpdateFeed& f) { f.minimumSystem = "7"; }),
         "This one needs Linux 7 or later; this computer has 6.1.0.\n\nYou have 1.0 (12)."},
        // This computer counts as 6.1.0 whatever the kernel's patch level.
        {feed([](UpdateFeed& f) { f.minimumSystem = "6.1.1"; }),
         "This one needs Linux 6.1.1 or later; this computer has 6.1.0.\n\nYou have 1.0 (12)."},
        {feed([](UpdateFeed& f) { f.minimumSystem = "6.1"; }), "\nYou have 1.0 (12)."},
        {feed([](UpdateFeed& f) { f.minimumSystem = "next"; }), "\nYou have 1.0 (12)."},
        {feed([](UpdateFeed& f) { f.remote = "2.0"; }), "Pairs with Quorl Remote 2.0 or later.\n\nYou have 1.0 (12)."},
        {feed([](UpdateFeed& f) { f.date = "D"; }, [](UpdateFeed& f) { f.notes = "N"; },
              [](UpdateFeed& f) { f.minimumSystem = "6.2"; }, [](UpdateFeed& f) { f.remote = "3"; }),
         "Released D.\n\u2022 N\nThis one needs Linux 6.2 or later; this computer has 6.1.0.\nPairs with Quorl Remote 3 "
         "or later.\n\nYou have 1.0 (12)."},
    };
    // On failure the feed is printed too, since the texts alone don't show which case they belong
    // to.
    for (const Case& c : cases) EXPECT_EQ(TesterSupport::updateText(c.feed, have), c.text) << c.feed.write();
}

TEST_F(Support, ReportTextIsGolden) {
    // Given with b before a, yet the report lists a.vst3 first: the map keeps its keys sorted, so
    // the golden text doesn't depend on the order of insertion.
    problems = {{"b.clap", "missing library"}, {"a.vst3", "crashed while scanning"}};
    EXPECT_EQ(TesterSupport::reportText("It stopped.\nTwice.", facts()),
              "Quorl 1.0 (12)\n"
              "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))\n"
              "8 cores, 16 GB\n"
              "Reported Thursday, December 17, 2026 8:30:05 PM\n"
              "\n"
              "What happened:\n"
              "It stopped.\nTwice.\n"
              "\n"
              "Installed plug-ins:\n"
              "Quorl\teffect\tQuorl \u2014 Channel EQ\n"
              "CLAP\tinstrument\tZamAudio \u2014 ZamSynth\n"
              "\n"
              "Plug-ins that couldn't load:\n"
              "a.vst3: crashed while scanning\n"
              "b.clap: missing library\n");
    // Without problems the whole section must go, heading included, and the text must still end in
    // a newline.
    problems.clear();
    const std::string bare = TesterSupport::reportText("", facts());
    EXPECT_NE(bare.find("What happened:\n(not described)\n"), std::string::npos);
    EXPECT_EQ(bare.find("couldn't load"), std::string::npos);
    EXPECT_EQ(bare.substr(bare.size() - 1), "\n");
    // Only an empty description becomes "(not described)". Three spaces are kept as typed, not
    // trimmed.
    EXPECT_NE(TesterSupport::reportText("   ", facts()).find("What happened:\n   \n"), std::string::npos);
}

TEST_F(Support, TheReportIsAPrivateZipOfTheFolderAndLeavesPlantedLinksAlone) {
    // Six reports dated 100 to 600. A report takes the five newest, so 2 to 6 go in and 1 is left
    // out.
    for (int i = 1; i <= 6; ++i)
        writeFile(crashes() / ("QuorlMac-" + std::to_string(i) + ".crash"), "crash " + std::to_string(i), i * 100);
    // Someone else's links where a fixed name would have put the report.
    const std::string name = "Quorl Report 1797539405";
    const fs::path target = folder.filePath("victim").toStdString();
    writeFile(target, "keep", 10);
    // The last folder is usually the second one again, as Qt takes its temporary path from TMPDIR.
    // The link then exists already, and the error_code overload lets the loop go on where the
    // other overload would throw.
    for (const fs::path& base : {fs::path(runtime_), fs::path(temp_), fs::path(QDir::tempPath().toStdString())}) {
        std::error_code ec;
        fs::create_symlink(target, base / name, ec);
        fs::create_symlink(target, base / (name + ".zip"), ec);
    }

    const auto zip = TesterSupport::makeReport("It stopped.");
    ASSERT_TRUE(zip.has_value());
    const fs::path zipPath = *zip;
    EXPECT_EQ(zipPath.filename(), name + ".zip");
    // The zip lies two levels down, as runtime folder / private folder / zip, so the planted link
    // with the same file name is never in its way.
    EXPECT_EQ(zipPath.parent_path().parent_path(), fs::path(runtime_));
    struct stat info {};
    ASSERT_EQ(::stat(zipPath.parent_path().c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type. 0700 lets only the owner list or
    // enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Only the zip is left in the private folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(zipPath.parent_path()), fs::directory_iterator()), 1);
    // Writing through a planted link would have changed this file, and replacing a link would fail
    // the two checks after it.
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_TRUE(fs::is_symlink(fs::path(runtime_) / name));
    EXPECT_EQ(fs::read_symlink(fs::path(runtime_) / (name + ".zip")), target);

    // An outside reader lists the folder itself, the report and the five newest crash reports.
    QProcess list;
    // Python's zipfile module reads the archive independently of the code that wrote it, so
    // python3 must be on the path of the machine running the tests.
    list.start("python3", {"-m", "zipfile", "-l", QString::fromStdString(*zip)});
    ASSERT_TRUE(list.waitForFinished(20000));
    ASSERT_EQ(list.exitCode(), 0) << list.readAllStandardError().toStdString();
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    for (const std::string entry : {"/", "/Report.txt", "/QuorlMac-6.crash", "/QuorlMac-2.crash"})
        EXPECT_TRUE(listing.contains(QString::fromStdString(name + entry))) << entry << "\n" << listing.toStdString();
    EXPECT_FALSE(listing.contains("QuorlMac-1.crash")) << listing.toStdString();
    const fs::path out = folder.filePath("out").toStdString();
    QProcess extract;
    extract.start("python3", {"-m", "zipfile", "-e", QString::fromStdString(*zip), QString::fromStdString(out.string())});
    ASSERT_TRUE(extract.waitForFinished(20000));
    // Equal down to the date line, because makeReport takes its facts from the service that SetUp
    // fixed to one moment.
    EXPECT_EQ(readFile(out / name / "Report.txt"), TesterSupport::reportText("It stopped.", facts()));
    EXPECT_EQ(readFile(out / name / "QuorlMac-6.crash"), "crash 6");

    // Two reports in the same second: each has its own private folder.
    const auto second = TesterSupport::makeReport("");
    ASSERT_TRUE(second.has_value());
    // The clock has not moved, so both zips have the same file name and differ only in their
    // folder. The first must survive the making of the second.
    EXPECT_NE(*second, *zip);
    EXPECT_TRUE(fs::exists(*zip));
}

TEST_F(Support, TheReportIsMailedWhenAnAddressIsSetElseShown) {
    TesterSupport::reportProblem();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].buttons, (std::vector<std::string>{"Make Report", "Cancel"}));
    EXPECT_NE(requests[0].informative.find("app and Linux versions"), std::string::npos);
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_TRUE(fs::exists(revealed[0]));
    EXPECT_TRUE(mails.empty());

    TesterSupport::services().bundle.supportEmail = "help@example.org";
    // Empty but present, so the report is still made and mailed; only an absent value cancels.
    description = "";
    TesterSupport::reportProblem();
    EXPECT_EQ(requests.back().buttons.front(), "Email Report");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0][0], "help@example.org");
    EXPECT_EQ(mails[0][1], "Quorl 1.0 (12) problem report");
    EXPECT_EQ(mails[0][2], "Report attached.\n\n");
    EXPECT_TRUE(fs::exists(mails[0][3]));
    // Still the one from the first report: a mail that was handed over is not also shown in the
    // file manager.
    EXPECT_EQ(revealed.size(), 1u);

    // No mail program: shown instead.
    mailWorks = false;
    TesterSupport::reportProblem();
    // The failed attempt counts as the second mail, and the same report is then revealed, which
    // raises the other count to 2 as well.
    EXPECT_EQ(mails.size(), 2u);
    EXPECT_EQ(revealed.size(), 2u);

    // Cancelled: nothing is made.
    description.reset();
    TesterSupport::reportProblem();
    EXPECT_EQ(mails.size(), 2u);
    EXPECT_EQ(revealed.size(), 2u);
}

TEST_F(Support, TheDialogAsksInAFocusedPlainTextField) {
    // The dialog the program really shows: typed into and answered from inside its own loop.
    TesterSupport::Services defaults = saved();
    ASSERT_TRUE(defaults.askDescription);
    // Queues the user's actions before the dialog opens. askDescription blocks in the dialog's own
    // event loop, and the zero timer fires inside that loop, where it finds the dialog, types and
    // clicks. The results go out through pointers, so the variables behind them must live until
    // askDescription returns.
    auto answer = [](const char* button, const QString& typed, QSize* size, bool* focused) {
        QTimer::singleShot(0, [=] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* field = dialog->findChild<QPlainTextEdit*>("problemDescription");
            ASSERT_NE(field, nullptr);
            *size = field->size();
            *focused = dialog->focusWidget() == field; // the window's focus, active or not
            QTest::keyClicks(field, typed);
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == button) b->click();
        });
    };
    const TesterSupport::DescriptionRequest request{"Report a problem", "What happened?", {"Make Report", "Cancel"}};
    QSize size;
    bool focused = false;
    answer("Make Report", "It & <b>stopped</b>", &size, &focused);
    // The text comes back character for character: markup is neither interpreted nor escaped.
    EXPECT_EQ(defaults.askDescription(request), std::optional<std::string>("It & <b>stopped</b>"));
    EXPECT_EQ(size, QSize(360, 90));
    EXPECT_TRUE(focused);
    // Text typed before Cancel is discarded, and the result is absent rather than empty.
    answer("Cancel", "ignored", &size, &focused);
    EXPECT_EQ(defaults.askDescription(request), std::nullopt);
}

TEST_F(Support, AFailedReportIsToldAndOffersNothing) {
    ::setenv("XDG_RUNTIME_DIR", folder.filePath("no/such/folder").toUtf8().constData(), 1);
    // TMPDIR still names a usable folder here, so this also shows that a report is not moved there
    // when the runtime folder can't be used.
    EXPECT_FALSE(TesterSupport::makeReport("x").has_value());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Couldn't make the report");
    // The fixture's description counts as consent, so the request gets as far as making the
    // report; after that failure nothing may be revealed.
    TesterSupport::reportProblem();
    EXPECT_TRUE(revealed.empty());
}

namespace {

// A loopback server that answers every request with one canned response, or never answers.
class FeedServer : public QTcpServer {
public:
    QByteArray response;
    // When set, a request is still counted and kept, but the connection stays open without a reply
    // until the client gives up.
    bool silent = false;
    int requests = 0;
    QByteArray lastRequest;
    FeedServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // TCP may deliver a request in pieces. What has arrived so far is kept on the
                    // socket itself, so parallel connections don't mix.
                    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                    socket->setProperty("request", request);
                    // The blank line ends the headers. A GET has no body, so the request is
                    // complete at this point and is counted once.
                    if (!request.contains("\r\n\r\n")) return;
                    lastRequest = request;
                    ++requests;
                    if (silent) return;
                    socket->write(response);
                    // Closes only after the pending bytes are written, so the response isn't cut
                    // off.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port, which url() then reads back; a fixed one
        // could clash with another process.
        listen(QHostAddress::LocalHost, 0);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(serverPort()) + "/feed.json"; }
    // The length is computed from the body so that the client knows where the response ends,
    // whatever the status.
    void answer(int status, const QByteArray& body) {
        response = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
};

} // namespace

TEST_F(Support, TheUpdateCheckReadsTheBodyWhateverTheStatus) {
    FeedServer server;
    ASSERT_TRUE(server.isListening());
    auto& s = TesterSupport::services();
    // Short, so that the case with the silent server ends quickly; the waits below allow 10 s.
    s.transferTimeout = 300ms;
    const QByteArray newer = R"({"version":"1.1","build":13,"url":"https://example.org/q.tar.gz"})";
    // A higher version with the installed build 12. It must count as up to date, because the build
    // number decides and not the version text.
    const QByteArray same = R"({"version":"9.9","build":12,"url":"https://example.org/q.tar.gz"})";
    // Newer by build, but its address is not a web one. It must be reported as a failed check and
    // never offered for opening.
    const QByteArray fileURL = R"({"version":"1.1","build":13,"url":"file:///usr/bin/xterm"})";
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        bool silent, refused, userAsked;
        std::string title; // empty: nothing shown
        bool offered;
    };
    const std::vector<Case> cases{
        {"newer", 200, newer, false, false, false, "Quorl 1.1 is available", true},
        {"404 with a feed", 404, newer, false, false, true, "Quorl 1.1 is available", true},
        {"same build, asked", 200, same, false, false, true, "You're up to date", false},
        {"same build, automatic", 200, same, false, false, false, "", false},
        {"garbage, asked", 200, "<html>oops</html>", false, false, true, "Couldn't check for updates", false},
        {"garbage, automatic", 500, "<html>oops</html>", false, false, false, "", false},
        {"not a web address", 200, fileURL, false, false, true, "Couldn't check for updates", false},
        {"time-out", 200, newer, true, false, true, "Couldn't check for updates", false},
        {"refused", 200, newer, false, true, true, "Couldn't check for updates", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer(c.status, c.body);
        server.silent = c.silent;
        // Nothing is expected to listen on port 1, so the connection fails at once without
        // reaching the server.
        s.bundle.updateFeed = c.refused ? std::string("http://127.0.0.1:1/feed.json") : server.url();
        // The clock stands still through the loop. With the time of the previous case left in
        // place, an automatic check would not run.
        preferences->remove("support.lastUpdateCheck");
        alerts.shown.clear();
        alerts.answer = 0; // Download
        opened.clear();
        const int before = server.requests;
        TesterSupport::checkForUpdates(c.userAsked);
        // Checked before any waiting, for failing cases too: an attempt counts as the day's check
        // whatever comes of it.
        EXPECT_EQ(preferences->number("support.lastUpdateCheck"), 1797539405.0);
        const bool answers = !c.title.empty();
        // A visible outcome can be waited for directly. A silent one leaves only the request to
        // wait for, plus a short pause in which a wrong alert would have time to appear.
        if (answers) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !alerts.shown.empty(); }, 10000));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests > before; }, 10000));
            QTest::qWait(50); // the reply's own turn of the loop
        }
        if (!c.refused) {
            EXPECT_EQ(server.requests, before + 1);
        }
        ASSERT_EQ(alerts.shown.size(), answers ? 1u : 0u);
        if (!answers) continue;
        EXPECT_EQ(alerts.shown[0].title, c.title);
        if (c.offered) {
            EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Download", "Later"}));
            EXPECT_EQ(alerts.shown[0].message, "\nYou have 1.0 (12).");
            EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/q.tar.gz"}));
        } else {
            EXPECT_TRUE(opened.empty());
        }
        if (c.title == "You're up to date") {
            EXPECT_EQ(alerts.shown[0].message, "Quorl 1.0 (12) is the latest.");
        }
    }
    // The last request received is that of the time-out case, as the refused one never arrives
    // here.
    EXPECT_TRUE(server.lastRequest.startsWith("GET /feed.json")) << server.lastRequest.toStdString();
}

TEST_F(Support, AnAutomaticCheckRunsOnceADayOnVirtualTime) {
    auto& s = TesterSupport::services();
    // No feed: asked checks say in one sentence where updates come from, automatic ones say
    // nothing, and neither value is touched.
    s.bundle.updateFeed.reset();
    TesterSupport::checkForUpdates(false);
    EXPECT_TRUE(alerts.shown.empty());
    TesterSupport::checkForUpdates(true);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Updates come with the package or the source Quorl was installed from.");
    EXPECT_EQ(alerts.shown[0].message, "");
    EXPECT_FALSE(preferences->contains("support.lastUpdateCheck"));

    FeedServer server;
    server.answer(200, R"({"version":"1.0","build":12,"url":"https://example.org/"})");
    s.bundle.updateFeed = server.url();
    const double start = 1797539405.0;
    // Tells whether a check ran, judged by the stored time having become the clock's current time.
    // After one that ran it waits for the request to arrive, so the count is settled before the
    // next call.
    auto checkAt = [&](bool userAsked) {
        const int before = server.requests;
        TesterSupport::checkForUpdates(userAsked);
        const double stored = preferences->number("support.lastUpdateCheck").value_or(-1);
        if (stored != std::chrono::duration<double>(clock.wall().time_since_epoch()).count()) return false;
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests > before; }, 10000));
        return true;
    };
    EXPECT_TRUE(checkAt(false));
    EXPECT_EQ(preferences->number("support.lastUpdateCheck"), start);
    // One second short of a day after the first check, so it is still too early.
    clock.advance(86399s);
    EXPECT_FALSE(checkAt(false));
    EXPECT_EQ(preferences->number("support.lastUpdateCheck"), start);
    EXPECT_TRUE(checkAt(true)); // asked checks ignore the day
    clock.advance(1s);
    EXPECT_FALSE(checkAt(false)); // a day after the asked one, not yet
    // Now exactly 86400 s after the asked check, which had restarted the day at start + 86399. A
    // full day is enough, so the limit itself is included.
    clock.advance(86399s);
    EXPECT_TRUE(checkAt(false));
    // A stored time in the future holds the automatic check back; one that is not a number
    // counts as absent.
    preferences->set("support.lastUpdateCheck", start + 1e9);
    EXPECT_FALSE(checkAt(false));
    preferences->set("support.lastUpdateCheck", std::string("nan"));
    EXPECT_TRUE(checkAt(false));
    // Four checks ran: the first, the asked one, the one a day later and the one after the
    // unreadable value. Those held back sent no request.
    EXPECT_EQ(server.requests, 4);
}
