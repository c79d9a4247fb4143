# Compile settings shared by every target of the project.
add_library(qm_common INTERFACE)
target_compile_features(qm_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(qm_common INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>
    $<$<CXX_COMPILER_ID:MSVC>:/W4 /utf-8>)
if(QM_WERROR)
    target_compile_options(qm_common INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror>)
endif()

# Every literal is written u"..."_s or QStringLiteral from a UTF-8 source file:
# no text passes through a locale-dependent conversion.
target_compile_definitions(qm_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_USE_QSTRINGBUILDER
    QT_NO_FOREACH
    QT_NO_URL_CAST_FROM_STRING)

if(QM_SANITIZE)
    set(QM_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_compile_options(qm_common INTERFACE ${QM_SANITIZE_FLAGS})
    target_link_options(qm_common INTERFACE -fsanitize=address,undefined)
endif()

if(QM_BUILD_FUZZERS)
    # Coverage and address checks in every library the fuzz targets link.
    target_compile_options(qm_common INTERFACE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
    target_link_options(qm_common INTERFACE -fsanitize=address)
endif()
