// The resolver library beside `kelv`: a launch whose value cache is valid never loads it
// (nor the resolver's shared libraries), and a launch that needs it names it when missing.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelv/launcher/darezeva_library.h"
#include "tests/kelv/e2e/kelv_workspace.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::e2e {
namespace {

// The shared libraries an ELF executable names (its DT_NEEDED entries); nothing when it is
// no 64-bit ELF file with a dynamic section.
std::vector<std::string> neededLibraries(const fs::path& file) {
  const std::string bytes = test_support::readFile(file).value_or("");
  std::vector<std::string> names;
  Elf64_Ehdr header{};
  if (bytes.size() < sizeof header) return names;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    return names;
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::size_t at = header.e_phoff + i * header.e_phentsize;
    if (at + sizeof(Elf64_Phdr) > bytes.size()) return names;
    std::memcpy(&segments[i], bytes.data() + at, sizeof(Elf64_Phdr));
  }
  auto fileOffset = [&](Elf64_Addr address) -> std::optional<std::size_t> {
    for (const Elf64_Phdr& s : segments) {
      if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz) {
        return s.p_offset + (address - s.p_vaddr);
      }
    }
    return std::nullopt;
  };
  for (const Elf64_Phdr& s : segments) {
    if (s.p_type != PT_DYNAMIC) continue;
    std::vector<Elf64_Xword> needed;
    std::optional<std::size_t> strings;
    for (std::size_t at = s.p_offset; at + sizeof(Elf64_Dyn) <= s.p_offset + s.p_filesz &&
                                      at + sizeof(Elf64_Dyn) <= bytes.size();
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry{};
      std::memcpy(&entry, bytes.data() + at, sizeof entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) needed.push_back(entry.d_un.d_val);
      if (entry.d_tag == DT_STRTAB) strings = fileOffset(entry.d_un.d_ptr);
    }
    for (Elf64_Xword name : needed) {
      if (strings && *strings + name < bytes.size())
        names.emplace_back(bytes.c_str() + *strings + name);
    }
  }
  return names;
}

// A copy of the built `kelv` alone in a folder of its own: no resolver library beside it.
class LoneKelv {
 public:
  LoneKelv() { fs::copy_file(kKelvBinary, binary()); }
  fs::path binary() const { return dir_.path() / "kelv"; }
  fs::path library() const { return dir_.path() / launcher::kDarezevaLibraryName; }

 private:
  test_support::ScopedTempDir dir_;
};

TEST(KelvResolverLibrary, TheBuildPutsItBesideTheExecutable) {
  EXPECT_TRUE(
      fs::is_regular_file(fs::path(kKelvBinary).parent_path() / launcher::kDarezevaLibraryName));
}

TEST(KelvResolverLibrary, TheExecutableNeedsNoneOfTheResolversLibraries) {
  std::vector<std::string> resolverOnly = {"libcurl", "libarchive", "libgumbo",
                                           "libxml2", "liblzma",    "libz."};
#if KELV_STATIC_ICU_AND_EXPAT
  // Optimised builds link the archives of the two the launcher's own code uses.
  resolverOnly.insert(resolverOnly.end(), {"libicu", "libexpat"});
#endif
  const std::vector<std::string> needed = neededLibraries(kKelvBinary);
  ASSERT_FALSE(needed.empty()) << "no dynamic section read from " << kKelvBinary;
  for (const std::string& name : needed) {
    for (const std::string& library : resolverOnly) {
      EXPECT_FALSE(name.starts_with(library)) << name;
    }
  }
}

TEST(KelvResolverLibrary, AWarmDaemonRunNeverLoadsIt) {
  SKIP_WITHOUT_JAVA();
  LoneKelv kelv;
  KelvWorkspace ws;
  ws.seedCaches();
  ws.script("out hello $0\nexit 3\n");
  RunOptions options;
  options.binary = kelv.binary().string();
  // The first run starts the daemon, the second finds it: neither needs the resolver.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    KelvRun run = ws.run({"compile"}, {}, options);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "hello compile");
  }
  EXPECT_FALSE(fs::exists(kelv.library()));
}

TEST(KelvResolverLibrary, AWarmNoDaemonRunNeverLoadsIt) {
  SKIP_WITHOUT_JAVA();
  LoneKelv kelv;
  KelvWorkspace ws;
  ws.seedCaches();
  RunOptions options;
  options.binary = kelv.binary().string();
  KelvRun run = ws.run({"--no-daemon", "compile"}, {}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("KelvNoDaemonMain\n")) << run.out;
}

TEST(KelvResolverLibrary, ALaunchThatMustResolveNamesTheMissingLibrary) {
  LoneKelv kelv;
  KelvWorkspace ws;
  RunOptions options;
  options.binary = kelv.binary().string();
  KelvRun run = ws.run({"compile"}, {}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with(
      "Exception in thread \"main\" kelv::launcher::DarezevaLibraryError: Kelv's resolver "
      "library is missing: " +
      kelv.library().string() + " (it is installed next to the kelv executable)\n"))
      << run.err;
}

}  // namespace
}  // namespace kelv::e2e
