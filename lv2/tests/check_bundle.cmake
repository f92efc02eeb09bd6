cmake_minimum_required(VERSION 3.25)
# Fails unless lv2ls lists the plug-in and lv2info describes it as an
# instrument with its ports, names, ranges and defaults. The system's LV2
# folders come after the build's, for the class names.
set(ENV{LV2_PATH} "${BUNDLES}:/usr/lib/lv2:/usr/local/lib/lv2")
execute_process(COMMAND ${LV2LS} OUTPUT_VARIABLE listed RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT listed MATCHES "(^|\n)urn:brenvick:quorbell\n")
  message(FATAL_ERROR "lv2ls does not list the plug-in:\n${listed}")
endif()
execute_process(COMMAND ${LV2INFO} urn:brenvick:quorbell OUTPUT_VARIABLE info RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lv2info failed: ${info}")
endif()
# Each port as lv2info prints it: its types (in any order), symbol and name, then its
# range and default.
set(expected
  "Name: +Quorbell\n"
  "Class: +Instrument Plugin\n"
  "Required Features: +http://lv2plug.in/ns/ext/urid#map\n"
  "http://lv2plug.in/ns/ext/state#interface"
  "Port 0:[^S]*#AtomPort[^S]*Symbol: +midi_in\n[\t ]*Name: +MIDI In\n"
  "Port 1:[^S]*#AudioPort[^S]*Symbol: +out_left\n[\t ]*Name: +Left Output\n"
  "Port 1:[^S]*#OutputPort[^S]*Symbol: +out_left\n[^\n]*\n[\t ]*Group: +urn:brenvick:quorbell#output\n[\t ]*Designation: +http://lv2plug.in/ns/ext/port-groups#left\n"
  "Port 2:[^S]*#AudioPort[^S]*Symbol: +out_right\n[\t ]*Name: +Right Output\n"
  "Port 2:[^S]*#OutputPort[^S]*Symbol: +out_right\n[^\n]*\n[\t ]*Group: +urn:brenvick:quorbell#output\n[\t ]*Designation: +http://lv2plug.in/ns/ext/port-groups#right\n"
  "Symbol: +volume\n[\t ]*Name: +Volume\n[\t ]*Minimum: +-90.0+\n[\t ]*Maximum: +20.0+\n[\t ]*Default: +0.0+\n"
  "Symbol: +transpose\n[\t ]*Name: +Transpose\n[\t ]*Minimum: +-12.0+\n[\t ]*Maximum: +12.0+\n[\t ]*Default: +0.0+\n[\t ]*Properties: +http://lv2plug.in/ns/lv2core#integer"
  "Symbol: +sample_accurate\n[\t ]*Name: +Sample-accurate MIDI\n[\t ]*Minimum: +0.0+\n[\t ]*Maximum: +1.0+\n[\t ]*Default: +1.0+\n[\t ]*Properties: +http://lv2plug.in/ns/lv2core#toggled"
  "\t10 = \"10\"\n"
  "\t16 = \"16\"\n"
  "Symbol: +drum_channel\n[\t ]*Name: +Drum channel\n[\t ]*Minimum: +10.0+\n[\t ]*Maximum: +16.0+\n[\t ]*Default: +16.0+\n"
  "lv2core#enumeration"
  "Port 7:[^S]*#ControlPort[^S]*Symbol: +vu\n[\t ]*Name: +VU\n"
  "Port 7:[^S]*#OutputPort[^S]*Symbol: +vu\n")
foreach(pattern IN LISTS expected)
  if(NOT info MATCHES "${pattern}")
    message(FATAL_ERROR "lv2info does not show \"${pattern}\":\n${info}")
  endif()
endforeach()
