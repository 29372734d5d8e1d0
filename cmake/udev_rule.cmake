# The udev rule that lets members of the plugdev group open a brick over USB. Under the /usr
# or /usr/local prefix it lands where udev reads it; under another the install says to copy it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/70-ostrel-nxt.rules
  DESTINATION ${OSTREL_UDEV_RULES_DIR} COMPONENT tool)
# Packaging stages the install under DESTDIR; the package's users need no hint.
install(CODE "set(lDir \"${OSTREL_UDEV_RULES_DIR}\")" COMPONENT tool)
install(CODE [[
  if(NOT "$ENV{DESTDIR}")
    if(NOT IS_ABSOLUTE "${lDir}")
      set(lDir "${CMAKE_INSTALL_PREFIX}/${lDir}")
    endif()
    if(lDir MATCHES "^(/usr|/usr/local)?/lib/udev/rules.d/?$|^/etc/udev/rules.d/?$")
      message(STATUS "udev rule installed; to apply it to bricks plugged in now: "
        "sudo udevadm control --reload-rules && sudo udevadm trigger")
    else()
      message(STATUS "udev does not read ${lDir}: copy 70-ostrel-nxt.rules to /etc/udev/rules.d "
        "(or configure with -DOSTREL_UDEV_RULES_DIR=/etc/udev/rules.d), then run "
        "sudo udevadm control --reload-rules && sudo udevadm trigger")
    endif()
  endif()
]] COMPONENT tool)
