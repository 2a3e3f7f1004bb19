# The Windows Installer package, built on Linux with Debian's wixl and msibuild (msitools):
# vesperkeep_add_msi(TARGET VERSION OUTPUT) adds TARGET, which builds the package of vesperkeep.exe
# and vesperkeep-service.exe as version VERSION into OUTPUT, as part of the build.
find_program(VESPERKEEP_WIXL wixl)
find_program(VESPERKEEP_MSIBUILD msibuild)
find_program(VESPERKEEP_MSIINFO msiinfo)
# For the logon task's definition in UTF-16 (glibc's, in every Debian).
find_program(VESPERKEEP_ICONV iconv)
if(VESPERKEEP_WIXL AND VESPERKEEP_MSIBUILD AND VESPERKEEP_MSIINFO AND VESPERKEEP_ICONV)
  set(VESPERKEEP_MSI_TOOLS ON CACHE INTERNAL "")
elseif(CMAKE_HOST_UNIX)
  message(FATAL_ERROR "The Windows build needs wixl, msibuild, msiinfo and iconv for its installer "
                      "(apt-get install wixl msitools, or scripts/install-deps)")
else()
  set(VESPERKEEP_MSI_TOOLS OFF CACHE INTERNAL "")
  message(STATUS "No wixl, msibuild, msiinfo or iconv: the Windows Installer package is not built")
endif()

# The custom actions that put a planted settings file aside and write the logon task
# (SettingsGuard.cpp): a DLL the package installs beside the program and runs from there, with
# nothing linked in at run time but the system's own DLLs. Of the core it takes the system's error
# text alone, compiled in rather than linked with the whole library.
if(VESPERKEEP_MSI_TOOLS AND NOT TARGET vesperkeep_settings_guard)
  add_library(vesperkeep_settings_guard SHARED ${PROJECT_SOURCE_DIR}/installer/SettingsGuard.cpp
              ${PROJECT_SOURCE_DIR}/settings/SystemErrorTextWindows.cpp)
  set_target_properties(vesperkeep_settings_guard PROPERTIES PREFIX "" OUTPUT_NAME SettingsGuard)
  target_include_directories(vesperkeep_settings_guard PRIVATE ${PROJECT_SOURCE_DIR})
  # -lmsi: the package's own target is named msi.
  target_link_libraries(vesperkeep_settings_guard PRIVATE -lmsi advapi32)
  target_link_options(vesperkeep_settings_guard PRIVATE -static -static-libgcc -static-libstdc++
                      $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()

function(vesperkeep_add_msi target version output)
  if(NOT VESPERKEEP_MSI_TOOLS)
    return()
  endif()
  set(installer ${PROJECT_SOURCE_DIR}/installer)
  set(icon ${PROJECT_SOURCE_DIR}/ui/resources/vesperkeep.ico)
  set(example ${PROJECT_SOURCE_DIR}/examples/windows/dbbkcfg.txt)
  set(readme ${PROJECT_SOURCE_DIR}/examples/windows/README.txt)
  file(GLOB tables ${installer}/*.idt)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DWIXL=${VESPERKEEP_WIXL} -DMSIBUILD=${VESPERKEEP_MSIBUILD}
            -DMSIINFO=${VESPERKEEP_MSIINFO} -DICONV=${VESPERKEEP_ICONV} -DVERSION=${version}
            -DEXE=$<TARGET_FILE:vesperkeep> -DSERVICE_EXE=$<TARGET_FILE:vesperkeep-service>
            -DGUARD=$<TARGET_FILE:vesperkeep_settings_guard>
            -DCHECK=$<TARGET_FILE:vesperkeep-check>
            -DICON=${icon} -DEXAMPLE=${example} -DREADME=${readme}
            -DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/${target}-stage -DOUTPUT=${output}
            -P ${installer}/MakeMsi.cmake
    DEPENDS vesperkeep vesperkeep-service vesperkeep_settings_guard vesperkeep-check
            ${installer}/MakeMsi.cmake ${installer}/vesperkeep.wxs ${tables}
            ${installer}/logon-task.xml ${installer}/dbbkcfg.blank.txt ${icon} ${example} ${readme}
    COMMENT "Building ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
