# Fails unless VERSION is a release number as the programs show it: three
# plain decimal numbers major.minor.patch, without leading zeros. The About
# box prints each number ("Version 1.2.2"), the tools and the packages the text
# as it stands; only then do they read the same.
#
# version/CMakeLists.txt includes it for project()'s version; the tests run it
# as cmake -DVERSION=... -P check_version.cmake.
set(number "(0|[1-9][0-9]*)")
if(NOT VERSION MATCHES "^${number}\\.${number}\\.${number}$")
  message(FATAL_ERROR "project(VERSION ${VERSION}): the version must be major.minor.patch, "
                      "three plain decimal numbers without leading zeros, e.g. 1.2.2")
endif()
