#include "platform/processors.hpp"

#include <sched.h>

#include <thread>

namespace tarnwick::platform {

unsigned usable_processors() {
    // cpu_set_t covers 1,024 processors; on a larger machine the call fails
    // with EINVAL and the machine's count stands.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

}  // namespace tarnwick::platform
