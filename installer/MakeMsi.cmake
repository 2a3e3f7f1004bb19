# Builds the Windows Installer package with wixl from vesperkeep.wxs, then adds with msibuild what
# wixl cannot write: the rows of the .idt files beside this script and the component conditions.
# Run as:
#   cmake -DWIXL=… -DMSIBUILD=… -DMSIINFO=… -DICONV=… -DVERSION=1.0 -DEXE=vesperkeep.exe
#         -DSERVICE_EXE=vesperkeep-service.exe -DGUARD=SettingsGuard.dll -DCHECK=vesperkeep-check.exe
#         -DICON=… -DEXAMPLE=… -DREADME=… -DSTAGE=<scratch folder> -DOUTPUT=<package>
#         -P MakeMsi.cmake
foreach(name WIXL MSIBUILD MSIINFO ICONV VERSION EXE SERVICE_EXE GUARD CHECK ICON EXAMPLE README
             STAGE OUTPUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "MakeMsi.cmake needs -D${name}=")
  endif()
endforeach()

# Generated once (uuidgen) and the same for every version: it ties the versions together for the
# upgrade. The product code is made from it and the version (a name-based UUID), so each version
# has its own and the same version always the same one.
set(upgrade_code 6A2C3F0E-7B1D-4E4A-9C55-3D8E2F1B7A90)
string(UUID product_code NAMESPACE ${upgrade_code} NAME "Vesperkeep ${VERSION}" TYPE SHA1 UPPER)

set(here "${CMAKE_CURRENT_LIST_DIR}")

# wixl takes its sources relative to the folder it runs in.
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(COPY_FILE "${EXE}" "${STAGE}/vesperkeep.exe")
file(COPY_FILE "${SERVICE_EXE}" "${STAGE}/vesperkeep-service.exe")
file(COPY_FILE "${GUARD}" "${STAGE}/SettingsGuard.dll")
file(COPY_FILE "${CHECK}" "${STAGE}/vesperkeep-check.exe")
file(COPY_FILE "${ICON}" "${STAGE}/vesperkeep.ico")
file(COPY_FILE "${EXAMPLE}" "${STAGE}/dbbkcfg.example.txt")
file(COPY_FILE "${README}" "${STAGE}/README.txt")
file(COPY_FILE "${here}/dbbkcfg.blank.txt" "${STAGE}/dbbkcfg.blank.txt")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${ARGV0} failed:\n${out}")
  endif()
endfunction()

# schtasks /Create /XML takes a task definition in UTF-16; the source is kept in UTF-8 to be read
# and changed as text.
file(READ "${here}/logon-task.xml" task)
string(REPLACE "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" utf16_task "${task}")
if(utf16_task STREQUAL task)
  message(FATAL_ERROR "logon-task.xml does not start with the UTF-8 declaration")
endif()
# The comments are for the reader of the source: the registered task is the definition alone,
# as the Task Scheduler itself writes one.
string(REGEX REPLACE "[ \t]*<!--([^-]|-[^-])*-->[ \t]*\n?" "" utf16_task "${utf16_task}")
file(WRITE "${STAGE}/logon-task.utf-8.xml" "${utf16_task}")
execute_process(COMMAND "${ICONV}" -f UTF-8 -t UTF-16 "${STAGE}/logon-task.utf-8.xml"
                OUTPUT_FILE "${STAGE}/logon-task.xml" RESULT_VARIABLE failed)
file(READ "${STAGE}/logon-task.xml" bom LIMIT 2 HEX)
if(failed OR NOT bom STREQUAL "fffe")
  message(FATAL_ERROR "iconv did not write logon-task.xml as UTF-16 with its byte order mark")
endif()

set(package "${STAGE}/package.msi")
run("${WIXL}" -a x64 -D "Version=${VERSION}" -D "ProductCode=${product_code}"
    -D "UpgradeCode=${upgrade_code}" -o "${package}" "${here}/vesperkeep.wxs")

# Each .idt file holds the rows of one table, with comments (lines starting with #) that msibuild
# would not take. Where wixl already wrote that table, its rows are added to wixl's: msibuild
# replaces a whole table with what it imports.
set(arguments)
file(GLOB tables "${here}/*.idt")
foreach(source IN LISTS tables)
  get_filename_component(table "${source}" NAME_WE)
  file(READ "${source}" text)
  string(REGEX REPLACE "(^|\n)#[^\n]*" "\\1" text "${text}")
  string(REGEX REPLACE "\n\n+" "\n" text "${text}")
  string(REGEX REPLACE "^\n" "" text "${text}")
  string(REGEX MATCH "^[^\n]*\n[^\n]*\n[^\n]*\n" header "${text}")
  execute_process(COMMAND "${MSIINFO}" export "${package}" "${table}" RESULT_VARIABLE missing
                  OUTPUT_VARIABLE written ERROR_QUIET)
  if(NOT missing)
    # The same columns; their widths are wixl's, which differ between msitools releases (a name
    # of 64 or of 255 characters).
    string(REGEX MATCH "^[^\n]*\n" columns "${header}")
    string(FIND "${written}" "${columns}" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "${source}'s columns are not those of wixl's ${table} table:\n"
                          "${header}\nwixl's:\n${written}")
    endif()
    string(LENGTH "${header}" length)
    string(SUBSTRING "${text}" ${length} -1 rows)
    set(text "${written}${rows}")
  endif()
  file(WRITE "${STAGE}/${table}.idt" "${text}")
  list(APPEND arguments -i "${STAGE}/${table}.idt")
endforeach()

# Component conditions, which wixl cannot write (it has no <Condition> under <Component>).
# Windows Installer weighs them when a component is first installed (none is transitive), so a
# repair keeps what the install chose; an upgrade is a new install and weighs them again.
#   SevenZipOnPath   the PATH entry only where 7-Zip was found
#   LogonTask        the scheduled task, unless STARTUP=shortcut or STARTUP=service was asked for
#   StartupShortcut  the Startup entry only with STARTUP=shortcut
#   Service          the service and its program only with STARTUP=service
set(condition_SevenZipOnPath "SEVENZIPDIR")
set(condition_LogonTask "NOT STARTUP~=\"shortcut\" AND NOT STARTUP~=\"service\"")
set(condition_StartupShortcut "STARTUP~=\"shortcut\"")
set(condition_Service "STARTUP~=\"service\"")
foreach(component SevenZipOnPath LogonTask StartupShortcut Service)
  list(APPEND arguments -q "UPDATE Component SET Condition='${condition_${component}}' WHERE Component='${component}'")
endforeach()

run("${MSIBUILD}" "${package}" ${arguments})
file(COPY_FILE "${package}" "${OUTPUT}")
