#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "studio/model/session/Session.h"
#include "studio/ui/app/StudioApp.h"

namespace {

// The studio's own application object, drawn off-screen: its delivery of key presses is part
// of what these tests check.
class KeysApplication final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        quorl::studio::Session::setRunningTests(true);
        application_ = std::make_unique<quorl::studio::QuorlApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "studio-keys";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<quorl::studio::QuorlApplication> application_;
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new KeysApplication);

} // namespace
