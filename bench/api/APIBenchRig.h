#pragma once

// The real method table over a session on the null audio device, with one control client
// connected, as the API benches call it; its socket lies in the session's temporary folder.

#include "bench/StudioBenchFixture.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "studio/model/api/APIServer.h"

namespace quorl::bench {

struct APIRig : StudioSession {
    // A new empty project.
    explicit APIRig(const char* clientName) { connect(clientName); }
    // `project` opened.
    APIRig(const char* clientName, domain::ProjectState project) : StudioSession(std::move(project)) {
        connect(clientName);
    }
    ~APIRig() override {
        client.reset();
        server.reset();
    }

    std::unique_ptr<studio::APIServer> server;
    std::shared_ptr<studio::APIClient> client;

private:
    void connect(const char* clientName) {
        ::setenv("QUORL_API_SOCKET", (folder.path().toStdString() + "/api.sock").c_str(), 1);
        server = std::make_unique<studio::APIServer>(*session);
        client = std::make_shared<studio::APIClient>(-1, *server);
        client->name = clientName;
        client->access = studio::APIClient::Access::control;
        server->connect(client);
    }
};

inline double usSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

inline double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace quorl::bench
