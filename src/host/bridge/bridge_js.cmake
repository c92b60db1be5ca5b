# Embeds bridge.js into the core library as a generated source.
#
# Included from src/CMakeLists.txt after tarnwick_common exists, it adds the
# generated file to that target. Run with -P (IN, OUT set), it writes the
# file: the script text as one raw string literal.
if(CMAKE_SCRIPT_MODE_FILE)
    file(READ "${IN}" script)
    set(delimiter "tarnwick_js")
    string(FIND "${script}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${IN} contains the raw-string delimiter )${delimiter}\"")
    endif()
    file(WRITE "${OUT}.tmp"
        "// Generated from src/host/bridge/bridge.js; do not edit.\n"
        "#include \"host/bridge/script_template.hpp\"\n\n"
        "namespace tarnwick::host::bridge {\n\n"
        "std::string_view script_template() {\n"
        "    static constexpr std::string_view text = R\"${delimiter}(${script})${delimiter}\";\n"
        "    return text;\n"
        "}\n\n"
        "}  // namespace tarnwick::host::bridge\n")
    file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${OUT}.tmp")
    return()
endif()

set(_bridge_js_in ${CMAKE_CURRENT_LIST_DIR}/bridge.js)
set(_bridge_js_out ${CMAKE_CURRENT_BINARY_DIR}/generated/bridge_js.cpp)
add_custom_command(OUTPUT ${_bridge_js_out}
    COMMAND ${CMAKE_COMMAND} -DIN=${_bridge_js_in} -DOUT=${_bridge_js_out} -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${_bridge_js_in} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Embedding the page bridge script")
target_sources(tarnwick_common PRIVATE ${_bridge_js_out})
