# The hardening a distribution asks of its programs, for every release build
# on Linux: the flags of dpkg-buildflags with all its hardening features
# (stack protector, _FORTIFY_SOURCE=2, format checks, full RELRO with
# BIND_NOW), and position-independent code and executables. Taken from the
# tool rather than written here, so that the build follows what the
# machine's Debian asks for. Its -O2 and -g are left out: the optimisation
# and debug information stay those of the build type (Release: -O3, none).
find_program(TARNWICK_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(tarnwick_buildflags kind out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${TARNWICK_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?)$")
    list(JOIN flags " " flags)
    set(${out} "${flags}" PARENT_SCOPE)
endfunction()

tarnwick_buildflags(CPPFLAGS cppflags)
tarnwick_buildflags(CFLAGS cflags)
tarnwick_buildflags(CXXFLAGS cxxflags)
tarnwick_buildflags(LDFLAGS ldflags)
string(APPEND CMAKE_C_FLAGS " ${cppflags} ${cflags}")
string(APPEND CMAKE_CXX_FLAGS " ${cppflags} ${cxxflags}")
foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${ldflags}")
endforeach()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
message(STATUS "Release hardening from dpkg-buildflags: ${cppflags} ${cxxflags} ${ldflags}, PIE")
