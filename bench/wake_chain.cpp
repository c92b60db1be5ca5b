// The machine's own floor under the key-press latency: how long a chain of
// thread wake-ups takes here, with nothing of ours in it. A key press wakes
// three threads in turn on its way to the page's handler: the server's
// worker (the request arrives), the window's UI thread (the event is queued
// for it) and the web process's main thread (the batch arrives on the
// window's channel to it). This chain does the same with eventfds between
// plain threads: a sender, paced like the key presses, writes to the first;
// each thread in turn reads and writes to the next; the last notes the
// time. Prints p50, p90, p99 and max in ms.
//
//   bench_wake_chain [wakes (3)] [count (1000)] [rate per second (100)]

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The links count in semaphore mode: a wake-up that comes before the last
// one was taken (a stall longer than the pause) is kept, not merged into it.
void wait_for(int fd) {
    std::uint64_t value = 0;
    while (::read(fd, &value, sizeof value) != sizeof value) {
    }
}

void wake(int fd) {
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) != sizeof one) {
    }
}

double percentile(const std::vector<double>& sorted, int p) {
    // Nearest rank, as the key-press bench reports it.
    const auto n = sorted.size();
    const auto rank = (n * static_cast<std::size_t>(p) + 99) / 100;
    return sorted[std::min(n - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    const int wakes = argc > 1 ? std::atoi(argv[1]) : 3;
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    const double rate = argc > 3 ? std::atof(argv[3]) : 100;
    if (wakes < 1 || count < 1 || rate <= 0) {
        std::fprintf(stderr, "usage: bench_wake_chain [wakes >= 1] [count >= 1] [rate > 0]\n");
        return 2;
    }
    std::vector<int> links(static_cast<std::size_t>(wakes));
    for (auto& fd : links) {
        fd = ::eventfd(0, EFD_CLOEXEC | EFD_SEMAPHORE);
        if (fd < 0) {
            std::perror("eventfd");
            return 1;
        }
    }
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(count));
    std::vector<Clock::time_point> arrived(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i + 1 < wakes; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < count; ++n) {
                wait_for(links[static_cast<std::size_t>(i)]);
                wake(links[static_cast<std::size_t>(i) + 1]);
            }
        });
    threads.emplace_back([&] {
        for (int n = 0; n < count; ++n) {
            wait_for(links.back());
            arrived[static_cast<std::size_t>(n)] = Clock::now();
        }
    });
    const auto pause = std::chrono::duration<double>(1.0 / rate);
    for (int n = 0; n < count; ++n) {
        std::this_thread::sleep_for(pause);
        sent[static_cast<std::size_t>(n)] = Clock::now();
        wake(links.front());
    }
    for (auto& t : threads) t.join();

    std::vector<double> ms(static_cast<std::size_t>(count));
    for (std::size_t n = 0; n < ms.size(); ++n)
        ms[n] = std::chrono::duration<double, std::milli>(arrived[n] - sent[n]).count();
    std::sort(ms.begin(), ms.end());
    std::printf("p50 %.2f ms   p90 %.2f ms   p99 %.2f ms   (max %.2f)\n", percentile(ms, 50), percentile(ms, 90),
                percentile(ms, 99), ms.back());
    return 0;
}
