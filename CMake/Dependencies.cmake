# Tools/packages.txt names the Debian packages that provide these.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(FFmpeg REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(TurboJpeg REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(Fftw REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(PugiXml REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(Xcb REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-randr xcb-xfixes xau)
pkg_check_modules(Pulse REQUIRED IMPORTED_TARGET libpulse)
find_library(FFTW_THREADS_LIBRARY fftw3f_threads REQUIRED)
find_library(YUV_LIBRARY yuv REQUIRED)
