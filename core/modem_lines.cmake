# The modem lines over a descriptor, the break and DTR pulse times, the
# pulse: part of the base, since every port reports its lines through it.
target_sources(tvx_base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/modem_lines.cpp)
