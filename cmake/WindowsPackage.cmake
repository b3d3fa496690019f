# The Windows programs as they are shipped, and the release archives: `cpack` in the windows
# build gives korvex-<version>-win64.zip, one folder with the programs, a read-me and the
# demo firmware files, and korvex-<version>-win64-debug.zip with the programs' debug
# information for crash reports. (The Linux install rules and packages are configured
# elsewhere; this file is used only for Windows.)
set(korvex_windows_programs korvex-cli korvex-qfw)
if(TARGET korvex)
  list(APPEND korvex_windows_programs korvex)
endif()

# Every program carries the program icon and version information, as Explorer shows them.
# korvex.exe has its own resources (src/win/korvex.rc); the console programs get theirs
# from one template.
enable_language(RC)
set(KORVEX_WIN_ICON ${CMAKE_SOURCE_DIR}/src/win/res/korvex.ico)
set(korvex_description_korvex-cli "KORVEX firmware updater for SOLANTA panels, command line")
set(korvex_description_korvex-qfw "KORVEX firmware file tool")
foreach(KORVEX_PROGRAM korvex-cli korvex-qfw)
  set(KORVEX_PROGRAM_DESCRIPTION "${korvex_description_${KORVEX_PROGRAM}}")
  set(rc ${CMAKE_BINARY_DIR}/generated/resources/${KORVEX_PROGRAM}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${KORVEX_PROGRAM} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${KORVEX_PROGRAM}
                              PROPERTIES OBJECT_DEPENDS ${KORVEX_WIN_ICON})
endforeach()

# The shipped programs carry no debug information and no symbol table: both go to
# <program>.exe.debug, and the program keeps a .gnu_debuglink to it, through which gdb and
# addr2line find it to name the place of a crash. The build's own programs, which the tests
# run, stay as linked; the shipped pair is made from each under release/.
set(korvex_release_dir ${CMAKE_BINARY_DIR}/release)
set(korvex_release_files "")
foreach(program IN LISTS korvex_windows_programs)
  set(exe ${korvex_release_dir}/${program}.exe)
  add_custom_command(
    OUTPUT ${exe} ${exe}.debug
    COMMAND ${CMAKE_COMMAND} -E make_directory ${korvex_release_dir}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${program}> ${program}.exe.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${program}.exe.debug
            $<TARGET_FILE:${program}> ${program}.exe
    DEPENDS ${program}
    WORKING_DIRECTORY ${korvex_release_dir}
    COMMENT "Separating ${program}.exe from its debug information"
    VERBATIM)
  list(APPEND korvex_release_files ${exe} ${exe}.debug)
  install(PROGRAMS ${exe} DESTINATION . COMPONENT windows)
  install(FILES ${exe}.debug DESTINATION . COMPONENT debug)
endforeach()
add_custom_target(korvex_release_programs ALL DEPENDS ${korvex_release_files})

# The read-me with Windows line ends, whatever the checkout has.
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt
               ${CMAKE_BINARY_DIR}/generated/windows/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/generated/windows/README.txt DESTINATION . COMPONENT windows)
install(FILES ${CMAKE_SOURCE_DIR}/config/demo/demo_type2_v123.qfw
              ${CMAKE_SOURCE_DIR}/config/demo/demo_type2_v124.qfw
        DESTINATION demo COMPONENT windows)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME korvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME korvex-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# One archive per component: the programs, and apart from them their debug information.
set(CPACK_COMPONENTS_ALL windows debug)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_WINDOWS_FILE_NAME korvex-${PROJECT_VERSION}-win64)
set(CPACK_ARCHIVE_DEBUG_FILE_NAME korvex-${PROJECT_VERSION}-win64-debug)
include(CPack)
