#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

class Clocks;
class Preferences;
class Prompter;
class Session;
struct UpdateFeed;

// What testers and users need to tell us about this build: its version, the crash notice, the
// problem report and the update check. Main thread only, but the crash handler.
namespace TesterSupport {

// The build's bundle keys as the program reads them.
struct Bundle {
    std::string version;                     // "dev" when the build names none
    std::int64_t build = 0;                  // 0 when absent or not a whole decimal number
    std::optional<std::string> supportEmail; // none: reports are shown in the file manager
    std::optional<std::string> updateFeed;   // none: this build checks for no updates

    // From the raw key texts (empty when the build sets none).
    static Bundle from(const std::string& shortVersion, const std::string& bundleVersion,
                       const std::string& supportEmail, const std::string& updateFeed);
};

// What the report says about this computer, behind a seam so tests can fix it.
struct SystemFacts {
    std::string kernel;      // the kernel release, "6.1.0-18-amd64"
    std::string productName; // "Debian GNU/Linux 12 (bookworm)"
    int cores = 0;
    std::uint64_t memoryBytes = 0;
    std::chrono::system_clock::time_point now;
    std::string locale; // a locale name such as "en_GB"
};
SystemFacts systemFacts();

// One installed plug-in as the report lists it.
struct PluginLine {
    std::string format; // "Audio Unit", "VST3", "CLAP" or "Quorl"
    std::string role;   // "effect", "instrument" or "note-effect"
    std::string manufacturer;
    std::string name;
};

// The problem report dialog's question.
struct DescriptionRequest {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons; // the first makes the report
};

// Opening URLs, revealing files and mailing go through here, so tests record them.
struct Desktop {
    std::function<void(const std::string& url)> openURL;
    // Shows the folder that holds `path`; false when nothing could be asked, `unopened` when the
    // desktop found no program only later.
    std::function<bool(const std::string& path, std::function<void()> unopened)> reveal;
    // A new e-mail with the attachment; false when no mail program can be asked.
    std::function<bool(const std::string& address, const std::string& subject, const std::string& body,
                       const std::string& attachment)>
        mail;
};

// Everything the support members run on; the delegate fills it at start-up, tests replace
// parts of it. The defaults are the real desktop, dialog, facts and network.
struct Services {
    Preferences* preferences = nullptr;
    Prompter* prompter = nullptr;
    Clocks* clocks = nullptr;
    Bundle bundle;
    Desktop desktop;
    std::function<SystemFacts()> facts;
    // The typed description, or none when the person did not choose the first button.
    std::function<std::optional<std::string>(const DescriptionRequest&)> askDescription;
    std::function<std::vector<PluginLine>()> plugins;
    std::function<std::map<std::string, std::string>()> pluginProblems;
    std::chrono::milliseconds transferTimeout{60000};
    // Where crash reports are written and read.
    std::string crashFolder;
};
Services& services();
// The real services over the given preferences, prompter and clocks.
void setUp(Preferences& preferences, Prompter& prompter, Clocks& clocks);
// Forgets them again, when their owner goes.
void tearDown();

const std::string& version();
std::int64_t build();
const std::optional<std::string>& supportEmail();
const std::optional<std::string>& updateFeed();

// "$XDG_STATE_HOME/Quorl/Crashes".
std::string defaultCrashFolder();
// Installs the fatal-signal handler that writes "QuorlMac-<seconds>.crash" into `folder`
// (made when missing) and then lets the signal end the process as it would have.
void installCrashHandler(const std::string& folder);

// The crash reports in the crash folder, newest first (equal times keep the listing's order).
std::vector<std::string> crashReports();
// Once per launch: a warning notice when a crash report is newer than the one seen last time.
void noteNewCrash(Session& session);
// The dialog, then the report offered by e-mail or shown in the file manager.
void reportProblem();
// The report's zip, or none when it could not be made.
std::optional<std::string> makeReport(const std::string& description);
// The text of Report.txt for `facts`.
std::string reportText(const std::string& description, const SystemFacts& facts);
// The update check; the answer arrives later on the main thread.
void checkForUpdates(bool userAsked);
// The update alert's text, `have` being the running version ("1.0 (12)").
std::string updateText(const UpdateFeed& feed, const std::string& have);

} // namespace TesterSupport
} // namespace quorl::studio
