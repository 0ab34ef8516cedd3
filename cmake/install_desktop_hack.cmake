# Run by `cmake --install` (included from the install code of the top-level
# CMakeLists.txt, which sets the _vantrel_* variables first): the saver's
# description for the desktop screen saver's settings program, and the links
# to the installed program from the folder where the desktop's saver looks
# for hacks and from the program folder.
#
# The folders are chosen here, at install time, from the prefix this install
# goes to (`--prefix` may differ from the configured one): the desktop
# saver's own folders when the prefix is the system's (/usr or /usr/local),
# else folders under the prefix, so that an install into any other prefix
# makes nothing outside it. VANTREL_HACK_DIR and VANTREL_HACK_CONFIG_DIR,
# when configured, name the folders whatever the prefix. DESTDIR is put
# before every path, as for the other installed files.
#
# The links go into the install manifest as the files do (without DESTDIR),
# so that removing what it lists leaves none behind.
#
# Not a function: file(INSTALL) and the manifest list are kept in the scope
# of the install script.

if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$")
  set(_vantrel_hacks /usr/libexec/xscreensaver)
  set(_vantrel_hack_config /usr/share/xscreensaver/config)
else()
  set(_vantrel_hacks "${CMAKE_INSTALL_PREFIX}/libexec/xscreensaver")
  set(_vantrel_hack_config "${CMAKE_INSTALL_PREFIX}/share/xscreensaver/config")
endif()
if(NOT _vantrel_hack_dir STREQUAL "")
  set(_vantrel_hacks "${_vantrel_hack_dir}")
endif()
if(NOT _vantrel_hack_config_dir STREQUAL "")
  set(_vantrel_hack_config "${_vantrel_hack_config_dir}")
endif()

# Folders given relative to the prefix, as GNUInstallDirs allows.
foreach(_vantrel_folder _vantrel_home _vantrel_bin _vantrel_hacks _vantrel_hack_config)
  if(NOT IS_ABSOLUTE "${${_vantrel_folder}}")
    set(${_vantrel_folder} "${CMAKE_INSTALL_PREFIX}/${${_vantrel_folder}}")
  endif()
endforeach()

file(INSTALL "${_vantrel_hack_description}" DESTINATION "${_vantrel_hack_config}")

foreach(_vantrel_path "${_vantrel_hacks}/vantrel" "${_vantrel_bin}/vantrel")
  set(_vantrel_link "$ENV{DESTDIR}${_vantrel_path}")
  get_filename_component(_vantrel_folder "${_vantrel_link}" DIRECTORY)
  file(MAKE_DIRECTORY "${_vantrel_folder}")
  file(CREATE_LINK "${_vantrel_home}/vantrel" "${_vantrel_link}" SYMBOLIC)
  message(STATUS "Installing: ${_vantrel_link} -> ${_vantrel_home}/vantrel")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_vantrel_path}")
endforeach()
