# The compiler and linker flags Debian builds its packages with: fortify, stack protector,
# format checks, relro and bindnow (hardening=+all), read from dpkg-buildflags when configuring.
# -ffile-prefix-map follows the folder dpkg-buildflags runs in, so it runs in the source folder.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(vesperkeep_dpkg_buildflag name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE value
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

vesperkeep_dpkg_buildflag(CPPFLAGS cppflags)
vesperkeep_dpkg_buildflag(CFLAGS cflags)
vesperkeep_dpkg_buildflag(CXXFLAGS cxxflags)
vesperkeep_dpkg_buildflag(LDFLAGS ldflags)
message(STATUS "dpkg-buildflags: CPPFLAGS=${cppflags} CXXFLAGS=${cxxflags} LDFLAGS=${ldflags}")

string(APPEND CMAKE_C_FLAGS " ${cppflags} ${cflags}")
string(APPEND CMAKE_CXX_FLAGS " ${cppflags} ${cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ldflags}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${ldflags}")
