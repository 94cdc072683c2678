/*
 * Works out the regular and BSP output folders from the environment once, at construction;
 * outFor() then only picks between the two stored results.
 */
#include "kelv/constants/out_files.h"

#include "platform/environment.h"
#include "platform/printing.h"

namespace kelv::constants {

std::string_view toString(OutFolderMode mode) {
  return mode == OutFolderMode::REGULAR ? "REGULAR" : "BSP";
}

namespace OutFiles {

// Members initialise in declaration order, so mergeBspOut_ and out_ are ready when bspOut_ reads
// them. With only KELV_OUTPUT_DIR=build set, merging is on and both folders are "build".
OutFiles1::OutFiles1(const platform::Environment& env)
    : envOutOrNull_(env.get("KELV_OUTPUT_DIR")),
      envBspOutOrNull_(env.get("KELV_BSP_OUTPUT_DIR")),
      mergeBspOut_(env.get("KELV_NO_SEPARATE_BSP_OUTPUT_DIR") == "1" ||
                   (!envBspOutOrNull_ && envOutOrNull_)),
      out_(envOutOrNull_.value_or(std::string(defaultOut()))),
      bspOut_(mergeBspOut_ ? out_ : envBspOutOrNull_.value_or(std::string(defaultBspOut()))) {}

const std::string& OutFiles1::outFor(OutFolderMode mode) const {
  return mode == OutFolderMode::REGULAR ? out_ : bspOut_;
}

std::string OutFiles1::toString() const {
  return platform::printRecord("OutFiles1", envOutOrNull_, envBspOutOrNull_, mergeBspOut_, out_,
                               bspOut_);
}

const OutFiles1& OutFiles() {
  // Never deleted, so the reference stays valid while other static objects are destroyed at exit.
  static const OutFiles1* const files = new OutFiles1(platform::Environment::process());
  return *files;
}

}  // namespace OutFiles
}  // namespace kelv::constants
