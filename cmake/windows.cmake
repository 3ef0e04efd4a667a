# Third-party libraries of the Windows build. A cross build finds no Windows binaries of
# them, so each is compiled from the distribution's sources as a static library and
# linked into the one standalone executable:
#   glfw                 GLFW, from the glfw3 source package
#   Freetype::Freetype   FreeType, from the freetype source package
#   GTest::gtest_main, GTest::gmock   GoogleTest, from the googletest package's sources
# OpenGL is the system's opengl32, found by CMake's own FindOpenGL.
# None of them installs anything: the packages hold only our own components.

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(_vexlo_third_party "${CMAKE_BINARY_DIR}/third_party")

function(_vexlo_need_source dir what)
  if(NOT EXISTS "${dir}/CMakeLists.txt")
    message(FATAL_ERROR "${what} sources not found in ${dir}: run scripts/bootstrap")
  endif()
endfunction()

# Third-party code builds with its own flags; our warnings and -Werror stay on our targets.
function(_vexlo_quiet_third_party)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE -w)
    endif()
  endforeach()
endfunction()

if(VEXLO_BUILD_GUI)
  # GLFW.
  set(_glfw_dir "${VEXLO_SOURCE_CACHE}/glfw")
  _vexlo_need_source("${_glfw_dir}" "GLFW")
  set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
  set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
  add_subdirectory("${_glfw_dir}" "${_vexlo_third_party}/glfw" EXCLUDE_FROM_ALL SYSTEM)
  _vexlo_quiet_third_party(glfw)

  # FreeType: no optional codecs. Color emoji (COLR) needs none of them, and zlib for
  # compressed fonts comes from FreeType's own copy.
  set(_freetype_dir "${VEXLO_SOURCE_CACHE}/freetype")
  _vexlo_need_source("${_freetype_dir}" "FreeType")
  foreach(codec ZLIB BZIP2 PNG HARFBUZZ BROTLI)
    set(FT_DISABLE_${codec} ON CACHE BOOL "" FORCE)
  endforeach()
  set(SKIP_INSTALL_ALL ON)
  add_subdirectory("${_freetype_dir}" "${_vexlo_third_party}/freetype" EXCLUDE_FROM_ALL SYSTEM)
  _vexlo_quiet_third_party(freetype)
  add_library(Freetype::Freetype ALIAS freetype)
  # FindFreetype reuses an existing Freetype::Freetype target; these variables let its
  # checks pass without searching the (empty) cross sysroot.
  set(FREETYPE_INCLUDE_DIR_ft2build "${_freetype_dir}/include" CACHE PATH "" FORCE)
  set(FREETYPE_INCLUDE_DIR_freetype2 "${_freetype_dir}/include" CACHE PATH "" FORCE)
  set(FREETYPE_LIBRARY freetype CACHE STRING "" FORCE)
endif()

# GoogleTest and GoogleMock.
set(_gtest_dir /usr/src/googletest)
_vexlo_need_source("${_gtest_dir}" "GoogleTest (Debian package googletest)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${_gtest_dir}" "${_vexlo_third_party}/googletest" EXCLUDE_FROM_ALL SYSTEM)
_vexlo_quiet_third_party(gtest gtest_main gmock gmock_main)

unset(_glfw_dir)
unset(_freetype_dir)
unset(_gtest_dir)

# vexlo_windows_resources(target): the icon (made here from assets/vexlo-tool.png with
# netpbm and icoutils), the version information from the project's version, and the
# manifest, compiled by windres into the executable.
function(vexlo_windows_resources target)
  foreach(tool pngtopam pamscale pamtopng icotool)
    find_program(VEXLO_${tool} ${tool})
    if(NOT VEXLO_${tool})
      message(FATAL_ERROR "${tool} not found: the Windows icon needs netpbm and icoutils (scripts/bootstrap)")
    endif()
  endforeach()
  set(dir "${CMAKE_BINARY_DIR}/windows_resources")
  set(VEXLO_ICON_FILE "${dir}/vexlo-tool.ico")
  set(VEXLO_MANIFEST_FILE "${dir}/vexlo-tool.manifest")
  add_custom_command(OUTPUT "${VEXLO_ICON_FILE}"
                     COMMAND "${CMAKE_SOURCE_DIR}/cmake/make_icon.sh" "${CMAKE_SOURCE_DIR}/assets/vexlo-tool.png"
                             "${VEXLO_ICON_FILE}"
                     DEPENDS "${CMAKE_SOURCE_DIR}/cmake/make_icon.sh" "${CMAKE_SOURCE_DIR}/assets/vexlo-tool.png"
                     COMMENT "Making the Windows icon")
  configure_file("${CMAKE_SOURCE_DIR}/src/shell/windows_resources/vexlo-tool.manifest.in" "${VEXLO_MANIFEST_FILE}" @ONLY)
  configure_file("${CMAKE_SOURCE_DIR}/src/shell/windows_resources/vexlo-tool.rc.in" "${dir}/vexlo-tool.rc" @ONLY)
  set_source_files_properties("${dir}/vexlo-tool.rc" PROPERTIES OBJECT_DEPENDS "${VEXLO_ICON_FILE};${VEXLO_MANIFEST_FILE}")
  target_sources(${target} PRIVATE "${dir}/vexlo-tool.rc" "${VEXLO_ICON_FILE}")
endfunction()

# Size of the shipped executable: it goes alone into the ZIP, and must stay at or under
# 3.0 MB. Measured on the stripped release build (3 035 648 bytes before):
#   link-time optimisation of our code and Dear ImGui   2 501 632 bytes
#   -Os for the C libraries (FreeType, GLFW)            2 797 568 bytes, and FreeType
#                                                       rasterises the font atlas at start-up
#   -ffunction-sections + --gc-sections                 no change: the default linker script
#                                                       keeps every .pdata/.xdata entry, and
#                                                       each refers to its function
# So only vexlo-tool is linked with LTO. Its libraries are compiled with the IR beside
# the code, and every other program (the tests) links that code without the LTO step.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND VEXLO_BUILD_GUI)
  add_link_options(-fno-lto)
  function(_vexlo_windows_lto)
    foreach(target vexlo_core vexlo_gui imgui imgui_backends vexlo-tool)
      target_compile_options(${target} PRIVATE -flto=auto -ffat-lto-objects)
    endforeach()
    # Plain -flto: after -fno-lto, -flto=auto does not turn it back on. Late warnings of
    # Dear ImGui's code, which is built with -w, stay off.
    target_link_options(vexlo-tool PRIVATE -flto -Wno-stringop-overflow)
    # The window system's library and the renderers' backends run a few calls a frame: built
    # for size, they keep the program under its limit at no cost a frame can measure.
    target_compile_options(glfw PRIVATE -Os)
    target_compile_options(imgui_backends PRIVATE -Os)
    # So are the tabs and the desktop's services, outside the link-time step (mixed with it,
    # -Os made GCC 12's LTO fail): they lay out a screen or answer a click a frame, while the
    # log, its view and the runner, where a flood's time goes, stay as they are
    # (3 006 464 -> 2 969 088 bytes with the verdict band).
    get_target_property(gui_sources vexlo_gui SOURCES)
    foreach(source ${gui_sources})
      if(source MATCHES "(^|/)(app|desktop)/")
        set_property(SOURCE ${source} DIRECTORY ${CMAKE_SOURCE_DIR}/src APPEND PROPERTY COMPILE_OPTIONS -fno-lto -Os)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vexlo_windows_lto)
endif()

