# One interface target carries the language level, the warnings, Qt's strict
# string macros and the sanitizer flags for every target of the project.
add_library(orvento_options INTERFACE)
target_compile_features(orvento_options INTERFACE cxx_std_20)
target_compile_options(orvento_options INTERFACE -Wall -Wextra)
if(ORVENTO_WERROR)
    target_compile_options(orvento_options INTERFACE -Werror)
endif()
target_compile_definitions(orvento_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)

if(ORVENTO_SANITIZE)
    set(_flags -fsanitize=${ORVENTO_SANITIZE} -fno-omit-frame-pointer)
    if(ORVENTO_SANITIZE MATCHES "undefined")
        list(APPEND _flags -fno-sanitize-recover=undefined)
    endif()
    # Sanitizer reports need file and line even where the build type gives
    # no debug information; ORVENTO_DEBUG_INFO, when set, says how much.
    if(ORVENTO_DEBUG_INFO)
        target_compile_options(orvento_options INTERFACE ${_flags})
    else()
        target_compile_options(orvento_options INTERFACE ${_flags} -g)
    endif()
    target_link_options(orvento_options INTERFACE ${_flags})
endif()

# The linker for every program, e.g. lld (Debian's package, installed by
# scripts/setup.sh). The test builds link a hundred programs, each with the
# whole stack of our static libraries and its debug information: GNU ld
# spends seconds on each, lld a fraction of that. Empty, as in the
# program's own build, leaves the compiler's choice.
set(ORVENTO_LINKER "" CACHE STRING "Linker for every program, e.g. lld; empty for the compiler's own")
if(ORVENTO_LINKER)
    add_link_options(-fuse-ld=${ORVENTO_LINKER})
endif()

# The optimisation of every file where the build type's is not wanted, e.g.
# -O1 for the sanitizers' build: the level their makers recommend (a
# report's stack stays close to the source), and it compiles in less time
# than -O2. Empty, as in the program's own build, keeps the build type's.
set(ORVENTO_OPTIMIZE "" CACHE STRING "Optimisation flag for every file, e.g. -O1; empty for the build type's")
if(ORVENTO_OPTIMIZE)
    add_compile_options(${ORVENTO_OPTIMIZE})
endif()

# The debug information of every file, e.g. -g1: functions and line tables,
# which is all a sanitizer's stack trace or a crash's backtrace reads, at a
# third less compile time than the full -g of RelWithDebInfo. Empty, as in
# the program's own build, keeps the build type's.
set(ORVENTO_DEBUG_INFO "" CACHE STRING "Debug information flag for every file, e.g. -g1; empty for the build type's")
if(ORVENTO_DEBUG_INFO)
    add_compile_options(${ORVENTO_DEBUG_INFO})
endif()

# One precompiled header of Qt's base (what <QObject> brings) for every
# target that builds on Qt: a third of a small file's time goes into parsing
# those headers. It is compiled once, in orvento_pch, and every other target
# reuses it, which works because all of them share orvento_options' flags
# (GCC refuses a header built with other flags, and -Winvalid-pch, which
# CMake adds, makes that an error). It holds only what <QObject> brings,
# which nearly every file gets through its own includes anyway, so it hides
# few forgotten includes; the program's own build, which goes without it,
# shows the rest.
option(ORVENTO_PCH "Precompile Qt's base headers once for all targets" OFF)
if(ORVENTO_PCH)
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/orvento_pch.cpp" CONTENT "// The precompiled header's own target.\n")
    add_library(orvento_pch STATIC "${CMAKE_BINARY_DIR}/orvento_pch.cpp")
    target_link_libraries(orvento_pch PRIVATE orvento_options Qt6::Core)
    target_precompile_headers(orvento_pch PRIVATE <QObject>)
    set_target_properties(orvento_pch PROPERTIES AUTOMOC OFF)
endif()

# Loading the header takes longer than compiling the empty file that moc
# leaves for a target without a Q_OBJECT header (most tests): such a file
# goes without it.
function(orvento_skip_pch_for_empty_mocs target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    foreach(source IN LISTS sources)
        get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        string(REGEX REPLACE "\\.(cpp|h)$" ".h" header "${source}")
        if(EXISTS "${header}")
            file(STRINGS "${header}" moc_macros REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
            if(moc_macros)
                return()
            endif()
        endif()
    endforeach()
    set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp"
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Called once all targets exist. A target takes the header when it links
# Qt or a library of ours (and so Qt). Not those that link a pkg-config
# package: its flags (-pthread) change what the headers define, and GCC
# would refuse the header.
function(orvento_reuse_pch dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(target STREQUAL "orvento_pch" OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        get_target_property(libs ${target} LINK_LIBRARIES)
        if(NOT libs)
            continue()
        endif()
        set(qt FALSE)
        set(pkg FALSE)
        foreach(lib IN LISTS libs)
            if(lib MATCHES "^Qt6::" OR (lib MATCHES "^orvento_" AND NOT lib STREQUAL "orvento_options"))
                set(qt TRUE)
            elseif(lib MATCHES "^PkgConfig::")
                set(pkg TRUE)
            endif()
        endforeach()
        if(qt AND NOT pkg)
            target_precompile_headers(${target} REUSE_FROM orvento_pch)
            orvento_skip_pch_for_empty_mocs(${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        orvento_reuse_pch("${subdir}")
    endforeach()
endfunction()
