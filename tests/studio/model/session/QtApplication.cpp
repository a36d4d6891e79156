#include <gtest/gtest.h>

#include <QCoreApplication>

#include "studio/model/session/Session.h"

namespace {

// Queued calls and QObject signals need an application object for the whole program.
class QtApplication final : public ::testing::Environment {
public:
    void SetUp() override {
        quorl::studio::Session::setRunningTests(true);
        application_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "session-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new QtApplication);

} // namespace
