// The option parser library, without the standard streams' start-up set-up its headers
// would add to every program that includes them.
//
// The library's headers include <iostream>, whose every includer constructs the eight
// standard stream objects and the classic locale before main: a few hundred microseconds
// and dozens of pages at each start of the launcher, which never writes through them (its
// own messages go through standard error's descriptor and platform/error_stream). Here the
// streams are declared as <iostream> declares them, without its start-up object, so the
// library compiles unchanged. Nothing that includes this header may use the standard stream
// objects (the library names them only in App::exit's defaults, the retired and deprecated
// option helpers and AutoTimer, none of which the launcher calls); a use would leave them
// unmade in the executable.
#pragma once

#include <istream>
#include <ostream>

// Only the GNU library's <iostream> (before GCC 13) gives each includer the set-up object; any
// other library's header is left as it is.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_IOSTREAM)
#define _GLIBCXX_IOSTREAM 1
namespace std {
extern istream cin;
extern ostream cout;
extern ostream cerr;
extern ostream clog;
extern wistream wcin;
extern wostream wcout;
extern wostream wcerr;
extern wostream wclog;
}  // namespace std
#endif

#include <CLI/CLI.hpp>
