# The application folder: all that a host ships. It works wherever it is copied.
set(SC_APP_DIR ${PROJECT_BINARY_DIR}/app)
set(SC_INSTALL_APP_DIR lib/ScreenCapture)
add_custom_target(app)

# sc_folder(<name> SOURCES <file>... [USES <target>...]): the static library of one folder.
function(sc_folder name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
    add_library(${name} STATIC ${arg_SOURCES})
    target_link_libraries(${name} PUBLIC Interface ${arg_USES})
endfunction()

# sc_app_library(<name> FILE <path in the application folder> SOURCES <file>... [USES <target>...])
# It exports what is marked SC_API and nothing else, and is never unloaded.
function(sc_app_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE" "SOURCES;USES")
    cmake_path(GET arg_FILE FILENAME file)
    cmake_path(GET arg_FILE PARENT_PATH folder)
    set(exports ${PROJECT_SOURCE_DIR}/CMake/Exports.map)
    if(NOT name STREQUAL "ScreenCapture")
        set(exports ${PROJECT_SOURCE_DIR}/CMake/NeighbourExports.map)
    endif()

    add_library(${name} SHARED ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE Interface ${arg_USES})
    target_link_options(${name} PRIVATE LINKER:--version-script=${exports},--as-needed,-z,nodelete)
    if(NOT SCREENCAPTURE_SANITIZE)
        target_link_options(${name} PRIVATE LINKER:--no-undefined)
    endif()
    set_target_properties(${name} PROPERTIES
        PREFIX "" OUTPUT_NAME ${file} SUFFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${SC_APP_DIR}/${folder}
        BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN$<$<BOOL:${folder}>:/..>"
        LINK_DEPENDS ${exports})
    add_dependencies(app ${name})
    install(TARGETS ${name} EXPORT ScreenCapture LIBRARY DESTINATION ${SC_INSTALL_APP_DIR}/${folder})
endfunction()
