# Cross-building the Windows x86-64 programs on Debian with MinGW-w64
# (g++-mingw-w64-x86-64-posix). QM_WIN_SYSROOT names the folder of the Windows
# libraries (Qt in its qt/ folder, SQLCipher, libsodium, GoogleTest and
# cpp-httplib beside it): scripts/windows/sysroot.sh makes it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QM_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QM_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QM_MINGW}-windres)
set(CMAKE_AR /usr/bin/${QM_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${QM_MINGW}-ranlib CACHE FILEPATH "")

if(NOT QM_WIN_SYSROOT)
    set(QM_WIN_SYSROOT "$ENV{QM_WIN_SYSROOT}")
endif()
if(NOT QM_WIN_SYSROOT)
    message(FATAL_ERROR "QM_WIN_SYSROOT names no folder of Windows libraries (see scripts/windows/sysroot.sh)")
endif()
# Try-compiles run with a toolchain of their own: hand the folder on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QM_WIN_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${QM_MINGW} ${QM_WIN_SYSROOT} ${QM_WIN_SYSROOT}/qt)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${QM_WIN_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The Qt build tools (moc, rcc, uic) are the host's, of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
