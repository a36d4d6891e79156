#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {

// One widgets application for the whole program, drawn off-screen.
class ArrangementApplication final : public ::testing::Environment {
public:
    void SetUp() override {
        // Off-screen, unless the run asks for a real display (the on-screen cases under Xvfb).
        if (std::getenv("QUORL_TEST_ON_SCREEN") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // An on-screen run may ask for the pointer lock, which the built-in checks leave out.
        ::setenv("QUORL_RUNNING_TESTS", "1", 0);
#ifdef QUORL_TEST_SCALE_FACTOR
        ::setenv("QT_SCALE_FACTOR", QUORL_TEST_SCALE_FACTOR, 1);
#else
        ::unsetenv("QT_SCALE_FACTOR");
#endif
#ifdef QUORL_TEST_NO_TILES
        ::setenv("QUORL_NO_TILES", "", 1);
#else
        ::unsetenv("QUORL_NO_TILES");
#endif
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[24] = "arrangement-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new ArrangementApplication);

} // namespace
