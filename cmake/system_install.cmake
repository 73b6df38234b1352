# The layout of a system-wide install on Linux (the Debian package, scripts/package): the programs in
# bin/, the read-only resources in share/tarnwell (found there relative to bin/), the desktop entry,
# the icon in the hicolor theme's sizes and the man pages. Each user's files then go to that user's
# own folders, since the program folder is not theirs to write.
include(GNUInstallDirs)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

install(TARGETS tarnwell tarnwell-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES assets/tarnwell.png assets/tarnwell.svg assets/prices.json DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnwell/assets)
install(DIRECTORY website/static/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnwell/website/static)
install(FILES packaging/linux/tarnwell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(icon_outputs)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256 512)
  set(icon "${CMAKE_BINARY_DIR}/icons/${size}/tarnwell.png")
  add_custom_command(OUTPUT "${icon}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/icons/${size}"
    COMMAND "${RSVG_CONVERT}" -w ${size} -h ${size} "${CMAKE_SOURCE_DIR}/assets/tarnwell.svg" -o "${icon}"
    DEPENDS "${CMAKE_SOURCE_DIR}/assets/tarnwell.svg" VERBATIM)
  list(APPEND icon_outputs "${icon}")
  install(FILES "${icon}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES assets/tarnwell.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Man pages compressed without a time stamp, so the package is the same for the same sources.
set(man_outputs)
foreach(page IN ITEMS tarnwell.1 tarnwell-cli.1)
  set(out "${CMAKE_BINARY_DIR}/man/${page}.gz")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/man"
    COMMAND sh -c "\"$1\" -9n < \"$2\" > \"$3\"" sh "${GZIP}" "${CMAKE_BINARY_DIR}/man-pages/${page}" "${out}"
    DEPENDS "${CMAKE_BINARY_DIR}/man-pages/${page}" VERBATIM)
  list(APPEND man_outputs "${out}")
  install(FILES "${out}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

add_custom_target(tarnwell_system_files ALL DEPENDS ${icon_outputs} ${man_outputs})
