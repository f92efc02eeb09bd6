# The library's exported names are the functions engine/quorbell.h declares; everything
# else (the driver's NoteOn, the chip's OPL3_* calls, the tables) stays inside it, so a
# program or another library with the same names neither takes over nor clashes with them.
# Writes the list (one name a line) and linker version scripts for the library and the
# plug-in, whose entry points come on top.
set(QUORBELL_API_HEADER ${PROJECT_SOURCE_DIR}/engine/quorbell.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORBELL_API_HEADER})
file(STRINGS ${QUORBELL_API_HEADER} api_lines REGEX "^QUORBELL_API ")
set(QUORBELL_EXPORTED_NAMES "")
foreach(line IN LISTS api_lines)
  if(NOT line MATCHES "([A-Za-z_][A-Za-z0-9_]*) *\\(")
    message(FATAL_ERROR "quorbell.h: only functions can be exported: ${line}")
  endif()
  list(APPEND QUORBELL_EXPORTED_NAMES ${CMAKE_MATCH_1})
endforeach()

set(QUORBELL_EXPORTS_FILE ${PROJECT_BINARY_DIR}/quorbell-exports.txt)
set(QUORBELL_VERSION_SCRIPT ${PROJECT_BINARY_DIR}/quorbell.map)
set(QUORBELL_PLUGIN_VERSION_SCRIPT ${PROJECT_BINARY_DIR}/quorbell-plugin.map)
set(QUORBELL_PLUGIN_ENTRY_POINTS VSTPluginMain main MAIN)
list(JOIN QUORBELL_EXPORTED_NAMES "\n" names)
file(CONFIGURE OUTPUT ${QUORBELL_EXPORTS_FILE} CONTENT "${names}\n" @ONLY)
list(JOIN QUORBELL_EXPORTED_NAMES "; " names)
file(CONFIGURE OUTPUT ${QUORBELL_VERSION_SCRIPT} CONTENT "{\n  global: ${names};\n  local: *;\n};\n" @ONLY)
list(JOIN QUORBELL_PLUGIN_ENTRY_POINTS "; " entry_points)
file(CONFIGURE OUTPUT ${QUORBELL_PLUGIN_VERSION_SCRIPT}
  CONTENT "{\n  global: ${entry_points}; ${names};\n  local: *;\n};\n" @ONLY)
