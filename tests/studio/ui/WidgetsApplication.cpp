#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "studio/model/session/Session.h"

namespace {

// One widgets application for the whole program, drawn off-screen.
class WidgetsApplication final : public ::testing::Environment {
public:
    void SetUp() override {
        // Off-screen unless the run asks for a platform (QT_QPA_PLATFORM=xcb under Xvfb for the
        // tests that need a real display).
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        quorl::studio::Session::setRunningTests(true);
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "studio-ui-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new WidgetsApplication);

} // namespace
