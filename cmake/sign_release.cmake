# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the files are staged and stripped, before
# they are zipped: signs every vexlo-tool.exe among them with osslsigncode (SHA-256)
# when a PKCS#12 key is given, and leaves them unsigned otherwise. The key and its
# password come at cpack time, so that neither is kept by the build:
#   VEXLO_SIGN_PKCS12            the .p12/.pfx file (also settable as a cache variable)
#   VEXLO_SIGN_PASSWORD_FILE     a file whose first line is its password, or
#   VEXLO_SIGN_PASSWORD          the password itself
set(key "$ENV{VEXLO_SIGN_PKCS12}")
if(key STREQUAL "")
  set(key "${CPACK_VEXLO_SIGN_PKCS12}")
endif()
if(key STREQUAL "")
  message(STATUS "vexlo-tool.exe is not signed: no VEXLO_SIGN_PKCS12 given")
  return()
endif()
if(NOT EXISTS "${key}")
  message(FATAL_ERROR "VEXLO_SIGN_PKCS12: no such file: ${key}")
endif()
if(NOT CPACK_VEXLO_OSSLSIGNCODE)
  message(FATAL_ERROR "a key is given but osslsigncode was not found when the build was configured")
endif()

set(private "")
if(NOT "$ENV{VEXLO_SIGN_PASSWORD_FILE}" STREQUAL "")
  set(password_file "$ENV{VEXLO_SIGN_PASSWORD_FILE}")
elseif(DEFINED ENV{VEXLO_SIGN_PASSWORD})
  # osslsigncode reads a password from a file only (on its command line every local user
  # could read it): a folder of our own, readable by nobody else, holds it meanwhile.
  string(RANDOM LENGTH 16 tag)
  set(private "${CPACK_TOPLEVEL_DIRECTORY}/sign-${tag}")
  file(MAKE_DIRECTORY "${private}")
  file(CHMOD "${private}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(password_file "${private}/password")
  file(WRITE "${password_file}" "$ENV{VEXLO_SIGN_PASSWORD}")
else()
  message(FATAL_ERROR "VEXLO_SIGN_PKCS12 is given without VEXLO_SIGN_PASSWORD_FILE or VEXLO_SIGN_PASSWORD")
endif()

file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/vexlo-tool.exe"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/vexlo-tool.exe")
list(REMOVE_DUPLICATES programs)
set(failure "")
if(NOT programs)
  set(failure "no vexlo-tool.exe among the staged files in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(exe IN LISTS programs)
  execute_process(COMMAND "${CPACK_VEXLO_OSSLSIGNCODE}" sign -pkcs12 "${key}" -readpass "${password_file}"
                          -h sha256 -n "${CPACK_VEXLO_PRODUCT_NAME}" -in "${exe}" -out "${exe}.signed"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    set(failure "osslsigncode could not sign ${exe}: ${out}")
    file(REMOVE "${exe}.signed")
    break()
  endif()
  file(RENAME "${exe}.signed" "${exe}")
  message(STATUS "Signed ${exe}")
endforeach()
if(private)
  file(REMOVE_RECURSE "${private}")
endif()
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
