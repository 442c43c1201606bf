# Third-party libraries, all from Debian's packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# ICU in every build, fuzz included: the reader's and sys's character properties use it.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

if(QR_BUILD_TESTS OR QR_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# The font and text libraries in every build: the page layout is fuzzed and run under
# ThreadSanitizer with them.
find_package(fmt REQUIRED)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# The printer device context draws through cairo.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
find_package(PNG REQUIRED)

# The fuzz tree builds the window layer too: the window exerciser's target drives the App.
if(QR_BUILD_GUI)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
  find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL GLX)
endif()
if(NOT QR_FUZZ)
  if(QR_BUILD_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()
