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

# The debug information of every file, e.g. -g1: functions and line tables,
# which is all a sanitizer's stack trace or a crash's backtrace reads, at a
# third less compile time than the full -g of RelWithDebInfo. Empty, as in
# the program's own build, keeps the build type's.
set(ORVENTO_DEBUG_INFO "" CACHE STRING "Debug information flag for every file, e.g. -g1; empty for the build type's")
if(ORVENTO_DEBUG_INFO)
    add_compile_options(${ORVENTO_DEBUG_INFO})
endif()
