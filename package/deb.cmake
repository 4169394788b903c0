# The Debian package (scripts/package configures a build with -DSKYVEX_DEB=ON and runs cpack):
# the program in /usr/bin, the unit, settings in /etc and the state in /var/lib, where Debian
# keeps them. The service's user, the group of main.ini and the state folder are made by the
# maintainer scripts in package/.
set(deb_maintainer "Skyvex QVT developers <qvt@skyvex.example>")
set(deb_version "${PROJECT_VERSION}-1")

install(TARGETS qvt RUNTIME DESTINATION bin)
install(PROGRAMS $<TARGET_FILE:feed_sim> DESTINATION bin RENAME qvt-feed-sim)
# CPACK_STRIP_FILES strips installed targets only, and a target cannot be renamed.
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/qvt-feed-sim\" COMMAND_ERROR_IS_FATAL ANY)")
install(FILES package/skyvex-qvt.service DESTINATION /lib/systemd/system)
install(FILES package/sysusers.conf DESTINATION lib/sysusers.d RENAME skyvex-qvt.conf)
install(FILES package/main.ini DESTINATION /etc/skyvex-qvt PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)

# The documentation: the README, the tables' schema, the sample settings and, as examples, the
# alerting rules and the dashboard of monitoring/, and the demo feed.
set(version "${deb_version}")
set(maintainer "${deb_maintainer}")
configure_file(package/changelog.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
install(FILES README.md db/schema.sql package/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
        DESTINATION share/doc/skyvex-qvt)
install(FILES package/main.ini DESTINATION share/doc/skyvex-qvt RENAME main.ini.sample)
install(FILES monitoring/qvt.rules.yml monitoring/qvt-dashboard.json DESTINATION share/doc/skyvex-qvt/examples)
# What qvt-feed-sim plays to try the service without a game server.
install(FILES tools/demo.feed DESTINATION share/doc/skyvex-qvt/examples)
# No menu entry: the package is a service's. Its main.ini is root's and readable by the service's
# group alone, so a desktop user's window could neither read nor save it, and without it the
# window would look beside /usr/bin and run on defaults; a desktop installs its own copy with
# cmake --install, entry and all.

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skyvex-qvt)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# /etc and /lib are absolute destinations: they go into the package's tree, never the machine's.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${deb_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "statistics station for a Skyvex flight-game server")
# The synopsis is the summary above; CPack indents these lines and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "qvt receives a Skyvex flight-game server's text feed over TCP, mirrors it
into a MySQL/MariaDB database (pilots online, the current mission, flight
records), shows it in a window or runs headless as a service, and serves a
statistics web page.

The package runs it as the sandboxed systemd service skyvex-qvt, configured
in /etc/skyvex-qvt/main.ini; it is not started until it is enabled.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
# The window needs a platform plugin; the headless service needs none.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mariadb-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/package/conffiles ${CMAKE_SOURCE_DIR}/package/postinst
    ${CMAKE_SOURCE_DIR}/package/prerm ${CMAKE_SOURCE_DIR}/package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
