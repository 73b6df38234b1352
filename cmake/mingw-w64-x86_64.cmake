# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, for std::thread).
# The Windows libraries come from the prefix that scripts/build-windows-deps builds, named by
# TARNWELL_WINDOWS_PREFIX (environment, so that CMake's test projects see it as well).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{TARNWELL_WINDOWS_PREFIX})
  list(APPEND CMAKE_FIND_ROOT_PATH "$ENV{TARNWELL_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "$ENV{TARNWELL_WINDOWS_PREFIX}")
  # pkg-config finds the prefix's packages only, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "$ENV{TARNWELL_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
# Qt's host tools (moc, rcc, uic) are the build machine's Qt 6 of the same version.
if(NOT DEFINED QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
