# The day the programs were built, for their --version line. A header is written before
# every build and rewritten only when the day has changed, so that on the same day nothing
# is rebuilt for it; only the programs' main files include it, so a new day rebuilds those
# few files, never the libraries or the tests. The day follows SOURCE_DATE_EPOCH when that
# is set (reproducible packages).
set(KORVEX_BUILD_DATE_DIR ${CMAKE_BINARY_DIR}/generated/build_date)
set(korvex_build_date_header ${KORVEX_BUILD_DATE_DIR}/korvex/build_date.h)
add_custom_target(korvex_build_date
                  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${korvex_build_date_header}
                          -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildDate.cmake
                  BYPRODUCTS ${korvex_build_date_header}
                  VERBATIM)

# Lets a program's main file include "korvex/build_date.h".
function(korvex_use_build_date target)
  add_dependencies(${target} korvex_build_date)
  target_include_directories(${target} PRIVATE ${KORVEX_BUILD_DATE_DIR})
endfunction()
