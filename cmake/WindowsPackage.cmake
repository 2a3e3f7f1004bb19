# `cpack -G ZIP` in the Windows build: vesperkeep.exe, an example dbbkcfg.txt and a short text on
# where the settings file and 7z.exe go, starting at login and the shutdown right.
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/windows/dbbkcfg.txt
  ${PROJECT_SOURCE_DIR}/examples/windows/README.txt
  DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vesperkeep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_PACKAGE_FILE_NAME vesperkeep-${PROJECT_VERSION}-windows-x64)
include(CPack)
