// A small program on the real single-instance service, for the hand-over
// test between two processes:
//
//   single_instance_peer.exe <identifier> <result file> [arguments...]
//
// The first copy claims the identifier, writes "ready" beside the result
// file, then waits (up to 60 s) for one later copy's launch and writes it to
// the result file as UTF-8 lines: the working folder, then each argument.
// A later copy hands over and ends with 0. Exit 3 when the claim fails, 4
// when no launch came.

#include "platform/launch.hpp"
#include "platform/single_instance.hpp"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

int wmain(int argc, wchar_t** argv) {
    using namespace tarnwick;
    if (argc < 3) return 2;
    const std::filesystem::path result(argv[2]);
    const std::string identifier = std::filesystem::path(argv[1]).string();

    auto instance = platform::native_single_instance(identifier);
    std::optional<platform::Launch> received;
    auto claim = instance->claim(platform::current_launch(), [&](platform::Launch launch) {
        received = std::move(launch);
        ::PostQuitMessage(0);
    });
    if (!claim) {
        std::fprintf(stderr, "claim failed: %s\n", claim.error().chain().c_str());
        return 3;
    }
    if (*claim == platform::SingleInstance::Claim::handed_over) return 0;

    std::ofstream(result.string() + ".ready") << "ready";
    ::SetTimer(nullptr, 0, 60'000, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) break;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (!received) return 4;
    std::ofstream out(result, std::ios::binary);
    out << received->cwd << "\n";
    for (const auto& arg : received->args) out << arg << "\n";
    return 0;
}
