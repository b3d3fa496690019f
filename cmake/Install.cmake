# What `cmake --install` (and the packages made from it) puts where: the four programs, the
# demo firmware files, the documentation, the manual pages, shell completion and the desktop
# integration of the window (entry, icons, the .qfw file type).
include(GNUInstallDirs)

set(KORVEX_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# Manual pages and the package's change log are installed compressed, as Debian's policy
# asks (gzip -9n: no name or time stamp inside, so the same page gives the same bytes).
set(korvex_compressed_dir ${CMAKE_BINARY_DIR}/compressed)
set(korvex_compressed_files "")
function(korvex_compress source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${korvex_compressed_dir}
                     COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${source} ${output}
                     DEPENDS ${source}
                     VERBATIM)
  list(APPEND korvex_compressed_files ${output})
  set(korvex_compressed_files ${korvex_compressed_files} PARENT_SCOPE)
endfunction()

# Each program, with its manual page where manual pages are read.
foreach(program korvex korvex-cli korvex-qfw korvex-panel)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(UNIX)
      korvex_compress(${KORVEX_PACKAGING_DIR}/man/${program}.1
                      ${korvex_compressed_dir}/${program}.1.gz)
      install(FILES ${korvex_compressed_dir}/${program}.1.gz
              DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endforeach()

# The demo files are packed with the test key: a build with another key would refuse them,
# so they are installed only with the key they were made for.
get_filename_component(korvex_key_real "${KORVEX_KEY_FILE}" REALPATH)
get_filename_component(korvex_test_key_real "${CMAKE_SOURCE_DIR}/config/test_key.bin" REALPATH)
if(korvex_key_real STREQUAL korvex_test_key_real)
  install(FILES ${CMAKE_SOURCE_DIR}/config/demo/demo_type2_v123.qfw
                ${CMAKE_SOURCE_DIR}/config/demo/demo_type2_v124.qfw
          DESTINATION ${CMAKE_INSTALL_DATADIR}/korvex/demo)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/sim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME README.simulator.md)
# The package's copyright and change log, where Debian's tools look for them.
if(UNIX)
  korvex_compress(${KORVEX_PACKAGING_DIR}/linux/changelog ${korvex_compressed_dir}/changelog.gz)
  install(FILES ${KORVEX_PACKAGING_DIR}/linux/copyright ${korvex_compressed_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  add_custom_target(korvex_compressed_docs ALL DEPENDS ${korvex_compressed_files})
endif()

if(UNIX)
  install(FILES ${KORVEX_PACKAGING_DIR}/completion/korvex-cli
                ${KORVEX_PACKAGING_DIR}/completion/korvex-qfw
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

if(UNIX AND TARGET korvex_theme_icons)
  install(FILES ${KORVEX_PACKAGING_DIR}/linux/korvex.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KORVEX_PACKAGING_DIR}/linux/korvex-mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME korvex.xml)
  get_target_property(korvex_icon_dir korvex_theme_icons KORVEX_ICON_DIR)
  install(DIRECTORY ${korvex_icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
endif()
