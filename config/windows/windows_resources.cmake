# tarnwick_windows_resources(TARGET): the icon (config/icons/icon.ico, six
# sizes), version information and application manifest of a Windows
# program, compiled by windres from tarnwick.rc.in. The version is the
# embedded configuration's.
function(tarnwick_windows_resources target)
    set(config_dir ${PROJECT_SOURCE_DIR}/config)
    file(STRINGS ${config_dir}/embedded_config.cpp version_line REGEX "\\.version = \"[0-9]+\\.[0-9]+\\.[0-9]+\"")
    string(REGEX REPLACE ".*\"([0-9]+\\.[0-9]+\\.[0-9]+)\".*" "\\1" TARNWICK_VERSION "${version_line}")
    if(NOT TARNWICK_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "no version found in ${config_dir}/embedded_config.cpp")
    endif()
    string(REPLACE "." "," TARNWICK_VERSION_COMMAS "${TARNWICK_VERSION},0")
    set(TARNWICK_FILE_VERSION "${TARNWICK_VERSION}.0")
    set(TARNWICK_EXE_NAME ${target})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
    set(TARNWICK_ICON_FILE ${config_dir}/icons/icon.ico)
    set(TARNWICK_MANIFEST_FILE ${out}/${target}.manifest)
    configure_file(${config_dir}/windows/tarnwick.manifest ${TARNWICK_MANIFEST_FILE} @ONLY)
    configure_file(${config_dir}/windows/tarnwick.rc.in ${out}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${out}/${target}.rc)
    set_property(SOURCE ${out}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
                 ${TARNWICK_ICON_FILE} ${TARNWICK_MANIFEST_FILE})
endfunction()
