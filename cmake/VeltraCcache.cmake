# ccache for every compile when it is installed (-DVELTRA_CCACHE=OFF to build without it). Its base folder
# is the folder above the source tree, so that the paths ccache hashes are relative to it: a fresh clone
# beside the developer's own (/work/veltra and /work/ci-clone, say) hits what the developer's builds left
# in the cache. With the base folder set, __FILE__ is a relative path; a test finds the source tree through
# VELTRA_SOURCE_DIR instead. The sloppiness lets ccache cache the precompiled headers (cmake/VeltraPch.cmake)
# and the compiles that use them; the build folder is left out of the hash (the debug information of a hit
# names the folder of the build that filled the cache).
# A launcher given on the command line (-DCMAKE_CXX_COMPILER_LAUNCHER=...) is kept as it is.
option(VELTRA_CCACHE "Compile through ccache when it is installed" ON)
if(VELTRA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VELTRA_CCACHE_PROGRAM ccache)
  if(VELTRA_CCACHE_PROGRAM)
    get_filename_component(veltra_ccache_base ${CMAKE_SOURCE_DIR} DIRECTORY)
    set(veltra_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${veltra_ccache_base} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${VELTRA_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${veltra_launcher})
    set(CMAKE_C_COMPILER_LAUNCHER ${veltra_launcher})
    message(STATUS "ccache: ${VELTRA_CCACHE_PROGRAM}, base folder ${veltra_ccache_base}")
  endif()
endif()
