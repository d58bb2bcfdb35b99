# Cross-build for 64-bit Windows with Debian's mingw-w64 in its posix thread model (the win32
# model has no std::mutex or std::condition_variable). The compilers are named directly, so the
# system's x86_64-w64-mingw32-g++ alternative stays as it is.
#
# TONQUILL_WINDOWS_PREFIX: the folder holding Qt and the libraries built for Windows
# (scripts/windows makes it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TONQUILL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(TONQUILL_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TONQUILL_WINDOWS_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${TONQUILL_WINDOWS_PREFIX})
  # pkg-config reads the Windows libraries' files only, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} ${TONQUILL_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
# Programs (moc, uic, rcc, pkg-config) run on the build machine; headers, libraries and
# packages come from the Windows side only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
