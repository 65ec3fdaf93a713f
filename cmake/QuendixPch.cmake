# Precompiled headers: the Qt and standard headers most files include,
# compiled once per kind and reused by every target of that kind.
#
# A compiler takes a precompiled header only when the flags match, so each
# kind has a holder target with the fewest Qt modules its users all link
# (every macro the holder defines must be defined by the user too), and
# libraries and executables have holders of their own (-fPIC and -fPIE
# differ). A user whose flags do not match still builds, just without the
# saving.

set(QUENDIX_PCH_CORE
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QMutex>
  <QObject> <QRegularExpression> <QSet> <QString> <QStringList> <QVariant>
  <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory>
  <mutex> <optional> <string> <thread> <utility> <vector>)
set(QUENDIX_PCH_WIDGETS ${QUENDIX_PCH_CORE}
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDateEdit> <QDialog> <QFormLayout>
  <QGridLayout> <QGroupBox> <QHBoxLayout> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit>
  <QListWidget> <QMenu> <QPainter> <QPlainTextEdit> <QPushButton> <QSpinBox> <QStatusBar>
  <QStyledItemDelegate> <QTabWidget> <QTableView> <QToolButton> <QTreeWidget>
  <QVBoxLayout> <QWidget>)
set(QUENDIX_PCH_TEST_CORE ${QUENDIX_PCH_CORE} <QCoreApplication> <QTemporaryDir> <gtest/gtest.h>)
# Not <QTest>: Qt Test defines macros per target (the test's folders) that its
# headers read, so no two test programs could share it.
set(QUENDIX_PCH_TEST_WIDGETS ${QUENDIX_PCH_WIDGETS} <QTemporaryDir> <gtest/gtest.h>)

# The holders; each is an almost empty target that nothing links.
function(quendix_pch_holder name type headers)
  set(source "${CMAKE_BINARY_DIR}/pch/${name}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Holds the precompiled header ${name}.\n")
  endif()
  if(type STREQUAL "EXECUTABLE")
    add_executable(${name} EXCLUDE_FROM_ALL "${source}")
  else()
    add_library(${name} STATIC EXCLUDE_FROM_ALL "${source}")
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE quendix_common ${ARGN})
  target_precompile_headers(${name} PRIVATE ${${headers}})
endfunction()

# quendix_use_pch(target core|widgets|test_core|test_widgets)
function(quendix_use_pch target kind)
  if(NOT QUENDIX_PCH)
    return()
  endif()
  set(holder quendix_pch_${kind})
  if(NOT TARGET ${holder})
    if(kind STREQUAL "core")
      quendix_pch_holder(${holder} STATIC QUENDIX_PCH_CORE Qt6::Core)
    elseif(kind STREQUAL "widgets")
      find_package(Qt6 REQUIRED COMPONENTS Widgets)
      quendix_pch_holder(${holder} STATIC QUENDIX_PCH_WIDGETS Qt6::Widgets)
    elseif(kind STREQUAL "test_core")
      quendix_pch_holder(${holder} EXECUTABLE QUENDIX_PCH_TEST_CORE Qt6::Core GTest::gtest GTest::gtest_main)
    elseif(kind STREQUAL "test_widgets")
      find_package(Qt6 REQUIRED COMPONENTS Widgets)
      quendix_pch_holder(${holder} EXECUTABLE QUENDIX_PCH_TEST_WIDGETS Qt6::Widgets GTest::gtest GTest::gtest_main)
    else()
      message(FATAL_ERROR "quendix_use_pch: unknown kind ${kind}")
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# The libraries a target links, directly or through the libraries it links.
function(quendix_linked_closure target out)
  set(seen "")
  set(todo ${target})
  list(LENGTH todo left)
  while(left GREATER 0)
    list(POP_FRONT todo item)
    list(LENGTH todo left)
    if(item IN_LIST seen)
      continue()
    endif()
    # Names of imported targets of other folders count though they are not
    # visible here.
    list(APPEND seen ${item})
    if(NOT TARGET ${item})
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND item STREQUAL target)
      get_target_property(links ${item} LINK_LIBRARIES)
    else()
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      # A static library's private links ($<LINK_ONLY:x>) bring no flags.
      if(link AND NOT link MATCHES "^\\$<")
        list(APPEND todo ${link})
      endif()
    endforeach()
    list(LENGTH todo left)
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Gives every library and test program of the build the precompiled header
# its links call for, so a new target needs no line of its own. Programs
# without GoogleTest have a file or two and are left as they are.
function(quendix_precompile_targets)
  set(dirs "${PROJECT_SOURCE_DIR}")
  set(targets "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(own DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${own})
  endwhile()
  foreach(target IN LISTS targets)
    if(target MATCHES "^quendix_pch_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
    get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own_pch OR reuse)
      continue()
    endif()
    quendix_linked_closure(${target} closure)
    if(NOT "Qt6::Core" IN_LIST closure)
      continue()
    endif()
    set(widgets OFF)
    if("Qt6::Widgets" IN_LIST closure)
      set(widgets ON)
    endif()
    if(type STREQUAL "EXECUTABLE")
      if(NOT "GTest::gtest" IN_LIST closure)
        continue()
      endif()
      # A test fixture in a file's anonymous namespace is the base of its
      # tests; in a batch gcc takes the file for a header and warns of that.
      set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE
        "#if defined(__GNUC__) && !defined(__clang__)\n#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"\n#endif")
      if(widgets)
        quendix_use_pch(${target} test_widgets)
      else()
        quendix_use_pch(${target} test_core)
      endif()
    elseif(widgets)
      quendix_use_pch(${target} widgets)
    else()
      quendix_use_pch(${target} core)
    endif()
  endforeach()
endfunction()
