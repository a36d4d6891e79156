/*
 * Plays the notes and controllers a paired remote sends over its connection into the live sink,
 * and hands what was played to the capture callback. Bytes flow from receive to handle, which acts
 * on each decoded frame; play decides whether an event sounds now or waits, and apply checks
 * access, sends it and records held notes. The stream's state is worked on in tasks of one queue,
 * which is why callbacks from elsewhere post to it first. Held notes remember the track they began
 * on, so a release, a panic, a long silence or the end of the stream can stop them there.
 */
#include "studio/model/remote/RemotePerformance.h"

#include "remotelink/messages/CanonicalText.h"
#include "remotelink/transport/Connection.h"
#include "remotelink/transport/SerialQueue.h"
#include "studio/model/document/RemoteLiveSink.h"

#include <string_view>
#include <type_traits>

namespace quorl::studio {

using remotelink::PerformanceFrame;
using remotelink::PerformanceStatus;

namespace remote_performance {

// Packs channel and pitch into one map key that releaseAll takes apart again: channel 2, pitch 60
// gives 572, and 572 / 256 = 2, 572 % 256 = 60. This holds only while the pitch stays within 0 to
// 255.
int keyOf(int channel, int pitch) { return channel * 256 + pitch; }

// A controller the engine takes: 0 to 130, a bend up to 16383, any other up to 127. Others are
// dropped before the send, so they never reach the take either (one would fail its commit).
bool playableController(const PerformanceFrame::Controller& controller) {
    if (controller.number > PerformanceFrame::keyPressure) return false;
    // A bend is a 14-bit value, hence 16383; the others are 7-bit, hence 127.
    return controller.value <= (controller.number == PerformanceFrame::pitchBend ? 16383 : 127);
}

} // namespace remote_performance

std::shared_ptr<remotelink::IQueue> RemotePerformance::sharedQueue() {
    // Kept to the end of the process: the last stream may let go of it on its own thread.
    static const auto* queue = new std::shared_ptr<remotelink::IQueue>(
        std::make_shared<remotelink::SerialQueue>("quorl.remote.performance"));
    return *queue;
}

// The object must be owned by a shared_ptr, since its queued work and callbacks take shared or
// weak pointers to it. Streams made without a queue of their own share one.
std::shared_ptr<RemotePerformance> RemotePerformance::make(std::shared_ptr<remotelink::Connection> connection,
                                                           RemoteLiveSink& sink, Access access, std::string device,
                                                           Capture capture, Ended ended, remotelink::Bytes leftover,
                                                           std::shared_ptr<remotelink::IQueue> queue, Send send) {
    return std::make_shared<RemotePerformance>(std::move(connection), sink, std::move(access), std::move(device),
                                               std::move(capture), std::move(ended), std::move(leftover),
                                               queue ? std::move(queue) : sharedQueue(), std::move(send));
}

// The default `send_` keeps a reference to the sink, so the sink must outlive this object.
// `leftover` seeds the inbound buffer and is decoded in start, ahead of anything read later.
RemotePerformance::RemotePerformance(std::shared_ptr<remotelink::Connection> connection, RemoteLiveSink& sink,
                                     Access access, std::string device, Capture capture, Ended ended,
                                     remotelink::Bytes leftover, std::shared_ptr<remotelink::IQueue> queue, Send send)
    : connection_(std::move(connection)), sink_(sink), access_(std::move(access)), device_(std::move(device)),
      capture_(std::move(capture)), ended_(std::move(ended)), queue_(std::move(queue)),
      send_(send ? std::move(send)
                 : Send([&sink](const std::string& track, int channel, int pitch, int velocity, bool on,
                                std::optional<int> controller, int value) {
                       return sink.send(track, channel, pitch, velocity, on, controller, value);
                   })),
      inbound_(std::move(leftover)) {
    lastFrame_ = queue_->now();
}

void RemotePerformance::start() {
    queue_->post([self = shared_from_this()] {
        // A second start, or one that runs after the stream ended, does nothing.
        if (self->started_ || self->closed_) return;
        self->started_ = true;
        // The connection keeps this handler and this object keeps the connection; a strong pointer
        // here would make a cycle that never frees either.
        std::weak_ptr<RemotePerformance> weak = self;
        self->connection_->setStateHandler([weak](remotelink::ConnectionState state, std::optional<remotelink::RemoteError>) {
            if (state != remotelink::ConnectionState::failed && state != remotelink::ConnectionState::cancelled) return;
            if (const auto performance = weak.lock()) performance->finish();
        });
        // Sent before the leftover bytes are handled, so the reply goes out ahead of any pong or
        // status they cause.
        self->sendBytes(remotelink::bytesOf("{\"performance\":\"ok\"}\n"));
        self->watchdog_ = self->queue_->postAfter(watchdogInterval, [weak] {
            if (const auto performance = weak.lock()) performance->tick();
        });
        // Leftover frames came before whatever the connection still holds, so they are handled
        // before the first receive.
        self->handle(PerformanceFrame::decode(self->inbound_));
        self->receive();
    });
}

void RemotePerformance::finish() {
    // Posted because the caller may be on another thread; the strong pointer keeps the object
    // alive until end has run.
    queue_->post([self = shared_from_this()] { self->end(); });
}

void RemotePerformance::end() {
    if (closed_) return;
    releaseAll();
    // Set before the connection is cancelled: the cancelled state leads back here through finish,
    // and that second call must return at once. It also stops controllers still waiting on a
    // timer, which apply then drops.
    closed_ = true;
    if (watchdog_ != 0) queue_->cancel(watchdog_);
    // Timers of waiting notes may still fire, but drain finds no entry for their key.
    scheduled_.clear();
    connection_->cancel();
    if (ended_) ended_();
}

void RemotePerformance::sendBytes(remotelink::Bytes bytes) {
    // A failed send is ignored here; a broken connection ends the stream through the state handler
    // or the next receive.
    connection_->send(std::move(bytes), [](std::optional<remotelink::RemoteError>) {});
}

void RemotePerformance::receive() {
    if (closed_) return;
    std::weak_ptr<RemotePerformance> weak = weak_from_this();
    connection_->receive(1, receiveSize, [weak](remotelink::Bytes content, bool complete,
                                                std::optional<remotelink::RemoteError> error) {
        const auto self = weak.lock();
        if (!self) return;
        // The connection's queue may be another: every step runs on the performance queue.
        self->queue_->post([self, content = std::move(content), complete, error]() mutable {
            if (self->closed_) return;
            if (!content.empty()) {
                self->inbound_.insert(self->inbound_.end(), content.begin(), content.end());
                self->handle(PerformanceFrame::decode(self->inbound_));
            }
            // Bytes that arrive together with the end or an error are handled first. The next
            // receive is asked for only after these bytes were worked through, so one read is open
            // at a time and the order is kept.
            if (!complete && !error) self->receive();
            else self->end();
        });
    });
}

void RemotePerformance::handle(const std::vector<PerformanceFrame>& frames) {
    if (closed_) return;
    // One time for the whole batch, so events that arrived together are scheduled from the same
    // instant.
    const auto batch = now();
    // Bytes that do not complete a frame leave `lastFrame_` alone: the watchdog's silence counts
    // whole frames, not traffic.
    if (frames.empty()) return;
    lastFrame_ = batch;
    for (const PerformanceFrame& frame : frames) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, PerformanceFrame::Target>) {
                    // An empty track clears the wish; allowedTrack then falls back to the sink's
                    // live target for project access.
                    if (value.track.empty()) target_.reset();
                    else target_ = value.track;
                } else if constexpr (std::is_same_v<T, PerformanceFrame::Ping>) {
                    // Returns the sender's own time with a reading of this clock, the one that
                    // event stamps are compared with.
                    sendBytes(PerformanceFrame{PerformanceFrame::Pong{value.time, std::uint64_t(now().count())}}.encoded());
                } else if constexpr (std::is_same_v<T, PerformanceFrame::Timing>) {
                    steady_ = value.steady;
                    // Caps the delay: a request for 400 ms becomes 250 ms.
                    delay_ = std::chrono::milliseconds(std::min<int>(value.delayMs, 250));
                } else if constexpr (std::is_same_v<T, PerformanceFrame::Panic>) {
                    releaseAll();
                } else if constexpr (std::is_same_v<T, PerformanceFrame::Note> ||
                                     std::is_same_v<T, PerformanceFrame::Controller>) {
                    play(frame, batch);
                }
            },
            frame.value);
    }
}

// Without steady timing an event is due at once. With it, an event is due at its stamp plus the
// delay, which evens out network jitter. With a 50 ms delay and a batch at 1000 ms, a stamp of 980
// is due at 1030 and waits 30 ms; a stamp of 940 was due at 990 and plays now.
void RemotePerformance::play(const PerformanceFrame& frame, std::chrono::nanoseconds batch) {
    std::uint64_t stamp = 0;
    int key = -1; // notes only: a controller has no order to keep with notes
    if (const auto* note = std::get_if<PerformanceFrame::Note>(&frame.value)) {
        stamp = note->stamp;
        key = remote_performance::keyOf(note->channel, note->pitch);
    } else {
        stamp = std::get<PerformanceFrame::Controller>(frame.value).stamp;
    }
    auto due = batch;
    if (steady_ && delay_.count() != 0) {
        // Stamps come from the phone: a sum past the clock's range counts as the horizon.
        const std::uint64_t wanted = stamp > std::uint64_t(INT64_MAX) - std::uint64_t(delay_.count())
                                         ? std::uint64_t(INT64_MAX)
                                         : stamp + std::uint64_t(delay_.count());
        // The horizon bounds the wait, so a stamp far in the future cannot hold an event back for
        // longer than that.
        due = std::min(batch + horizon, std::chrono::nanoseconds(std::int64_t(std::min<std::uint64_t>(wanted, INT64_MAX))));
    }
    // An event of a key never overtakes an earlier one still waiting (a stamp that went back).
    if (key >= 0) {
        auto found = scheduled_.find(key);
        // If a note-on waits until 1030 ms and its note-off works out at 1010, the note-off moves
        // to 1030 too. Played first, it would find nothing held and the note would then hang.
        if (found != scheduled_.end() && !found->second.empty()) due = std::max(due, found->second.back().due);
    }
    // A key with events still waiting queues even when the new one is already due, since a late
    // timer may not have played the earlier ones yet.
    if (due <= batch && (key < 0 || scheduled_[key].empty())) {
        apply(frame);
        return;
    }
    std::weak_ptr<RemotePerformance> weak = weak_from_this();
    if (key < 0) {
        queue_->postAfter(due - batch, [weak, frame] {
            if (const auto self = weak.lock()) self->apply(frame);
        });
        return;
    }
    // Due times within one key never decrease, thanks to the adjustment above, so drain only has
    // to look at the front.
    scheduled_[key].push_back({due, frame});
    queue_->postAfter(due - batch, [weak, key] {
        if (const auto self = weak.lock()) self->drain(key);
    });
}

// Each waiting note has its own timer, but one call plays everything of the key that is due; a
// later timer may find nothing left to do.
void RemotePerformance::drain(int key) {
    const auto found = scheduled_.find(key);
    if (found == scheduled_.end()) return;
    const auto at = now();
    while (!found->second.empty() && found->second.front().due <= at) {
        // Copied because pop_front destroys the queued one, and popped before it is applied.
        const PerformanceFrame frame = found->second.front().frame;
        found->second.pop_front();
        apply(frame);
    }
    if (found->second.empty()) scheduled_.erase(found);
}

void RemotePerformance::apply(const PerformanceFrame& frame) {
    if (closed_) return;
    const auto at = now();
    // Tells the capture how long ago the event was played. At 1000 ms a stamp of 980 gives 20 ms;
    // a stamp ahead of the clock, or one as old as `ageLimit` or older, gives 0, so a bad stamp
    // counts as just now. The first test also keeps the unsigned subtraction from wrapping.
    const auto ageOf = [&](std::uint64_t stamp) -> std::uint64_t {
        if (stamp > std::uint64_t(at.count())) return 0;
        const std::uint64_t age = std::uint64_t(at.count()) - stamp;
        return age < std::uint64_t(ageLimit.count()) ? age : 0;
    };
    if (const auto* controller = std::get_if<PerformanceFrame::Controller>(&frame.value)) {
        if (!remote_performance::playableController(*controller)) return;
        const auto track = allowedTrack();
        if (!track) return;
        send_(*track, controller->channel, controller->key, 0, true, int(controller->number), int(controller->value));
        if (capture_)
            capture_({*track, controller->channel, controller->key, 0, true, int(controller->number),
                      int(controller->value), ageOf(controller->stamp)});
        return;
    }
    const auto& note = std::get<PerformanceFrame::Note>(frame.value);
    const int key = remote_performance::keyOf(note.channel, note.pitch);
    if (note.on) {
        const auto track = allowedTrack();
        if (!track) return;
        // The key is already sounding: it is released on the track it began on, which may differ
        // from the new one after a target change.
        if (const auto held = held_.find(key); held != held_.end())
            send_(held->second, note.channel, note.pitch, 0, false, std::nullopt, 0);
        // MIDI reads a note-on of velocity 0 as a note-off, so at least 1 is sent.
        const int status = send_(*track, note.channel, note.pitch, std::max<int>(note.velocity, 1), true, std::nullopt, 0);
        // A refused note is not captured, and the remote is told why.
        if (status != 0) {
            report(status == 6 ? PerformanceStatus::noInstrument : PerformanceStatus::busy);
            return;
        }
        held_[key] = *track;
        if (capture_) capture_({*track, note.channel, note.pitch, note.velocity, true, std::nullopt, 0, ageOf(note.stamp)});
        return;
    }
    const auto held = held_.find(key);
    // A note-off for a key that is not held is dropped, as after a panic or a note-on that was
    // refused.
    if (held == held_.end()) return;
    const std::string track = held->second;
    held_.erase(held);
    // Goes to the remembered track without asking allowedTrack, so a note always gets its release
    // even if the target or the playable tracks changed meanwhile.
    send_(track, note.channel, note.pitch, note.velocity, false, std::nullopt, 0);
    if (capture_) capture_({track, note.channel, note.pitch, note.velocity, false, std::nullopt, 0, ageOf(note.stamp)});
}

std::optional<std::string> RemotePerformance::allowedTrack() {
    if (access_.kind == Access::Kind::read) {
        report(PerformanceStatus::readOnly);
        return std::nullopt;
    }
    std::optional<std::string> candidate;
    {
        // Guards the sink's `playable` and `liveTarget`; released before any status is sent.
        std::lock_guard guard(sink_.lock);
        // With track access the wish is the granted track, whatever target the remote chose.
        const std::optional<std::string>& wish =
            access_.kind == Access::Kind::track ? std::optional<std::string>(access_.trackID) : target_;
        // A wish that is not playable falls back to the live target.
        if (wish && !wish->empty() && sink_.playable.count(*wish) > 0) candidate = wish;
        else candidate = sink_.liveTarget;
    }
    if (access_.kind == Access::Kind::project) {
        if (!candidate) report(PerformanceStatus::noInstrument);
        return candidate;
    }
    // With access to track A and the fallback giving B, nothing plays: the live target counts only
    // when it is the granted track itself.
    if (!candidate || !remotelink::canonicallyEqual(*candidate, access_.trackID)) {
        report(PerformanceStatus::noInstrument);
        return std::nullopt;
    }
    // A target elsewhere does not stop the note: it sounds on the granted track, and the remote is
    // told so.
    if (target_ && !remotelink::canonicallyEqual(*target_, access_.trackID)) report(PerformanceStatus::otherTrack);
    return access_.trackID;
}

void RemotePerformance::report(PerformanceStatus status) {
    const auto at = now();
    // Holds back repeats of the same status within the interval, as a run of refused notes would
    // cause; a different status goes out at once.
    if (lastStatus_ && lastStatus_->first == status && at - lastStatus_->second < statusInterval) return;
    lastStatus_ = {status, at};
    sendBytes(PerformanceFrame{PerformanceFrame::Status{status}}.encoded());
}

void RemotePerformance::releaseAll() {
    // Emptied before the sends, so each held note is released once. The capture gets the releases
    // too, so that captured notes have an end.
    auto held = std::move(held_);
    held_.clear();
    for (const auto& [key, track] : held) {
        send_(track, key / 256, key % 256, 0, false, std::nullopt, 0);
        if (capture_) capture_({track, key / 256, key % 256, 0, false, std::nullopt, 0, 0});
    }
}

void RemotePerformance::tick() {
    if (closed_) return;
    std::weak_ptr<RemotePerformance> weak = weak_from_this();
    // Armed again before the check, so the watchdog keeps running until end cancels it.
    watchdog_ = queue_->postAfter(watchdogInterval, [weak] {
        if (const auto self = weak.lock()) self->tick();
    });
    // Any frame, a ping included, resets the silence, so a long chord holds while the remote keeps
    // pinging. When it goes quiet, the notes stop but the connection stays open.
    if (now() - lastFrame_ > silence && !held_.empty()) releaseAll();
}

} // namespace quorl::studio
