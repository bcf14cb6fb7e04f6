# What `cmake --install` lays out, under any prefix:
#   lib/ScreenCapture/                the application folder (its libraries install themselves, in sc_app_library)
#   include/ScreenCapture/Interface/  the headers
#   lib/cmake/ScreenCapture/          the package, whose target for hosts is ScreenCapture::ScreenCapture
include(CMakePackageConfigHelpers)

set(package_dir lib/cmake/ScreenCapture)
write_basic_package_version_file(ScreenCaptureConfigVersion.cmake COMPATIBILITY SameMajorVersion)

install(FILES PlugIns/Dll_Info_Config.xml DESTINATION ${SC_INSTALL_APP_DIR})
install(DIRECTORY Interface DESTINATION include/ScreenCapture FILES_MATCHING PATTERN "*.h")
install(TARGETS Interface EXPORT ScreenCapture INCLUDES DESTINATION include/ScreenCapture)
install(EXPORT ScreenCapture NAMESPACE ScreenCapture:: FILE ScreenCaptureConfig.cmake DESTINATION ${package_dir})
install(FILES ${PROJECT_BINARY_DIR}/ScreenCaptureConfigVersion.cmake DESTINATION ${package_dir})
