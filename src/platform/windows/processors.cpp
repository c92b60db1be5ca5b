#include "platform/processors.hpp"

#include <windows.h>

#include <bit>
#include <thread>

namespace tarnwick::platform {

unsigned usable_processors() {
    // The process's mask covers one processor group (64 processors). On a
    // machine with more groups, threads may be scheduled across all of them
    // and the mask tells only part of it.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetActiveProcessorGroupCount() == 1 && ::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) &&
        process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    return std::thread::hardware_concurrency();
}

}  // namespace tarnwick::platform
