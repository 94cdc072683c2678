# Every third-party library, found in one place, with the reason it is used.
# scripts/install-deps.sh installs the Debian packages that provide them.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Unicode general categories, locale-independent case mapping of UTF-16 units and
# regular expressions with look-around (the launcher's regex value format).
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)

# YAML 1.2 parsing of the build header, with error positions for its messages.
pkg_check_modules(FYAML REQUIRED IMPORTED_TARGET libfyaml)

# XML: the streaming parse of POM files and the tree parse of metadata files (expat,
# configured in src/darezeva/core/compatibility/expat_parse.h).
find_package(EXPAT REQUIRED)

# The grammar of Ivy pattern texts (parser combinators).
find_package(pegtl 3 REQUIRED)

# Lenient HTML parsing of repository folder pages (darezeva/util/web_page.cc): every
# page is accepted and repaired by the standard HTML rules.
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)

# The launcher's command-line option parser.
find_package(CLI11 REQUIRED)

# JSON reading and writing (the launcher's value formats).
find_package(nlohmann_json 3.11 REQUIRED)

# Insertion-ordered hash maps and sets: the resolver's dependency-management maps,
# overrides and dependency sets iterate (and print) in the order entries were added.
find_package(tsl-ordered-map REQUIRED)

# Base64 (platform: the launcher's byte values, Basic authentication) and, later, the
# checksums of downloads.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

# The HTTP(S) client of the download cache (redirections switched off, followed by our
# own rules; TLS verification; connection reuse per thread).
find_package(CURL REQUIRED)

# Unpacking Java runtime archives: zip, tar (plain or gzip/bzip2/xz/Zstandard) and ar
# archives, written to disk by its safe extraction writer.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
# Single gzip files decompressed into one file (and read through for content detection).
find_package(ZLIB REQUIRED)
# Single xz files decompressed into one file (and read through for content detection).
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)

# Start-up time: resolving the symbols of the shared crypto and YAML libraries costs about
# two milliseconds at every launch, so optimised builds link their static archives (where
# installed). Sanitizer builds keep the shared ones, as their runtimes expect.
option(KELV_STATIC_SYSTEM_LIBS "Link libcrypto and libfyaml statically outside sanitizer builds" ON)
add_library(kelv_crypto INTERFACE)
add_library(kelv_yaml INTERFACE)
set(kelv_static_libs OFF)
if(KELV_STATIC_SYSTEM_LIBS AND NOT KELV_SANITIZE AND NOT KELV_TSAN)
  find_library(KELV_CRYPTO_ARCHIVE NAMES libcrypto.a)
  find_library(KELV_FYAML_ARCHIVE NAMES libfyaml.a)
  if(KELV_CRYPTO_ARCHIVE AND KELV_FYAML_ARCHIVE)
    set(kelv_static_libs ON)
  endif()
endif()
if(kelv_static_libs)
  target_include_directories(kelv_crypto INTERFACE ${OPENSSL_INCLUDE_DIR})
  target_link_libraries(kelv_crypto INTERFACE ${KELV_CRYPTO_ARCHIVE} Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(kelv_yaml INTERFACE ${FYAML_INCLUDE_DIRS})
  target_link_libraries(kelv_yaml INTERFACE ${KELV_FYAML_ARCHIVE})
else()
  target_link_libraries(kelv_crypto INTERFACE OpenSSL::Crypto)
  target_link_libraries(kelv_yaml INTERFACE PkgConfig::FYAML)
endif()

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

# The same for ICU and expat, which the launcher executable links for its proxy set-up
# (case-insensitive settings, the Maven settings file) and its launch settings: about a
# millisecond more at every start as shared libraries. Optimised executables link their
# static archives (ICU's data archive is large, but only what is used is ever read); the
# resolver library, a shared object loaded only when a value must be computed, and the
# sanitizer builds keep the shared libraries.
add_library(kelv_icu INTERFACE)
add_library(kelv_expat INTERFACE)
set(kelv_static_icu OFF)
if(kelv_static_libs)
  find_library(KELV_ICUUC_ARCHIVE NAMES libicuuc.a)
  find_library(KELV_ICUI18N_ARCHIVE NAMES libicui18n.a)
  find_library(KELV_ICUDATA_ARCHIVE NAMES libicudata.a)
  find_library(KELV_EXPAT_ARCHIVE NAMES libexpat.a)
  if(KELV_ICUUC_ARCHIVE AND KELV_ICUI18N_ARCHIVE AND KELV_ICUDATA_ARCHIVE AND KELV_EXPAT_ARCHIVE)
    set(kelv_static_icu ON)
  endif()
endif()
if(kelv_static_icu)
  # Decided for the target being linked: an executable takes the archives.
  set(kelv_linking_executable "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>")
  set(kelv_linking_library "$<NOT:${kelv_linking_executable}>")
  target_include_directories(kelv_icu INTERFACE ${ICU_INCLUDE_DIRS})
  target_link_libraries(kelv_icu INTERFACE
    "$<${kelv_linking_executable}:${KELV_ICUI18N_ARCHIVE}>"
    "$<${kelv_linking_executable}:${KELV_ICUUC_ARCHIVE}>"
    "$<${kelv_linking_executable}:${KELV_ICUDATA_ARCHIVE}>"
    "$<${kelv_linking_executable}:${CMAKE_DL_LIBS}>"
    "$<${kelv_linking_library}:ICU::i18n>"
    "$<${kelv_linking_library}:ICU::uc>")
  target_include_directories(kelv_expat INTERFACE ${EXPAT_INCLUDE_DIRS})
  target_link_libraries(kelv_expat INTERFACE
    "$<${kelv_linking_executable}:${KELV_EXPAT_ARCHIVE}>"
    "$<${kelv_linking_library}:EXPAT::EXPAT>")
else()
  target_link_libraries(kelv_icu INTERFACE ICU::uc ICU::i18n)
  target_link_libraries(kelv_expat INTERFACE EXPAT::EXPAT)
endif()
