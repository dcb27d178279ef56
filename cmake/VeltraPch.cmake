# Precompiled headers for every target: the standard library and Qt headers most sources include are
# compiled once per build into a few shared headers, and every target that builds with veltra_warnings
# reuses the one that fits it:
#   core     the standard library, Qt Core                        (every target)
#   widgets  core and Qt Widgets                                  (targets that reach Qt6::Widgets)
#   test     core or widgets, and GoogleTest with GoogleMock      (targets that link GTest::gtest)
# A target reuses a shared header only when its compile flags are the same as the header's (same
# configuration, same warnings and sanitizers from veltra_warnings, position-independent code), so a
# header of each kind is built by a small target of its own, `veltra_pch_<kind>`, with those flags.
# veltra_precompile_all() runs at the end of the top-level CMakeLists.txt and walks every target of the
# tree, so a new library, program or test gets its header without a line of its own.
# A target sets DISABLE_PRECOMPILE_HEADERS to opt out; -DVELTRA_PCH=OFF turns them off everywhere (to
# check that each source includes what it uses).

option(VELTRA_PCH "Precompiled headers for the standard library, Qt and GoogleTest" ON)
if(VELTRA_PCH)
  # The audio libraries' pkg-config flags compile the audio layer with -pthread, and clang refuses a header
  # precompiled without it: every target compiles with it, so that one header fits them all.
  target_compile_options(veltra_warnings INTERFACE -pthread)
endif()

set(VELTRA_PCH_CORE
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <thread> <vector>
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QList>
  <QObject> <QProcess> <QRegularExpression> <QSet> <QString> <QStringList> <QTemporaryDir> <QThread> <QTimer>)
set(VELTRA_PCH_WIDGETS
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QImage> <QLabel> <QLineEdit> <QListWidget>
  <QMessageBox> <QPainter> <QPushButton> <QSpinBox> <QToolButton> <QWidget>)
set(VELTRA_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# veltra__reaches(target wanted out): whether `target` links `wanted`, directly or through the usage
# requirements of what it links.
function(veltra__reaches target wanted out)
  set(seen "")
  set(todo ${target})
  set(found FALSE)
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL wanted)
      set(found TRUE)
      break()
    endif()
    set(libs "")
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    if(t STREQUAL target AND NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${t} LINK_LIBRARIES)
      if(own)
        list(APPEND libs ${own})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(lib IN LISTS libs)
      # $<LINK_ONLY:x> carries no headers; other generator expressions are not followed.
      if(NOT lib MATCHES "^\\$<" AND TARGET ${lib})
        get_target_property(aliased ${lib} ALIASED_TARGET)
        if(aliased)
          set(lib ${aliased})
        endif()
        list(APPEND todo ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# veltra__pch_donor(kind out): the target that builds the shared header `kind` (core, widgets, core-test,
# widgets-test), made on first use.
function(veltra__pch_donor kind out)
  string(REPLACE "-" "_" name "veltra_pch_${kind}")
  if(NOT TARGET ${name})
    set(src ${CMAKE_BINARY_DIR}/veltra_pch/${name}.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// The shared precompiled header's own translation unit (cmake/VeltraPch.cmake).\n")
    endif()
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${src})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
    set(headers ${VELTRA_PCH_CORE})
    target_link_libraries(${name} PRIVATE Qt6::Core veltra_warnings)
    if(kind MATCHES "^widgets")
      list(APPEND headers ${VELTRA_PCH_WIDGETS})
      target_link_libraries(${name} PRIVATE Qt6::Widgets)
    endif()
    if(kind MATCHES "test$")
      list(APPEND headers ${VELTRA_PCH_TEST})
      target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    endif()
    target_precompile_headers(${name} PRIVATE ${headers})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# veltra__targets(dir out): the targets defined in `dir` and below.
function(veltra__targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    veltra__targets(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# veltra_precompile_all(): every C++ target of the tree that builds with veltra_warnings reuses the shared
# header that fits it.
function(veltra_precompile_all)
  if(NOT VELTRA_PCH)
    return()
  endif()
  veltra__targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(off ${t} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(own ${t} LINK_LIBRARIES)
    get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(headers ${t} PRECOMPILE_HEADERS)
    if(off OR NOT "veltra_warnings" IN_LIST own OR reused OR headers OR t MATCHES "^veltra_pch_")
      continue()
    endif()
    veltra__reaches(${t} Qt6::Widgets widgets)
    if(widgets)
      set(kind widgets)
    else()
      set(kind core)
    endif()
    if("GTest::gtest" IN_LIST own)
      string(APPEND kind "-test")
    endif()
    veltra__pch_donor(${kind} donor)
    set_property(TARGET ${t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${donor})
  endforeach()
endfunction()
