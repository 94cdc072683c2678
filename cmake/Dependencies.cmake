# Every third-party library, found in one place, with the reason it is used.
# scripts/install-deps.sh installs the Debian packages that provide them.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Unicode general categories, locale-independent case mapping of UTF-16 units and
# regular expressions with look-around (the launcher's regex value format).
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)

# Text formatting (g++ 12 has no <format>).
find_package(fmt REQUIRED)

# YAML 1.2 parsing of the build header, with error positions for its messages.
pkg_check_modules(FYAML REQUIRED IMPORTED_TARGET libfyaml)

# The launcher's command-line option parser.
find_package(CLI11 REQUIRED)

# JSON reading and writing (the launcher's value formats).
find_package(nlohmann_json 3.11 REQUIRED)

# Base64 of the launcher's byte value format (and, later, the checksums of downloads).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

if(KELV_BUILD_TESTS)
  # Unit and end-to-end tests.
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The JDK compiles and runs the test stand-in of the build daemon; optional, the
  # tests that need it skip without it.
  find_package(Java COMPONENTS Development)
endif()
if(KELV_BUILD_BENCH)
  # In-process benchmarks under bench/. (bench/warm_launch.sh also needs the hyperfine
  # tool for whole-process timings; the script checks for it itself.)
  find_package(benchmark REQUIRED)
endif()
