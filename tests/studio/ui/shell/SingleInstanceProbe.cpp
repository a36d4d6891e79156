// A launch that claims the one-studio lock in the folder given first, as the studio does:
// the first prints "primary" and waits for one hand-over, printing what it got; a later one
// hands its "--files" over and prints "handed".

#include "studio/ui/app/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace quorl::studio;
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const std::vector<std::string> arguments(argv, argv + argc);
    auto claim = SingleInstance::claim(arguments[1], filesArguments(arguments));
    switch (claim.role) {
    case SingleInstance::Role::handedOver:
        std::printf("handed\n");
        return 0;
    case SingleInstance::Role::unanswered:
        std::printf("unanswered: %s\n", claim.problem.c_str());
        return 1;
    case SingleInstance::Role::unavailable:
        std::printf("unavailable: %s\n", claim.problem.c_str());
        return 3;
    case SingleInstance::Role::primary:
        break;
    }
    claim.instance->onReceived = [](const std::vector<std::string>& documents) {
        for (const auto& d : documents) std::printf("got:%s\n", d.c_str());
        std::printf("end %zu\n", documents.size());
        std::fflush(stdout);
        QCoreApplication::quit();
    };
    claim.instance->start();
    std::printf("primary\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
