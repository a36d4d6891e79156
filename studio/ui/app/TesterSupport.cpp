/*
 * Gathers what a tester needs when something goes wrong: a fatal-signal handler that leaves crash
 * files, a zipped problem report, and a check for newer builds. The parts share one Services
 * object, reached through services(), whose functions stand between this code and the desktop, the
 * dialogs and the machine's facts. Preferences, prompter and clocks are borrowed from setUp until
 * tearDown, and the code copes with their absence. A crash file written by the signal handler is
 * found by crashReports on a later launch, announced by noteNewCrash and copied into the archive
 * that makeReport builds for reportProblem. The update check runs asynchronously: checkForUpdates
 * sends the request and finishCheck judges the reply.
 */
#include "studio/ui/app/TesterSupport.h"

#include "studio/model/text/Localized.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/Session.h"
#include "studio/ui/app/AppVersion.h"
#include "studio/ui/support/BuildConstants.h"
#include "studio/ui/support/DesktopOpen.h"
#include "studio/ui/support/Folders.h"

#include <QDateTime>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <zip.h>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace quorl::studio::TesterSupport {

namespace fs = std::filesystem;

// Turns build-time strings into the bundle, where an empty string means the value was not
// supplied. The email is taken as it stands, while the feed has to parse as an absolute URL.
Bundle Bundle::from(const std::string& shortVersion, const std::string& bundleVersion, const std::string& email,
                    const std::string& feed) {
    Bundle bundle;
    bundle.version = shortVersion.empty() ? "dev" : shortVersion;
    // A build number that cannot be read becomes 0, so a feed with a positive build number then
    // counts as newer in finishCheck.
    bundle.build = readDecimal(bundleVersion).value_or(0);
    if (!email.empty()) bundle.supportEmail = email;
    if (!feed.empty()) {
        const QUrl url(QString::fromStdString(feed), QUrl::StrictMode);
        // A strict parse alone would still let a relative reference such as "feed.json" through,
        // and that has no scheme to fetch it by. A refused feed leaves updateFeed unset, which
        // checkForUpdates treats as a build without a feed.
        if (url.isValid() && !url.isRelative()) bundle.updateFeed = feed;
    }
    return bundle;
}

// Takes a fresh reading on every call, and a fact that cannot be read keeps its default instead of
// failing the whole set.
SystemFacts systemFacts() {
    SystemFacts facts;
    struct utsname name {};
    if (::uname(&name) == 0) facts.kernel = name.release;
    facts.productName = QSysInfo::prettyProductName().toStdString();
    facts.cores = std::max(1, QThread::idealThreadCount());
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot tell, so both factors are checked before the cast
    // to unsigned. Casting each one first makes the multiplication 64-bit even where long is 32
    // bits.
    if (pages > 0 && pageSize > 0) facts.memoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    facts.now = std::chrono::system_clock::now();
    facts.locale = QLocale::system().name().toStdString();
    return facts;
}

namespace {

bool revealFolderOf(const std::string& path, std::function<void()> unopened) {
    // The file manager is shown the folder, never asked to open the file itself.
    return DesktopOpen::open(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath()),
                             std::move(unopened));
}

// True means that the program was started, not that a mail was sent. It runs detached and reads
// the attachment in its own time, so the file must outlive this call. False lets reportProblem
// fall back to showing the folder.
bool mailWithXdgEmail(const std::string& address, const std::string& subject, const std::string& body,
                      const std::string& attachment) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) return false;
    // An argument list, never a shell line: the description is the user's own text.
    return QProcess::startDetached(program, {QStringLiteral("--subject"), QString::fromStdString(subject),
                                             QStringLiteral("--body"), QString::fromStdString(body),
                                             QStringLiteral("--attach"), QString::fromStdString(attachment),
                                             QString::fromStdString(address)});
}

// Blocks in a modal dialog until the user decides. Nothing is returned on a refusal, but an
// accepted empty field returns an empty string, which reportText prints as "(not described)". The
// request needs at least one button, because the first is taken without a check.
std::optional<std::string> describeInDialog(const DescriptionRequest& request) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QString::fromStdString(request.message));
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(QString::fromStdString(request.message));
    // Without this the label guesses the format, and text that looks like markup would be rendered
    // as such.
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* informative = new QLabel(QString::fromStdString(request.informative));
    informative->setTextFormat(Qt::PlainText);
    informative->setWordWrap(true);
    auto* field = new QPlainTextEdit;
    field->setObjectName(QStringLiteral("problemDescription"));
    field->setFixedSize(360, 90);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = field->font();
    font.setPixelSize(12);
    field->setFont(font);
    auto* buttons = new QDialogButtonBox;
    QPushButton* make = buttons->addButton(QString::fromStdString(request.buttons.front()), QDialogButtonBox::AcceptRole);
    // The first button accepts and the rest reject, so the order of request.buttons decides what
    // each one does, whatever its label says.
    for (std::size_t i = 1; i < request.buttons.size(); ++i)
        buttons->addButton(QString::fromStdString(request.buttons[i]), QDialogButtonBox::RejectRole);
    make->setDefault(false);
    make->setAutoDefault(false);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(message);
    layout->addWidget(informative);
    layout->addWidget(field);
    layout->addWidget(buttons);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return field->toPlainText().toStdString();
}

std::vector<PluginLine> catalogPlugins() {
    // The catalogue offers the built-in devices until plug-in scanning fills it in; every entry
    // is therefore one of ours.
    std::vector<PluginLine> lines;
    for (const PluginComponent& component : PluginCatalogStore::shared().components()) {
        const char* role = component.role == PluginRole::instrument ? "instrument"
                           : component.role == PluginRole::noteEffect ? "note-effect"
                                                                       : "effect";
        lines.push_back({"Quorl", role, "Quorl", component.name});
    }
    return lines;
}

// Runs inside the initialisation of the static in services(), so nothing called from here may call
// services() itself: entering that initialisation again is undefined. The preferences, prompter
// and clocks are left for setUp to supply.
Services makeServices() {
    Services made;
    made.bundle = Bundle::from(QUORL_BUNDLE_SHORT_VERSION, QUORL_BUNDLE_VERSION, QUORL_SUPPORT_EMAIL, QUORL_UPDATE_FEED);
    made.desktop.openURL = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    made.desktop.reveal = revealFolderOf;
    made.desktop.mail = mailWithXdgEmail;
    made.facts = systemFacts;
    made.askDescription = describeInDialog;
    made.plugins = catalogPlugins;
    // An empty map makes reportText leave out its section on plug-ins that could not load.
    made.pluginProblems = [] { return std::map<std::string, std::string>{}; };
    made.crashFolder = defaultCrashFolder();
    return made;
}

// Does nothing when no prompter is set, so a caller need not check, even after tearDown.
void message(const std::string& title, const std::string& body) {
    if (Prompter* prompter = services().prompter) prompter->alert(title, body, Prompter::Style::informational);
}

double secondsOf(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Reads the supplied clock when there is one, so virtual time also governs the daily limit on
// update checks.
double now() {
    const Services& s = services();
    return secondsOf(s.clocks != nullptr ? s.clocks->wall() : std::chrono::system_clock::now());
}

// A file's content modification time in seconds since 1970; the distant past when unreadable.
double modified(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -62135596800.0;
    // Keeps the fraction, so two files written within one second can still be put in order: 100 s
    // and 500000000 ns give 100.5.
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

// ---------------------------------------------------------------- crash handler

// Built before any signal arrives: the handler may not allocate.
char crashPrefix[4096];
// Stays 0 until installCrashHandler has accepted a folder; the signal handlers are installed after
// it is set.
std::size_t crashPrefixLength = 0;
// Static storage, because the handler needs a stack that exists before the fault and does not
// depend on the one that overflowed.
char alternateStack[64 * 1024];

// Cuts the text off when the buffer is full and keeps one byte free for a terminator, which it
// does not write; a caller that needs a C string adds it. `length` moves on, so calls can be
// chained.
void append(char* out, std::size_t capacity, std::size_t& length, const char* text) {
    while (*text != '\0' && length + 1 < capacity) out[length++] = *text++;
}

// Formats by hand because printf-style functions are not async-signal-safe. Digits come out lowest
// first and are copied back in reverse: -45 is stored as '5', '4' and written as "-45".
void appendNumber(char* out, std::size_t capacity, std::size_t& length, long long value) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
    // does not fit the signed type.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        // A 64-bit magnitude has at most 20 digits, so the limit of 23 in the loop is never what
        // ends it.
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && n < 23);
    if (negative && length + 1 < capacity) out[length++] = '-';
    while (n > 0 && length + 1 < capacity) out[length++] = digits[--n];
}

// Returns string literals, so the signal handler can call it without allocating. Its cases match
// the signals that installCrashHandler registers.
const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

extern "C" void onFatalSignal(int signal) {
    // Async-signal-safe calls only: time, open, write, backtrace (loaded in advance), close.
    char path[sizeof crashPrefix + 64];
    std::size_t length = 0;
    for (std::size_t i = 0; i < crashPrefixLength; ++i) path[length++] = crashPrefix[i];
    // The time makes the name, so a crash at second 1700 gives "QuorlMac-1700.crash". The 64 bytes
    // beyond the prefix hold the longest number, the extension and the terminator.
    appendNumber(path, sizeof path, length, static_cast<long long>(::time(nullptr)));
    append(path, sizeof path, length, ".crash");
    path[length] = '\0';
    // O_NOFOLLOW refuses a symbolic link planted under this name, and mode 0600 keeps the file to
    // its owner. If the open fails, the report is skipped and the signal still goes on to its
    // default action below.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[128];
        std::size_t n = 0;
        append(line, sizeof line, n, "QuorlMac crashed: signal ");
        appendNumber(line, sizeof line, n, signal);
        append(line, sizeof line, n, " (");
        append(line, sizeof line, n, signalName(signal));
        append(line, sizeof line, n, ")\nBacktrace:\n");
        [[maybe_unused]] const ssize_t written = ::write(fd, line, n);
        // A fixed array on the stack, and backtrace_symbols_fd writing straight to the descriptor,
        // avoid the allocation that backtrace_symbols would make.
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // Putting the default action back before raising the signal again lets the process end as it
    // would have without this handler, with the same signal and core dump rules. Raising it with
    // the handler still in place would lead straight back here.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// ---------------------------------------------------------------- update check

QNetworkAccessManager& network() {
    // The manager belongs to the application object and is deleted with it. The QPointer then
    // reads null, so a later application in the same process gets a new manager instead of a
    // dangling one.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

bool transportFailure(QNetworkReply::NetworkError error) {
    // Connection, time-out, TLS, proxy and protocol errors; an HTTP status, even 404 or 500,
    // still has a body worth reading.
    const int code = static_cast<int>(error);
    // Qt numbers an HTTP 404 as 203 and a 500 as 401, both outside these ranges, while a transfer
    // that timed out is 5 and falls inside.
    return (code >= 1 && code <= 199) || (code >= 301 && code <= 399);
}

// A check that nobody asked for stays silent about failures and about being up to date; an
// available update is announced either way. With no prompter left, as after tearDown, a late reply
// shows nothing.
void finishCheck(QNetworkReply& reply, bool userAsked) {
    std::string problem;
    std::optional<UpdateFeed> feed;
    if (transportFailure(reply.error())) {
        problem = reply.errorString().toStdString();
    } else {
        const QByteArray body = reply.readAll();
        // The reader puts its reason in `problem` when it returns nothing, and that text is what
        // the user sees.
        feed = UpdateFeed::read(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), &problem);
        if (feed) {
            // The download address comes from the network: only a web address may reach the
            // desktop's opener, which would also run files and launchers.
            const QString scheme = QUrl(QString::fromStdString(feed->url)).scheme().toLower();
            if (scheme != u"https" && scheme != u"http") {
                feed.reset();
                problem = localized("The update feed's download address is not a web address.");
            }
        }
    }
    const std::string have = version() + " (" + std::to_string(build()) + ")";
    if (!feed) {
        if (userAsked) message(localized("Couldn't check for updates"), problem);
        return;
    }
    // Build numbers decide, not version strings: with build 45 running, a feed at 46 is offered,
    // while one at 45 or 44 is not, whatever version it names.
    if (feed->build > build()) {
        Prompter* prompter = services().prompter;
        if (prompter == nullptr) return;
        const std::size_t chosen = prompter->choose(
            {localized("Quorl ") + feed->version + localized(" is available"), updateText(*feed, have),
             {localized("Download"), localized("Later")}, Prompter::Style::informational});
        // The index follows the order of the button list above, so Download has to stay first.
        if (chosen == 0 && services().desktop.openURL) services().desktop.openURL(feed->url);
        return;
    }
    if (userAsked) message(localized("You're up to date"), "Quorl " + have + localized(" is the latest."));
}

} // namespace

// Built on first use and handed out by reference, so a change to a member reaches every later
// call. The accessors below return references into it, which see such a change too.
Services& services() {
    static Services shared = makeServices();
    return shared;
}

// Stores addresses without taking ownership: the three objects must live until tearDown, or until
// another setUp replaces them.
void setUp(Preferences& preferences, Prompter& prompter, Clocks& clocks) {
    Services& s = services();
    s.preferences = &preferences;
    s.prompter = &prompter;
    s.clocks = &clocks;
}

// Clears just the borrowed pointers; the bundle, the functions and the crash folder stay usable.
void tearDown() {
    Services& s = services();
    s.preferences = nullptr;
    s.prompter = nullptr;
    s.clocks = nullptr;
}

const std::string& version() { return services().bundle.version; }
std::int64_t build() { return services().bundle.build; }
const std::optional<std::string>& supportEmail() { return services().bundle.supportEmail; }
const std::optional<std::string>& updateFeed() { return services().bundle.updateFeed; }

std::string defaultCrashFolder() { return Folders::quorl(Folders::state()) + "/Crashes"; }

// The order matters: the prefix, the unwinder and the spare stack are all ready before the first
// handler is registered, since a signal may arrive right after that.
void installCrashHandler(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // This prefix and the handler's ".crash" must keep matching the filter in crashReports. That
    // function looks in services().crashFolder, so both have to name the same folder for a crash
    // to be noticed.
    const std::string prefix = folder + "/QuorlMac-";
    // A prefix of up to 4095 bytes fits. For a longer one no handler is installed, and signals
    // keep the behaviour they had.
    if (prefix.size() + 1 > sizeof crashPrefix) return;
    std::memcpy(crashPrefix, prefix.data(), prefix.size());
    crashPrefixLength = prefix.size();
    // The first backtrace loads the unwinder, which allocates: done now, not in the handler.
    void* frames[4];
    (void)::backtrace(frames, 4);
    // A stack overflow leaves no stack to run the handler on.
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK moves the handler to the spare stack. SA_NODEFER leaves the signal unblocked
    // while the handler runs, so the final raise takes effect at once instead of waiting for the
    // handler to return.
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(signal, &action, nullptr);
}

// Lists newest first, an order that both callers rely on: noteNewCrash looks at the front and
// makeReport takes the first five. A folder that is missing or cannot be read gives an empty list.
std::vector<std::string> crashReports() {
    std::vector<std::pair<double, std::string>> found;
    std::error_code ec;
    fs::directory_iterator it(services().crashFolder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string extension = it->path().extension().string();
        if (name.rfind("QuorlMac", 0) != 0 || (extension != ".ips" && extension != ".crash")) continue;
        // The time is read once per file and kept, so the sort compares fixed values even if a
        // file changes meanwhile.
        found.emplace_back(modified(it->path()), it->path().string());
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> reports;
    reports.reserve(found.size());
    for (auto& [time, path] : found) reports.push_back(std::move(path));
    return reports;
}

// Compares the newest crash file with the time stored at the last launch. With 500 stored, a
// newest file at 500 says nothing; one at 620 shows the notice and stores 620, so the next launch
// is quiet again.
void noteNewCrash(Session& session) {
    const auto reports = crashReports();
    const double t = reports.empty() ? 0.0 : modified(reports.front());
    Preferences& preferences = session.preferences();
    // Absent only on the first launch ever; a stored 0 means "no crash seen yet", so the first
    // crash a user has is announced too.
    const std::optional<double> previous = preferences.number("support.lastSeenCrash");
    // Written after the old value is read and whether or not there is news, so one crash is not
    // announced twice and a first launch leaves a mark to compare with.
    preferences.set("support.lastSeenCrash", t);
    if (previous && t > *previous)
        session.show(localized("Quorl quit unexpectedly last time. Help \u203A Report a Problem\u2026 sends the details"),
                     Notice::Tone::warning);
}

std::string reportText(const std::string& description, const SystemFacts& facts) {
    const QLocale locale(QString::fromStdString(facts.locale));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(facts.now.time_since_epoch()).count();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    // A short format of "HH:mm" becomes "HH:mm:ss", and "h:mm AP" becomes "h:mm:ss AP"; one that
    // already has seconds is left alone.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // The short form without seconds gains them, as a standard time does.
    if (!timeFormat.contains(u's')) timeFormat.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    const QString reported = locale.toString(when.date(), QLocale::LongFormat) + u' ' + locale.toString(when.time(), timeFormat);

    std::string out;
    out += "Quorl " + version() + " (" + std::to_string(build()) + ")\n";
    out += "Linux " + facts.kernel + " (" + facts.productName + ")\n";
    // Integer division drops the fraction: 17179869184 bytes print as 16 GB, and one byte less
    // prints as 15.
    out += std::to_string(facts.cores) + " cores, " + std::to_string(facts.memoryBytes / 1073741824ULL) + " GB\n";
    out += "Reported " + reported.toStdString() + "\n";
    out += "\nWhat happened:\n";
    out += (description.empty() ? std::string("(not described)") : description) + "\n";
    out += "\nInstalled plug-ins:\n";
    const Services& s = services();
    if (s.plugins)
        for (const PluginLine& line : s.plugins())
            out += line.format + "\t" + line.role + "\t" + line.manufacturer + " \u2014 " + line.name + "\n";
    const auto problems = s.pluginProblems ? s.pluginProblems() : std::map<std::string, std::string>{};
    if (!problems.empty()) {
        out += "\nPlug-ins that couldn't load:\n";
        for (const auto& [key, problem] : problems) out += key + ": " + problem + "\n";
    }
    return out;
}

// Writes the text and crash files into a folder, packs that folder and returns the path of the
// archive. The archive stays on disk for the caller to send or show.
std::optional<std::string> makeReport(const std::string& description) {
    Services& s = services();
    const SystemFacts facts = s.facts ? s.facts() : systemFacts();
    auto fail = [](const std::string& why) -> std::optional<std::string> {
        if (Prompter* prompter = services().prompter)
            prompter->alert(localized("Couldn't make the report"), why, Prompter::Style::warning);
        return std::nullopt;
    };
    // A private parent made afresh: in a shared temporary folder a fixed name could be taken
    // over by another user, who would then read the report or redirect its writes.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A variable that is set but empty counts as unset; otherwise the pattern would start at the
    // root folder.
    const std::string base = runtime != nullptr && *runtime != '\0' ? runtime : QDir::tempPath().toStdString();
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string,
    // and it holds the real path afterwards.
    std::string pattern = base + "/quorl-report-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return fail(std::strerror(errno));
    const fs::path parent = pattern;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(facts.now.time_since_epoch()).count();
    const std::string name = "Quorl Report " + std::to_string(seconds);
    const fs::path folder = parent / name;
    if (::mkdir(folder.c_str(), 0700) != 0) return fail(std::strerror(errno));

    // QSaveFile writes to a temporary file and puts Report.txt in place at commit, so a failed
    // write does not leave half a report under that name.
    QSaveFile report(QString::fromStdString((folder / "Report.txt").string()));
    const std::string body = reportText(description, facts);
    if (!report.open(QIODevice::WriteOnly) || report.write(body.data(), static_cast<qint64>(body.size())) < 0 ||
        !report.commit())
        return fail(report.errorString().toStdString());
    std::vector<std::string> entries{"Report.txt"};
    const auto reports = crashReports();
    for (std::size_t i = 0; i < reports.size() && i < 5; ++i) {
        const fs::path source = reports[i];
        std::error_code ec;
        // A crash file that cannot be copied is left out of `entries` and the report goes on
        // without it. Adding the name regardless would make the packing fail later.
        if (fs::copy_file(source, folder / source.filename(), ec)) entries.push_back(source.filename().string());
    }

    // The archive lies beside the folder, not in it, so removing the folder below leaves it alone.
    const std::string zipPath = folder.string() + ".zip";
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    // Entries sit under a top folder named like the archive, so unpacking does not scatter files.
    // `packed` carries the outcome through the steps that follow, and a null archive stops them
    // all.
    bool packed = archive != nullptr && zip_dir_add(archive, (name + "/").c_str(), ZIP_FL_ENC_UTF_8) >= 0;
    for (const std::string& entry : entries) {
        if (!packed) break;
        zip_source_t* source = zip_source_file(archive, (folder / entry).c_str(), 0, -1);
        if (source == nullptr || zip_file_add(archive, (name + "/" + entry).c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // A successful zip_file_add hands the source over to the archive; after a failure it
            // still belongs to this code and has to be freed here.
            if (source != nullptr) zip_source_free(source);
            packed = false;
        }
    }
    if (archive != nullptr) {
        // libzip reads the source files and writes the archive when it is closed, so the folder
        // must still exist at this point. A failed close leaves the archive open, and the discard
        // below then releases it.
        if (packed) packed = zip_close(archive) == 0;
        if (!packed) zip_discard(archive);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!packed) return std::nullopt;
    return zipPath;
}

// Asks, builds the report, then delivers it. A support address selects both the button's label and
// the mail route; without one, or when the mail program does not start, the folder holding the
// archive is shown instead.
void reportProblem() {
    Services& s = services();
    const auto& email = supportEmail();
    DescriptionRequest request{
        localized("Report a problem"),
        localized("What happened, and what were you doing? (Your report includes the app and Linux versions, your "
                  "installed plug-ins and Quorl's recent crash reports; no projects or audio.)"),
        {email ? "Email Report" : "Make Report", localized("Cancel")}};
    if (!s.askDescription) return;
    const auto description = s.askDescription(request);
    // Only a cancelled dialog stops here; an empty description still makes a report.
    if (!description) return;
    const auto zip = makeReport(*description);
    if (!zip) return;
    if (email && s.desktop.mail) {
        const std::string subject = "Quorl " + version() + " (" + std::to_string(build()) + ") problem report";
        if (s.desktop.mail(*email, subject, "Report attached.\n\n" + *description, *zip)) return;
    }
    if (s.desktop.reveal) s.desktop.reveal(*zip, {});
}

// Returns before the answer is known, since the reply is handled later from the event loop. The
// daily limit holds back automatic checks, while a check the user asks for goes out at once.
void checkForUpdates(bool userAsked) {
    const auto& feed = updateFeed();
    if (!feed) {
        // A build without a feed came from a distribution's package or from the source: newer
        // releases come the same way.
        if (userAsked) message(localized("Updates come with the package or the source Quorl was installed from."), "");
        return;
    }
    Preferences* preferences = services().preferences;
    const double t = now();
    if (!userAsked && preferences != nullptr) {
        // A time in the future also holds the check back; a value that is not a finite number
        // reads as absent.
        const double last = preferences->number("support.lastUpdateCheck").value_or(0.0);
        // With the last check at 1000, an automatic one at 87399 is held back and one at 87400
        // goes ahead. A missing value reads as 0, which lets the first check through.
        if (t - last < 86400.0) return;
    }
    // Stored before the request is sent and for both kinds of check, so a failed attempt also
    // counts and an automatic check is not repeated at every launch while offline.
    if (preferences != nullptr) preferences->set("support.lastUpdateCheck", t);
    QNetworkRequest request{QUrl(QString::fromStdString(*feed))};
    request.setTransferTimeout(static_cast<int>(services().transferTimeout.count()));
    // Bypasses any cached copy, which could otherwise hide a newly published build.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = network().get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, userAsked] {
        // This only schedules the deletion, so the reply is still valid for finishCheck on the
        // next line.
        reply->deleteLater();
        finishCheck(*reply, userAsked);
    });
}

// Builds the body of the update prompt from whatever the feed supplies; an absent field leaves out
// its line. A list of notes takes precedence over a single note.
std::string updateText(const UpdateFeed& feed, const std::string& have) {
    std::vector<std::string> lines;
    if (feed.date) lines.push_back("Released " + *feed.date + ".");
    if (feed.notesList) {
        for (const std::string& note : *feed.notesList) lines.push_back("\u2022 " + note);
    } else if (feed.notes) {
        lines.push_back("\u2022 " + *feed.notes);
    }
    if (feed.minimumSystem) {
        // A minimum that cannot be read as a version drops the warning instead of blocking the
        // offer. Even when the warning appears, the user can still choose the download.
        if (const auto needed = AppVersion::read(*feed.minimumSystem)) {
            // This computer's version is the kernel's major.minor, so its patch is always 0.
            const std::string kernel = services().facts ? services().facts().kernel : systemFacts().kernel;
            std::string majorMinor;
            int dots = 0;
            for (char c : kernel) {
                // Stops at the second dot or at the first character that is neither digit nor dot:
                // "6.8.0-45-generic" gives "6.8", and "6.10-rc1" gives "6.10".
                if (c == '.' && ++dots == 2) break;
                if ((c < '0' || c > '9') && c != '.') break;
                majorMinor += c;
            }
            const auto here = AppVersion::read(majorMinor);
            // The versions are compared as parsed values, not as text, in which "6.10" would sort
            // before "6.8".
            if (here && *here < *needed)
                lines.push_back("This one needs Linux " + *feed.minimumSystem + " or later; this computer has " +
                                here->description() + ".");
        }
    }
    if (feed.remote) lines.push_back("Pairs with Quorl Remote " + *feed.remote + " or later.");
    lines.push_back("");
    lines.push_back("You have " + have + ".");
    std::string out;
    // The newline goes before every line but the first, so the text does not end in one.
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "\n") + lines[i];
    return out;
}

} // namespace quorl::studio::TesterSupport
