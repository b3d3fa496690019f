# Writes the build date header named by OUTPUT unless it already holds today's date
# (cmake -DOUTPUT=... -P WriteBuildDate.cmake; see BuildDate.cmake).
string(TIMESTAMP day "%Y-%m-%d" UTC)
set(content "// Generated before each build by cmake/WriteBuildDate.cmake; do not edit.
#pragma once

// The day (UTC) this program was built, for its --version line.
#define KORVEX_BUILD_DATE_TEXT \"${day}\"
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
