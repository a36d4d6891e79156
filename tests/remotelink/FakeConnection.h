/*
 * Stands in for a network connection in tests: it parks each receive and send request in a public
 * deque until the test completes it by hand. State changes and completions are posted to the queue
 * given to the constructor, so nothing calls back from inside the method that caused it. Once
 * cancelled, new requests are answered with ECANCELED instead of being parked.
 */
#pragma once

#include "remotelink/transport/Connection.h"

#include <deque>

namespace quorl::remotelink::testing {

// A scripted connection: the test decides when states change and what each receive yields;
// every callback goes through the queue given to `start`, as a real connection's would.
class FakeConnection final : public Connection {
public:
    struct Sent {
        Bytes bytes;
        SendCompletion completion;
    };

    explicit FakeConnection(std::shared_ptr<IQueue> queue) : queue_(std::move(queue)) {}

    ConnectionState state() const override { return state_; }
    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    // The queue passed here is ignored; callbacks keep using the constructor's queue, so a test
    // must run that one.
    void start(std::shared_ptr<IQueue>) override {
        ++starts;
        become(ConnectionState::preparing);
    }
    void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) override {
        lastMinimum = minimum;
        lastMaximum = maximum;
        if (state_ == ConnectionState::cancelled) {
            queue_->post([c = std::move(completion)] { c({}, false, RemoteError::posix(ECANCELED)); });
            return;
        }
        receives.push_back(std::move(completion));
    }
    void send(Bytes bytes, SendCompletion completion) override {
        if (state_ == ConnectionState::cancelled) {
            queue_->post([c = std::move(completion)] { c(RemoteError::posix(ECANCELED)); });
            return;
        }
        sent.push_back({std::move(bytes), std::move(completion)});
    }
    void cancel() override {
        ++cancels;
        if (state_ == ConnectionState::cancelled) return;
        // The state callback is posted before the cancelled receives, so the handler hears of the
        // cancel first. The loop ends because `deliver` pops one entry each time.
        become(ConnectionState::cancelled);
        while (!receives.empty()) deliver({}, false, RemoteError::posix(ECANCELED));
    }
    std::optional<SessionSecret> sessionSecret() const override { return std::nullopt; }

    void become(ConnectionState next, std::optional<RemoteError> error = std::nullopt) {
        state_ = next;
        // `handler_` is read when the task runs, not when it is posted, whereas `state_` has
        // already changed by then. The task holds a bare `this`, so the fake must outlive it.
        queue_->post([this, next, error] {
            if (handler_) handler_(next, error);
        });
    }
    // Completes the oldest pending receive.
    void deliver(Bytes content, bool complete = false, std::optional<RemoteError> error = std::nullopt) {
        // Needs a pending receive, as `front` on an empty deque is undefined. Popping before
        // posting leaves room for the completion to ask for its next receive.
        auto completion = std::move(receives.front());
        receives.pop_front();
        queue_->post([completion = std::move(completion), content = std::move(content), complete, error]() mutable {
            completion(std::move(content), complete, error);
        });
    }
    void deliver(std::string_view text) { deliver(bytesOf(text)); }
    void completeSend(std::optional<RemoteError> error = std::nullopt) {
        auto completion = std::move(sent.front().completion);
        sent.pop_front();
        queue_->post([completion = std::move(completion), error] { completion(error); });
    }

    std::deque<ReceiveCompletion> receives;
    std::deque<Sent> sent;
    int starts = 0;
    int cancels = 0;
    std::size_t lastMinimum = 0;
    std::size_t lastMaximum = 0;

private:
    std::shared_ptr<IQueue> queue_;
    ConnectionState state_ = ConnectionState::setup;
    StateHandler handler_;
};

} // namespace quorl::remotelink::testing
