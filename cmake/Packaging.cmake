# The Debian package: cmake --build build --target package makes orvane_<version>_amd64.deb
# in the build folder (scripts/package.sh makes it from a clean tree).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${ORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "attendance desk and records of a training school")
set(CPACK_PACKAGE_DESCRIPTION
  "A check-in desk that finds a student by number, typed or read from a card,
shows the details, photo and courses, speaks a greeting, prompt or warning
and records the check-in. Around it the school keeps its students with
photos and course enrolments, teachers, projects, shifts and courses, lists
and exports today's check-ins, charts them, and restores its database from
a backup or imports students from a spreadsheet. The texts are Chinese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found by the library scan: espeak-ng and its Mandarin voice's data, the CJK
# font the windows use, Qt's X11 platform plugin, its Chinese translations and the SVG
# plugin that draws the window icon.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libespeak-ng1, espeak-ng-data, fonts-wqy-microhei, qt6-qpa-plugins, qt6-translations-l10n, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build" "/\\\\.git")
include(CPack)
