# Builds a file into a target at build time, from wherever it is installed:
#
#   vorlix_embed(<target> FILE <path> NAMESPACE <ns> NAME <name>)
#
# defines, in a generated source of <target>,
#   extern const unsigned char <ns>::<name>[];     // the bytes and one NUL after them
#   extern const std::size_t <ns>::<name>_size;    // the byte count, without that NUL
# The source is made again whenever the file changes.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: IN, OUT, NS and NAME come from the command line.
  file(READ "${IN}" _hex HEX)
  file(SIZE "${IN}" _size)
  string(REGEX REPLACE "(................................................................)" "\\1\n" _hex "${_hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _hex "${_hex}")
  file(WRITE "${OUT}.tmp"
    "// Generated from ${IN}; do not edit.\n"
    "#include <cstddef>\n"
    "namespace ${NS} {\n"
    "extern const unsigned char ${NAME}[];\n"
    "extern const std::size_t ${NAME}_size;\n"
    "const unsigned char ${NAME}[] = {\n${_hex}0x00};\n"
    "const std::size_t ${NAME}_size = ${_size};\n"
    "}\n")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

set(_vorlix_embed_script "${CMAKE_CURRENT_LIST_FILE}")

function(vorlix_embed target)
  cmake_parse_arguments(E "" "FILE;NAMESPACE;NAME" "" ${ARGN})
  if(NOT EXISTS "${E_FILE}")
    message(FATAL_ERROR "vorlix_embed: ${E_FILE} does not exist")
  endif()
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${E_NAME}.cpp")
  add_custom_command(OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${E_FILE} -DOUT=${_out} -DNS=${E_NAMESPACE} -DNAME=${E_NAME}
            -P "${_vorlix_embed_script}"
    DEPENDS "${E_FILE}" "${_vorlix_embed_script}"
    COMMENT "Embedding ${E_FILE}"
    VERBATIM)
  target_sources(${target} PRIVATE "${_out}")
  # An object of its own, never compiled together with other sources: a program may define
  # the same array itself (the demo its own roots), and the library's object that holds it
  # is then left out of the link.
  set_source_files_properties("${_out}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
