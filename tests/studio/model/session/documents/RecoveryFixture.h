#pragma once

#include "tests/studio/model/session/documents/DocumentFixture.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// A session whose data folder ($XDG_DATA_HOME) and temporary folder ($TMPDIR) lie in the
// test's own folder, so recovery copies, renders, demo drums and demo copies stay there.
class RecoveryFixture : public DocumentFixture {
protected:
    RecoveryFixture() {
        keep("XDG_DATA_HOME", data);
        keep("TMPDIR", temporary);
        std::filesystem::create_directories(path("data"));
        std::filesystem::create_directories(path("tmp"));
        ::setenv("XDG_DATA_HOME", path("data").c_str(), 1);
        ::setenv("TMPDIR", path("tmp").c_str(), 1);
    }
    ~RecoveryFixture() override {
        session.reset();
        restore("XDG_DATA_HOME", data);
        restore("TMPDIR", temporary);
    }

    std::filesystem::path dataFolder() const { return path("data") + "/Quorl"; }

    // The engine's jobs end on their own threads; virtual time moves until `done` holds.
    template <class Done> bool runUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            timers.advance(std::chrono::milliseconds(10));
            std::this_thread::yield();
        }
        return done();
    }

    // Every notice the session posts, in order.
    std::vector<std::string> notices;
    void recordNotices() {
        QObject::connect(session.get(), &quorl::studio::Session::noticeChanged, session.get(), [this] {
            if (session->notice()) notices.push_back(session->notice()->text);
        });
    }

private:
    static void keep(const char* name, std::optional<std::string>& into) {
        if (const char* value = std::getenv(name)) into = value;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> data, temporary;
};

// The first line ffprobe prints for these entries of the first audio stream, or empty.
std::string probe(const std::string& file, const std::string& entries);
