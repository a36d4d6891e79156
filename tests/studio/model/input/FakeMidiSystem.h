#pragma once

#include "studio/model/input/MidiInput.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorl::studio::testing {

// A scripted MIDI system: the test lists the sources, which ones refuse to connect, and sends
// setup changes and packets through the callbacks it was given. Shared state so the test keeps
// a handle after the input owns the system.
struct FakeMidiState {
    struct Source {
        IMidiSystem::Source id;
        std::optional<std::string> name;
    };
    bool clientFails = false, portFails = false;
    std::vector<Source> sources;
    std::set<IMidiSystem::Source> refuses;
    std::vector<IMidiSystem::Source> connectCalls;
    std::string clientName, portName;
    std::function<void()> setupChanged;
    IMidiSystem::Receive receive;
    int closes = 0;
};

class FakeMidiSystem final : public IMidiSystem {
public:
    explicit FakeMidiSystem(std::shared_ptr<FakeMidiState> state) : state_(std::move(state)) {}
    bool createClient(const std::string& name, std::function<void()> setupChanged) override {
        if (state_->clientFails) return false;
        state_->clientName = name;
        state_->setupChanged = std::move(setupChanged);
        return true;
    }
    bool createPort(const std::string& name, Receive receive) override {
        if (state_->portFails) return false;
        state_->portName = name;
        state_->receive = std::move(receive);
        return true;
    }
    std::vector<Source> sources() override {
        std::vector<Source> ids;
        for (const auto& s : state_->sources) ids.push_back(s.id);
        return ids;
    }
    bool connect(Source source) override {
        state_->connectCalls.push_back(source);
        return !state_->refuses.contains(source);
    }
    std::optional<std::string> displayName(Source source) override {
        for (const auto& s : state_->sources)
            if (s.id == source) return s.name;
        return std::nullopt;
    }
    void close() override {
        ++state_->closes;
        state_->setupChanged = nullptr;
        state_->receive = nullptr;
    }

private:
    std::shared_ptr<FakeMidiState> state_;
};

} // namespace quorl::studio::testing
