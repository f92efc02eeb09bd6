cmake_minimum_required(VERSION 3.25)
# Fails unless the module exports the three entry points and, besides them,
# only plain C names of the engine (no C++ names of the plug-in's classes).
# ELF modules are read with NM (their dynamic symbols); Windows images with
# OBJDUMP (their export table), when OBJDUMP is given instead.
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE table RESULT_VARIABLE result)
  # The export name table lists one "[ordinal] name" line per export.
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^ \n]+\n" lines "${table}")
  set(name_pattern "^\t\\[ *[0-9]+\\] ([^ \n]+)\n$")
else()
  execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE table RESULT_VARIABLE result)
  string(REGEX MATCHALL "[^\n]+" lines "${table}")
  set(name_pattern "^.* ([^ ]+)$")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot read the exports of ${MODULE}")
endif()
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "${name_pattern}" "\\1" name "${line}")
  list(APPEND names ${name})
endforeach()
foreach(required VSTPluginMain main MAIN synthInit synthGeneratePCM synthMidiData synthSysexData
        synthAllNotesOff synthReset synthActiveVoiceCount synthCurrentProgram)
  if(NOT required IN_LIST names)
    message(FATAL_ERROR "${required} is not exported")
  endif()
endforeach()
foreach(name IN LISTS names)
  if(name MATCHES "^_Z")
    message(FATAL_ERROR "a C++ name is exported: ${name}")
  endif()
endforeach()
