# The Windows resources of a program, for the cross-build: the program icon,
# the version block shown in the file's properties and the application
# manifest, compiled from program.rc.in by the resource compiler.
#
#   qm_windows_resources(TARGET "file description")
#
# The icon (quillmart.ico) is drawn by make-icon together with the hicolor
# icons in packaging/CMakeLists.txt (target quillmart-icons); the .rc is
# compiled only once it is there, and again when it changes.
include_guard(GLOBAL)

function(qm_windows_resources target description)
    set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    set(QM_RC_PROGRAM ${target})
    set(QM_RC_DESCRIPTION "${description}")
    set(QM_RC_ICON ${PROJECT_BINARY_DIR}/packaging/icons/quillmart.ico)
    set(QM_RC_MANIFEST ${here}/quillmart.manifest)
    # 1.0.0.1 -> 1,0,0,1; parts the project version leaves out are 0.
    set(parts)
    foreach(part MAJOR MINOR PATCH TWEAK)
        if("${PROJECT_VERSION_${part}}" STREQUAL "")
            list(APPEND parts 0)
        else()
            list(APPEND parts ${PROJECT_VERSION_${part}})
        endif()
    endforeach()
    list(JOIN parts "," QM_RC_VERSION_COMMAS)

    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${here}/program.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${QM_RC_ICON};${QM_RC_MANIFEST}")
    add_dependencies(${target} quillmart-icons)
endfunction()
