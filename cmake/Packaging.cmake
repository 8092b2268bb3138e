# What `cmake --install` puts where, and the Debian package made from it by CPack:
#
#   bin/harrissift-demo, -live, -match, -clipgen    the programs that were built
#   share/harrissift/                               the sample pictures the demo reads
#   share/man/man1/harrissift-*.1.gz                a manual page for every program
#   share/doc/harrissift/                           README.md and LICENSE
#   lib/python3/dist-packages/harrissift*.so, .pyi  the Python module, when built (the folder
#                                                   is the interpreter's own for the prefix)
#
#   cmake --install build --prefix /opt/harrissift
#   cpack --config build/CPackConfig.cmake -G DEB    (writes harrissift_<version>_<arch>.deb)
#
# On Windows everything goes into one folder, and CPack makes the ZIP download (see below).
#
# Included at the end of the top-level CMakeLists.txt, after every program target exists.

include(GNUInstallDirs)

set(HARRISSIFT_BIN_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
set(HARRISSIFT_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/harrissift)
set(HARRISSIFT_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/harrissift)
# On Windows one folder holds everything, as the ZIP download unpacks it: the programs, the
# sample pictures beside them (the demo reads them from the folder it is started in), the
# README, the licence and licences/ with the texts of what the programs link in.
if(WIN32)
  set(HARRISSIFT_BIN_INSTALL_DIR .)
  set(HARRISSIFT_DATA_INSTALL_DIR .)
  set(HARRISSIFT_DOC_INSTALL_DIR .)
endif()

foreach(program harrissift-demo harrissift-live harrissift-match harrissift-clipgen)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${HARRISSIFT_BIN_INSTALL_DIR})
  endif()
endforeach()

# The programs link the compiler's runtime (libgcc, libstdc++) and the mingw-w64 runtime with
# winpthreads statically, the matcher also CLI11 and nlohmann-json; their licence texts are the
# copyright files of the Debian packages that provide them to the cross build.
if(WIN32)
  set(_licences
    "gcc-runtime=/usr/share/doc/gcc-mingw-w64-base/copyright"
    "mingw-w64-runtime=/usr/share/doc/mingw-w64-x86-64-dev/copyright")
  if(TARGET harrissift-match)
    list(APPEND _licences "CLI11=/usr/share/doc/libcli11-dev/copyright"
      "nlohmann-json=/usr/share/doc/nlohmann-json3-dev/copyright")
  endif()
  # The video programs link FFmpeg, cross-built from Debian's source package (its copyright
  # file and the LGPL 2.1 it is under in this configuration, kept by tools/windows-ffmpeg.sh),
  # and zlib, which FFmpeg uses.
  if(TARGET capture_video)
    list(APPEND _licences "FFmpeg=${HARRISSIFT_FFMPEG_PREFIX}/share/doc/ffmpeg/copyright"
      "FFmpeg-LGPL-2.1=${HARRISSIFT_FFMPEG_PREFIX}/share/doc/ffmpeg/COPYING.LGPLv2.1"
      "zlib=/usr/share/doc/libz-mingw-w64-dev/copyright")
  endif()
  # The programs that read pictures link libjpeg where it was cross-built from Debian's
  # libjpeg-turbo source package (its copyright file and licence summary, kept by
  # tools/windows-libjpeg.sh); PNG, and JPEG otherwise, come from Windows itself.
  if((TARGET harrissift-match OR TARGET harrissift-live OR TARGET harrissift-clipgen) AND
     HARRISSIFT_WITH_JPEG AND HARRISSIFT_WINDOWS_LIBJPEG_PREFIX)
    list(APPEND _licences
      "libjpeg-turbo=${HARRISSIFT_WINDOWS_LIBJPEG_PREFIX}/share/doc/libjpeg-turbo/copyright"
      "libjpeg-turbo-LICENSE=${HARRISSIFT_WINDOWS_LIBJPEG_PREFIX}/share/doc/libjpeg-turbo/LICENSE.md")
  endif()
  foreach(_licence ${_licences})
    string(REPLACE "=" ";" _licence "${_licence}")
    list(GET _licence 0 _name)
    list(GET _licence 1 _file)
    if(NOT EXISTS ${_file})
      message(FATAL_ERROR "The licence text of ${_name} (${_file}) is missing: run tools/install-deps.sh windows")
    endif()
    install(FILES ${_file} DESTINATION licences RENAME ${_name}.txt)
  endforeach()
endif()

# The demo reads these two names from its working directory.
install(FILES
    ${PROJECT_SOURCE_DIR}/data/training_image.bmp
    ${PROJECT_SOURCE_DIR}/data/scene_left.bmp
    ${PROJECT_SOURCE_DIR}/data/scene_pose.txt
  DESTINATION ${HARRISSIFT_DATA_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${HARRISSIFT_DOC_INSTALL_DIR})

# The manual pages, made by the build from each program's --help text (so that they cannot
# drift from the programs), the demo's, which takes no options, from app/harrissift-demo.txt.
# Running a program needs the build machine to run it: a cross build runs it through its
# emulator (CMAKE_CROSSCOMPILING_EMULATOR, qemu-user for aarch64) and without one has no
# manual pages made from --help; Windows has no manual pages.
# project_man_page(PROGRAM [TEXT file])
function(project_man_page program)
  cmake_parse_arguments(ARG "" "TEXT" "" ${ARGN})
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  if(ARG_TEXT)
    set(source -DTEXT=${ARG_TEXT})
    set(depends ${ARG_TEXT})
    set(from "${ARG_TEXT}")
  else()
    set(source -DPROGRAM=$<TARGET_FILE:${program}> "-DRUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}")
    set(depends ${program})
    set(from "its --help text")
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} ${source} -DNAME=${program} -DVERSION=${PROJECT_VERSION}
      -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Writing the manual page of ${program} from ${from}"
    VERBATIM)
  add_custom_target(${program}-man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
if(NOT WIN32 AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
  foreach(program harrissift-live harrissift-match harrissift-clipgen)
    if(TARGET ${program})
      project_man_page(${program})
    endif()
  endforeach()
  if(TARGET harrissift-demo)
    project_man_page(harrissift-demo TEXT ${PROJECT_SOURCE_DIR}/app/harrissift-demo.txt)
  endif()
endif()

# The Python module and its type stub go into the folder the interpreter reads packages from
# under the prefix. The prefix is known only when installing (the Debian package installs
# with /usr, a user with /usr/local, ~/.local or another), so the folder is chosen then:
# Debian's interpreter reads the packaged modules of /usr from lib/python3/dist-packages and
# those of other prefixes (/usr/local) from lib/python3.N/dist-packages, other interpreters
# from lib/python3.N/site-packages; the user's own prefix (~/.local) has its site-packages.
# HARRISSIFT_PYTHON_INSTALL_DIR (relative to the prefix) overrides the choice.
if(TARGET harrissift)
  set(HARRISSIFT_PYTHON_INSTALL_DIR "" CACHE STRING
    "Folder of the Python module under the install prefix; empty: the interpreter's own")
  execute_process(COMMAND ${Python3_EXECUTABLE} -c
      "import site, sysconfig; print('deb_system' in sysconfig.get_scheme_names()); print(site.getuserbase())"
    OUTPUT_VARIABLE _python_facts OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" _python_facts "${_python_facts}")
  list(GET _python_facts 0 _debian_python)
  list(GET _python_facts 1 _python_user_base)
  set(_python_version python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  set(_python_user_dir lib/${_python_version}/site-packages)
  if(_debian_python STREQUAL "True")
    set(_python_system_dir lib/python3/dist-packages)
    set(_python_local_dir lib/${_python_version}/dist-packages)
  else()
    set(_python_system_dir lib/${_python_version}/site-packages)
    set(_python_local_dir lib/${_python_version}/site-packages)
  endif()
  install(CODE "
    set(_python_dir \"${HARRISSIFT_PYTHON_INSTALL_DIR}\")
    if(NOT _python_dir AND CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(_python_dir ${_python_system_dir})
    elseif(NOT _python_dir AND CMAKE_INSTALL_PREFIX STREQUAL \"${_python_user_base}\")
      set(_python_dir ${_python_user_dir})
    elseif(NOT _python_dir)
      set(_python_dir ${_python_local_dir})
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${_python_dir}\" TYPE MODULE
      FILES \"$<TARGET_FILE:harrissift>\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${_python_dir}\" TYPE FILE
      FILES \"${PROJECT_SOURCE_DIR}/python/harrissift.pyi\")")
endif()

# The package is this project's own; inside another project that project packages itself.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_PACKAGE_NAME harrissift)
set(CPACK_PACKAGE_VENDOR "The HarrisSIFT developers")
set(CPACK_PACKAGE_CONTACT "The HarrisSIFT developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "feature-based planar object recognition demo")
set(CPACK_PACKAGE_DESCRIPTION
  "HarrisSIFT learns one planar object from a training picture and finds it again in the \
frames of a camera: Harris corners on three scale levels with 128-value SIFT-style \
descriptors, kd-tree best-bin-first matching and RANSAC with an affine model. The package \
holds the demo with its window (harrissift-demo), the same window over a camera or a video \
file (harrissift-live, when built), the command-line matcher for picture files \
(harrissift-match), the generator of a test clip with known poses (harrissift-clipgen, when \
built), the sample pictures in /usr/share/harrissift and, when built, the Python module \
harrissift over numpy arrays.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION})
if(WIN32)
  # The Windows download: harrissift-<version>-windows-x86_64.zip, one folder inside.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
# A cross build's package is for its target, named as Debian names the processor (CPack would
# take the build machine's architecture).
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The shared libraries the programs link give the Depends line (dpkg-shlibdeps). Qt loads its
# X11 platform plugin from libqt6gui6, which the demo depends on anyway; the OpenGL pane needs
# a Mesa driver and the labels a font, which nothing links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(_package_depends "")
if(TARGET harrissift-demo)
  list(APPEND _package_depends "libgl1-mesa-dri" "fonts-dejavu-core | fonts-freefont-ttf")
endif()
# The Python module is part of this package (not a package of its own): it needs the
# interpreter version it was built for and numpy, which nothing links.
if(TARGET harrissift)
  math(EXPR _python_next_minor "${Python3_VERSION_MINOR} + 1")
  list(APPEND _package_depends
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~)"
    "python3 (<< ${Python3_VERSION_MAJOR}.${_python_next_minor})" "python3-numpy")
endif()
list(JOIN _package_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
