# Builds the Windows Installer package with wixl from vesperkeep.wxs, then adds with msibuild what
# wixl cannot write. Run as:
#   cmake -DWIXL=… -DMSIBUILD=… -DVERSION=1.0 -DEXE=vesperkeep.exe -DICON=… -DEXAMPLE=…
#         -DSTAGE=<scratch folder> -DOUTPUT=<package> -P MakeMsi.cmake
foreach(name WIXL MSIBUILD VERSION EXE ICON EXAMPLE STAGE OUTPUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "MakeMsi.cmake needs -D${name}=")
  endif()
endforeach()

# The same for every version: it ties the versions together for the upgrade.
set(upgrade_code 6A2C3F0E-7B1D-4E4A-9C55-3D8E2F1B7A90)
string(UUID product_code NAMESPACE ${upgrade_code} NAME "Vesperkeep ${VERSION}" TYPE SHA1 UPPER)

# wixl takes its sources relative to the folder it runs in.
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(COPY_FILE "${EXE}" "${STAGE}/vesperkeep.exe")
file(COPY_FILE "${ICON}" "${STAGE}/vesperkeep.ico")
file(COPY_FILE "${EXAMPLE}" "${STAGE}/dbbkcfg.txt")
set(here "${CMAKE_CURRENT_LIST_DIR}")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${ARGV0} failed:\n${out}")
  endif()
endfunction()

set(package "${STAGE}/package.msi")
run("${WIXL}" -a x64 -D "Version=${VERSION}" -D "ProductCode=${product_code}"
    -D "UpgradeCode=${upgrade_code}" -o "${package}" "${here}/vesperkeep.wxs")

set(queries
  # 7-Zip's folder: Path64 where its setup wrote one, else Path. Without either the log says so
  # in a property line, and PATH is left alone: the component that changes it is left out.
  "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('SetSevenZipFromPath64', 51, 'SEVENZIPDIR', '[SEVENZIP_PATH64]')"
  "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('SetSevenZipFromPath', 51, 'SEVENZIPDIR', '[SEVENZIP_PATH]')"
  "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('ReportSevenZipMissing', 51, 'SEVENZIP_MISSING', '7-Zip not found: HKLM\\SOFTWARE\\7-Zip has no Path or Path64, so PATH is left as it was and 7z.exe must be put on PATH or beside vesperkeep.exe by hand')"
  "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('SetSevenZipFromPath64', 'SEVENZIP_PATH64', 51)"
  "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('SetSevenZipFromPath', 'SEVENZIP_PATH AND NOT SEVENZIP_PATH64', 52)"
  "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('ReportSevenZipMissing', 'NOT SEVENZIPDIR AND NOT REMOVE~=\"ALL\"', 53)"
  "UPDATE Component SET Condition='SEVENZIPDIR' WHERE Component='SevenZipOnPath'"
  "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
  "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
  # dbbkcfg.txt from the example only where there is none, after the files are in place; as the
  # system account, since the folder is the administrators' only.
  "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('CopyExampleSettings', 3106, 'SETTINGSFOLDER', '\"[System64Folder]cmd.exe\" /c if not exist \"[SETTINGSFOLDER]dbbkcfg.txt\" copy /b \"[SETTINGSFOLDER]dbbkcfg.example.txt\" \"[SETTINGSFOLDER]dbbkcfg.txt\"')"
  "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('CopyExampleSettings', 'NOT REMOVE~=\"ALL\"', 4010)")
set(arguments)
foreach(query IN LISTS queries)
  list(APPEND arguments -q "${query}")
endforeach()
# Environment.idt: the PATH entry (=-*: set at install, removed at removal, the system's PATH;
# [~]; appends). MsiLockPermissionsEx.idt: the settings folder and all it holds may be changed by
# the system and administrators only, read by users; protected from the inherited rights of
# ProgramData, which let any user create files there.
run("${MSIBUILD}" "${package}" -i "${here}/Environment.idt" -i "${here}/MsiLockPermissionsEx.idt"
    ${arguments})
file(COPY_FILE "${package}" "${OUTPUT}")
