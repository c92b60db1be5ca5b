// Signature verification of an update archive held in memory, as the
// updater does it before writing anything: TARNWICK_BENCH_DIR holds
// archive.zip, its prehashed signature archive.zip.minisig, a legacy one
// archive.zip.legacy.minisig, and the public key key.pub (bench/update_verify.sh
// makes them with the minisign tool).

#include "desktop/updater/minisign.hpp"
#include "signature_files.hpp"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tarnwick::desktop::updater;

using tarnwick::bench::base64;
using tarnwick::bench::read_file;

void verify(benchmark::State& state, const char* signature_file) {
    const char* dir = std::getenv("TARNWICK_BENCH_DIR");
    // sodium_init returns 1 when the library is already set up, as on a second call, so only a
    // negative result counts as failure.
    if (!dir || sodium_init() < 0) {
        state.SkipWithError("TARNWICK_BENCH_DIR is not set");
        return;
    }
    // Reading and encoding happen before the loop, so neither the disk nor base64 is part of the
    // measured time.
    const std::string archive = read_file(std::string(dir) + "/archive.zip");
    // The whole signature file is encoded, not just its signature line, and the key file below is
    // treated the same way.
    const std::string signature = base64(read_file(std::string(dir) + "/" + signature_file));
    const std::string key = base64(read_file(std::string(dir) + "/key.pub"));
    // A view of the archive's own memory, without a copy; archive must outlive the loop.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
    for (auto _ : state) {
        auto ok = verify_release_signature(bytes, signature, key);
        if (!ok) {
            state.SkipWithError(ok.error().message.c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.size()));
}

// A prehashed minisign signature covers a BLAKE2b hash of the file, while a legacy one covers the
// file's bytes themselves.
void BM_verify_prehashed(benchmark::State& state) { verify(state, "archive.zip.minisig"); }
void BM_verify_legacy(benchmark::State& state) { verify(state, "archive.zip.legacy.minisig"); }

BENCHMARK(BM_verify_prehashed)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_verify_legacy)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
