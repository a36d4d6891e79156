#include "core/application/IRealtimeCommitPort.h"

namespace quorl::application {

namespace {

class NoRealtimeCommitPort final : public IRealtimeCommitPort {
public:
    PrepareResult prepare(const domain::ProjectState&, const domain::ProjectState&, std::uint64_t) override {
        return {0, 0, "No realtime sink attached"};
    }
    void commit(std::uint64_t) override {}
    void cancel(std::uint64_t) override {}
};

} // namespace

std::shared_ptr<IRealtimeCommitPort> noRealtimeCommitPort() {
    // A function-local static is initialised once even when threads race to it.
    static const std::shared_ptr<IRealtimeCommitPort> port = std::make_shared<NoRealtimeCommitPort>();
    return port;
}

} // namespace quorl::application
