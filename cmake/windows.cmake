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
