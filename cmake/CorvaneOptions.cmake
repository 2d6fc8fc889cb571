# Settings every target of the project shares: language level, warnings, sanitizers.
add_library(corvane_options INTERFACE)
target_compile_features(corvane_options INTERFACE cxx_std_20)
target_compile_options(corvane_options INTERFACE -Wall -Wextra -pedantic)
target_compile_definitions(corvane_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH)
if(CORVANE_WERROR)
    target_compile_options(corvane_options INTERFACE -Werror)
endif()
if(CORVANE_SANITIZE)
    list(JOIN CORVANE_SANITIZE "," _corvane_san)
    target_compile_options(corvane_options INTERFACE -fsanitize=${_corvane_san} -fno-omit-frame-pointer -g)
    target_link_options(corvane_options INTERFACE -fsanitize=${_corvane_san})
    if("undefined" IN_LIST CORVANE_SANITIZE)
        target_compile_options(corvane_options INTERFACE -fno-sanitize-recover=undefined)
    endif()
endif()
