# Cross-compiling for 64-bit Windows with MinGW-w64 (posix thread model, so that std::thread
# works). Used by scripts/cross-build-windows.sh; VEXLO_WX_PREFIX names the wxWidgets build of
# scripts/build-wx-windows.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXLO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEXLO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXLO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXLO_MINGW_TRIPLE}-windres)

# Look for libraries and headers (zlib) only in the MinGW sysroot, never in the host's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${VEXLO_MINGW_TRIPLE})
if(DEFINED VEXLO_WX_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VEXLO_WX_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run without the MinGW runtime DLLs (libstdc++, libgcc, winpthread, zlib) beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

# Windows 10 API level (asio and the COM API ask for it).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)

# Header-only libraries of the host (asio, nlohmann) come through a folder that holds links to
# just them: the host's /usr/include itself would pull in glibc headers.
if(DEFINED VEXLO_CROSS_HEADER_DIR)
  include_directories(SYSTEM ${VEXLO_CROSS_HEADER_DIR})
endif()
