# The libFuzzer build (TARNWICK_FUZZ): every source compiled with libFuzzer's
# coverage and comparison hooks and with AddressSanitizer and
# UndefinedBehaviorSanitizer, so the targets in tests/fuzz see all of our
# code and a sanitizer finding stops the run as a crash.
#
# libFuzzer needs Clang: GCC has no inline 8-bit counters nor trace-pc-guard,
# and libFuzzer refuses GCC's plain trace-pc. Debian 12's Clang 14 cannot
# build this code base because libstdc++ 12's <expected> (and the constexpr
# parts of <variant>) need conditionally trivial special members (P0848),
# which Clang 14 lacks. Clang 16 has them but still reports the older
# __cpp_concepts value, so libstdc++ hides <expected> from it; the macro is
# raised to the value that names what Clang 16 does implement, after a check
# below that the headers then work.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "TARNWICK_FUZZ needs Clang 16 or newer (Debian: clang-16 libclang-rt-16-dev); "
                        "this is ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
endif()

include(CheckCXXSourceCompiles)

# What this code base needs of the library: std::expected, and copies of
# optional and variant over types with non-trivial copies.
set(tarnwick_fuzz_probe [=[
#include <expected>
#include <optional>
#include <string>
#include <variant>
std::expected<std::string, int> f(int x) { if (x) return std::unexpected(x); return "ok"; }
int main() {
    auto a = f(0); auto b = a;
    std::variant<int, std::string> v = "s"; auto w = v;
    std::optional<std::string> o = "x"; auto p = o;
    return int(b->size() + std::get<1>(w).size() + p->size()) - 4;
}
]=])
# The checks build with the project's language standard (CMAKE_CXX_STANDARD).
check_cxx_source_compiles("${tarnwick_fuzz_probe}" TARNWICK_FUZZ_EXPECTED_AS_IS)
if(NOT TARNWICK_FUZZ_EXPECTED_AS_IS)
    set(tarnwick_concepts_flags -D__cpp_concepts=202002L -Wno-macro-redefined)
    list(JOIN tarnwick_concepts_flags " " CMAKE_REQUIRED_FLAGS)
    check_cxx_source_compiles("${tarnwick_fuzz_probe}" TARNWICK_FUZZ_EXPECTED_WITH_CONCEPTS)
    if(NOT TARNWICK_FUZZ_EXPECTED_WITH_CONCEPTS)
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot build libstdc++'s <expected>, even with "
                            "__cpp_concepts raised: see CMakeFiles/CMakeError.log")
    endif()
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${tarnwick_concepts_flags}>")
endif()
unset(CMAKE_REQUIRED_FLAGS)

# Undefined behaviour is not recovered from: libFuzzer sees the abort, keeps
# the input and stops, as for a memory fault.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
