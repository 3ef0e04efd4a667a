# Release archives, made with `cpack` in a build folder. Windows (ZIP):
#   vexlo-tool-<version>-win64.zip        the program alone (component app)
#   vexlo-tool-demo-<version>-win64.zip   a demo distribution: the program beside the
#                                         simulated device tools (component demo,
#                                         installed by tools/CMakeLists.txt)
# Linux (TGZ), from a build with VEXLO_BUNDLE_RUNTIME on:
#   vexlo-tool-<version>-linux-<processor>.tar.gz   the program alone
# Each holds its files at the top level.
if(TARGET vexlo-tool)
  install(TARGETS vexlo-tool RUNTIME DESTINATION . COMPONENT app)
endif()

set(CPACK_PACKAGE_NAME vexlo-tool)
set(CPACK_PACKAGE_VENDOR "Vexlo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Services Vexlo devices through the tools shipped beside it")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME})
endif()
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_ALL app demo)
else()
  # What a distribution drops in is the program alone.
  set(CPACK_GENERATOR TGZ)
  set(CPACK_COMPONENTS_ALL app)
endif()
set(CPACK_COMPONENTS_GROUPING IGNORE)  # one archive per component
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_APP_FILE_NAME "vexlo-tool-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_ARCHIVE_DEMO_FILE_NAME "vexlo-tool-demo-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
# Symbols are for debugging the build, not for the operator's machine.
set(CPACK_STRIP_FILES ON)
# Windows: vexlo-tool.exe signed when a key is given at cpack time (see
# cmake/sign_release.cmake); after stripping, which would break the signature.
if(WIN32)
  set(VEXLO_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 key that cpack signs vexlo-tool.exe with (or the environment variable of this name at cpack time)")
  find_program(VEXLO_OSSLSIGNCODE osslsigncode)
  set(CPACK_VEXLO_SIGN_PKCS12 "${VEXLO_SIGN_PKCS12}")
  set(CPACK_VEXLO_OSSLSIGNCODE "${VEXLO_OSSLSIGNCODE}")
  set(CPACK_VEXLO_PRODUCT_NAME "Vexlo Tool")
  set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/sign_release.cmake")
endif()
include(CPack)
