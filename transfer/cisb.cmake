# CompuServe B+: the packet link (no I/O of its own), the session (file
# layer) and its place in the program (engines, ENQ answer, start hand-over).
tvx_library(tvx_cisb SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cisb_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cisb_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cisb_session_start.cpp
  DEPS tvx_transfer tvx_base)
