// Copying a plug-in tree of 2,000 files in nested folders with the installer's
// copy_dir_recursive, beside `cp -r` of the same tree on the same disk.
// The work folder is $TARNWICK_BENCH_DIR (bench/copy.sh puts it in the build
// folder), else the system's temporary folder.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_system.hpp"
#include "stream_deck/installer.hpp"

namespace {

namespace fs = std::filesystem;

// The product of these four counts appears again as the literal 2000 in both SetItemsProcessed
// calls, so a change here must be carried there too.
constexpr int top_folders = 5;
constexpr int middle_folders = 4;
constexpr int leaf_folders = 5;
constexpr int files_per_leaf = 20;  // 5 * 4 * 5 * 20 = 2,000 files

// The fixed last component confines every remove_all in this program to a subfolder, so the folder
// named by the variable itself stays in place.
fs::path work_dir() {
    const char* dir = std::getenv("TARNWICK_BENCH_DIR");
    return (dir ? fs::path(dir) : fs::temp_directory_path()) / "tarnwick-plugin-copy";
}

// Image- and script-sized files: 200 bytes to about 24 KiB.
void make_tree(const fs::path& root) {
    fs::remove_all(root);
    // Counts on across all folders, so size and fill letter depend only on a file's place in the
    // tree and each run writes the same bytes.
    int n = 0;
    for (int a = 0; a < top_folders; ++a) {
        for (int b = 0; b < middle_folders; ++b) {
            for (int c = 0; c < leaf_folders; ++c) {
                const fs::path dir =
                    root / ("top" + std::to_string(a)) / ("mid" + std::to_string(b)) / ("leaf" + std::to_string(c));
                fs::create_directories(dir);
                for (int f = 0; f < files_per_leaf; ++f, ++n) {
                    // File 0 gets 200 bytes, file 1 gets 8,119, and file 4 gets 7,876, since
                    // 31,676 wraps at 24,000.
                    const std::size_t size = 200 + static_cast<std::size_t>(n * 7919 % 24'000);
                    std::ofstream(dir / ("file" + std::to_string(f) + ".png"), std::ios::binary)
                        << std::string(size, static_cast<char>('a' + n % 26));
                }
            }
        }
    }
}

// Members are initialised in the order declared, so root must stay ahead of the two paths built
// from it. Only source is created here; target is left for the copies to make.
struct Tree {
    fs::path root = work_dir();
    fs::path source = root / "source";
    fs::path target = root / "target";
    Tree() { make_tree(source); }
};

const Tree& tree() {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static keeps the tree from being rebuilt each time.
    static const Tree t;
    return t;
}

void BM_copy_dir_recursive(benchmark::State& state) {
    const Tree& t = tree();
    const auto file_system = tarnwick::platform::native_file_system();
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass must copy into a folder that does not exist yet, and the removal is kept off
        // the clock.
        fs::remove_all(t.target);
        state.ResumeTiming();
        if (!tarnwick::stream_deck::copy_dir_recursive(*file_system, t.source, t.target)) {
            state.SkipWithError("copy failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}

void BM_cp_r(benchmark::State& state) {
    const Tree& t = tree();
    const std::string command = "cp -r '" + t.source.string() + "' '" + t.target.string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        // With target still there, cp -r would place the tree inside it as target/source instead
        // of creating target.
        fs::remove_all(t.target);
        state.ResumeTiming();
        // std::system runs the command through a shell, so each timed pass includes starting the
        // shell and cp.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp -r failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}

// Wall-clock time is needed for the comparison: cp works in a child process, whose processor time
// is not counted for this one.
BENCHMARK(BM_copy_dir_recursive)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_cp_r)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(work_dir());
    return 0;
}
