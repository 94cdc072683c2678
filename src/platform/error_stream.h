// A stream onto the process's standard error, for the few lines (debug traces) that code
// built on std::ostream writes there. The standard library's std::cerr would make every
// start of a program that names it set up all eight standard streams and the classic
// locale, written to or not; this one is made on the first call.
#pragma once

#include <ostream>

namespace platform {

// The stream onto descriptor 2, made on the first call and never destroyed. Unbuffered:
// each write goes to the descriptor as it is made, in the caller's bytes (a failed write
// sets badbit). Calls from several threads need the caller's own serialisation, as with
// any std::ostream.
std::ostream& standardErrorStream();

}  // namespace platform
