# Cross-compiling imzala.exe for Windows x86-64 on Debian with mingw-w64 (POSIX threads variant,
# whose libstdc++ links statically together with winpthread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(imzala_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${imzala_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${imzala_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${imzala_mingw}-windres)

# Headers and libraries come from the target's tree only, never from the Linux system.
# Debian packages no mingw-w64 libsodium: betikler/sodyum_mingw.sh builds Debian's source package
# into a cache of its own, which is searched as a second root.
if(NOT DEFINED IMZALA_SODYUM_MINGW)
  if(DEFINED ENV{IMZALA_SODYUM_MINGW})
    set(IMZALA_SODYUM_MINGW $ENV{IMZALA_SODYUM_MINGW})
  else()
    set(IMZALA_SODYUM_MINGW /var/cache/imzala/libsodium-mingw)
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${imzala_mingw} ${IMZALA_SODYUM_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
