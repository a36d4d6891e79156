#include <gtest/gtest.h>
#include <filesystem>
#include <iostream>
#include "core/platform/plugins/clap/ClapPlugin.h"
namespace quorl::platform {
TEST(ZamInspect, Print) {
    for (auto& e : std::filesystem::directory_iterator("/usr/lib/clap")) {
        std::string error;
        auto list = describeClapBundle(e.path().string(), error);
        for (auto& d : list) {
            auto p = ClapPlugin::load(e.path().string(), d.id, error);
            std::cout << e.path().filename() << " id=" << d.id << " name=" << d.name << " role=" << int(d.role) << " feat=" << d.features;
            if (!p) { std::cout << " ERR " << error << "\n"; continue; }
            std::cout << " sc=" << p->acceptsSidechain() << " lat=" << p->latencyFrames() << " editor=" << p->hasEditor() << " state=";
            std::vector<uint8_t> b; std::cout << p->state(b) << "/" << b.size() << " params:";
            for (auto& q : p->parameters()) std::cout << " [" << q.id << " " << q.title << (q.writable ? "" : " RO") << " st" << q.stepCount << "]";
            std::cout << "\n";
        }
    }
}
}
