# Run by `cmake --install`: the desktop entry, the service unit and the bin/qvt link need the installed program's
# path, and the prefix is known only now (--prefix, DESTDIR). The entry starts the program in
# its own folder so that QVT_last.log lands beside main.ini rather than in the user's home.
set(app_dir "${CMAKE_INSTALL_PREFIX}/lib/skyvex-qvt")
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(app_dir MATCHES "[\"`$%\\]")
    message(FATAL_ERROR "the desktop entry cannot name a path with \" ` $ % or \\ in it: ${app_dir}")
endif()

set(entry "${root}/share/applications/skyvex-qvt.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/skyvex-qvt.desktop.in" "${entry}" @ONLY)

set(link "${root}/bin/qvt")
message(STATUS "Installing: ${link} -> ../lib/skyvex-qvt/qvt")
file(MAKE_DIRECTORY "${root}/bin")
file(REMOVE "${link}")
file(CREATE_LINK "../lib/skyvex-qvt/qvt" "${link}" SYMBOLIC)

# The service unit for the headless mode; systemd is pointed at it by its full path.
set(unit "${root}/lib/systemd/system/skyvex-qvt.service")
message(STATUS "Installing: ${unit}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/skyvex-qvt.service.in" "${unit}" @ONLY)

list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}" "${link}" "${unit}")
