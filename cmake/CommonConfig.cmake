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
    target_compile_options(orvento_options INTERFACE ${_flags} -g)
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
