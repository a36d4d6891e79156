#pragma once

#include "studio/model/seams/TimerService.h"
#include "studio/ui/app/checks/FrameTimingSweep.h"
#include "studio/ui/app/checks/SweepTask.h"
#include "studio/ui/app/LaunchChecks.h"
#include "studio/ui/app/LaunchOptions.h"
#include "studio/ui/support/FindView.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorl::studio {

class ArrangementCheck;
class Session;

// The built-in checks a launch flag asks for, run against the live studio beside a normal
// start-up. Each waits on the timer service (the application keeps running meanwhile), prints
// its lines on standard output and ends the process with its status; the first check to end
// it wins. Main thread only.
class DiagnosticLaunches final : public LaunchChecks {
public:
    DiagnosticLaunches(const LaunchOptions& options, Session& session, TimerService& timers,
                       std::function<void(int)> exit);
    ~DiagnosticLaunches() override;
    // What the program hands the delegate.
    static LaunchChecks::Maker maker();

    // The checks of launch finishing, in their fixed order.
    void start() override;
    // The opening check, started once the opening is up.
    void startOpeningCheck() override;

    // Prints one "PASS name" or "FAIL name" line per result, sorted by name; the status is 0
    // when every result passed (and for none), else 1.
    static int report(const std::map<std::string, bool>& results);
    bool ended() const { return ended_; }

private:
    using Step = std::pair<std::chrono::nanoseconds, std::function<void()>>;
    // Runs the steps in order, each its delay after the one before.
    void run(std::vector<Step> steps);
    struct Chain;
    void advance(const std::shared_ptr<Chain>& chain);
    void end(int status);
    void spaceCheck();
    void tilesCheck();
    // The scroll or resize sweep after its waits, as a task.
    SweepTask frameCheck(std::string flag);
    void openingCheck();

    LaunchOptions options_;
    Session& session_;
    TimerService& timers_;
    std::function<void(int)> exit_;
    std::vector<Timer> pending_;
    std::map<std::string, bool> space_;
    // The scroll and resize sweeps while they run.
    std::vector<std::unique_ptr<FrameTimingSweep>> sweeps_;
    bool ended_ = false;
    // Where the self-check tasks print; it outlives them.
    SweepOutput output_;
    // The arrangement check while it runs.
    std::unique_ptr<ArrangementCheck> arrangement_;
    // Lives as long as the launcher; the tasks' waits are guarded by it.
    std::unique_ptr<QObject> alive_;
};

} // namespace quorl::studio
