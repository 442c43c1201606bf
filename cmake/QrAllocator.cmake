# The allocator the program and the benchmarks run on, chosen here alone: both link
# qr_allocator and call sys::tune_allocator() first thing in main (sys/allocator.h).
# glibc as it comes hands freed memory back to the system and faults it in again on the
# next loop; with its thresholds fixed it keeps it. Measured side by side with scripts/bench,
# mimalloc 2.0 and jemalloc 5.3 (libmimalloc-dev, libjemalloc-dev) did no better overall and
# slowed the threaded link index and the font install, so glibc with fixed thresholds it is.
set(QR_ALLOCATOR "glibc-tuned" CACHE STRING "Allocator of the program and qr_bench: glibc, glibc-tuned, mimalloc or jemalloc")
set_property(CACHE QR_ALLOCATOR PROPERTY STRINGS glibc glibc-tuned mimalloc jemalloc)

set(qr_allocator_used ${QR_ALLOCATOR})
if(QR_SANITIZE OR QR_TSAN OR QR_FUZZ OR QR_COVERAGE)
  # The sanitizers bring their own allocator; a second one would hide their findings.
  set(qr_allocator_used glibc)
endif()

add_library(qr_allocator INTERFACE)
if(qr_allocator_used STREQUAL "glibc")
  target_compile_definitions(qr_allocator INTERFACE QR_ALLOCATOR_GLIBC)
elseif(qr_allocator_used STREQUAL "glibc-tuned")
  target_compile_definitions(qr_allocator INTERFACE QR_ALLOCATOR_GLIBC_TUNED)
elseif(qr_allocator_used STREQUAL "mimalloc")
  find_package(mimalloc 2.0 REQUIRED)
  target_compile_definitions(qr_allocator INTERFACE QR_ALLOCATOR_MIMALLOC)
  target_link_libraries(qr_allocator INTERFACE mimalloc)
elseif(qr_allocator_used STREQUAL "jemalloc")
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
  target_compile_definitions(qr_allocator INTERFACE QR_ALLOCATOR_JEMALLOC)
  target_link_libraries(qr_allocator INTERFACE PkgConfig::JEMALLOC)
else()
  message(FATAL_ERROR "QR_ALLOCATOR: unknown allocator '${QR_ALLOCATOR}'")
endif()
message(STATUS "Allocator: ${qr_allocator_used}")
