# Compiles the window's page scripts into the program as string constants
# (generated/window/page_scripts_data.hpp). CMake re-runs when a script changes.
set(_korvani_scripts_out "${CMAKE_CURRENT_BINARY_DIR}/generated/window/page_scripts_data.hpp")
set(_korvani_scripts_text "// Generated from host/src/window/*.js at configure time; edit the .js files.\n#pragma once\n\nnamespace korvani::window::scripts {\n")
foreach(_korvani_script IN ITEMS "bridge.js:kBridge" "link_opener.js:kLinkOpener")
  string(REPLACE ":" ";" _korvani_pair "${_korvani_script}")
  list(GET _korvani_pair 0 _korvani_file)
  list(GET _korvani_pair 1 _korvani_constant)
  set(_korvani_path "${CMAKE_CURRENT_LIST_DIR}/${_korvani_file}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_korvani_path}")
  file(READ "${_korvani_path}" _korvani_source)
  string(FIND "${_korvani_source}" ")korvani_js\"" _korvani_clash)
  if(NOT _korvani_clash EQUAL -1)
    message(FATAL_ERROR "${_korvani_path} contains the raw-string delimiter )korvani_js\"")
  endif()
  string(APPEND _korvani_scripts_text
    "inline constexpr char ${_korvani_constant}[] = R\"korvani_js(${_korvani_source})korvani_js\";\n")
endforeach()
string(APPEND _korvani_scripts_text "}  // namespace korvani::window::scripts\n")
# Written through configure_file so an unchanged script does not rebuild anything.
file(WRITE "${_korvani_scripts_out}.in" "${_korvani_scripts_text}")
configure_file("${_korvani_scripts_out}.in" "${_korvani_scripts_out}" COPYONLY)
