/*
 * Defines the named constants of the coordinate types, with one macro generating an accessor
 * function for each. An accessor returns a reference to a single shared object, so callers may
 * hold it for the rest of the run without copying. Constants of different classes stay unrelated
 * even when their text is the same, as with Type::jar and Extension::jar.
 */
#include "darezeva/core/coordinates.h"

namespace darezeva::core {

// Each constant is made once, on first use, and never destroyed (it may be used from
// other static destructors).
#define DAREZEVA_COORDINATE_CONSTANT(Class, fn, text)  \
  const Class& Class::fn() {                           \
    static const Class* const value = new Class(text); \
    return *value;                                     \
  }

// Expands to the body of Type::jar(), holding a static pointer to new Type("jar"). C++ initialises
// such a static once even if several threads call first, so no lock is needed. The text need not
// match the function name: Type::source() holds "src". A further constant also needs its
// declaration in the class.
DAREZEVA_COORDINATE_CONSTANT(Type, jar, "jar")
DAREZEVA_COORDINATE_CONSTANT(Type, testJar, "test-jar")
DAREZEVA_COORDINATE_CONSTANT(Type, bundle, "bundle")
DAREZEVA_COORDINATE_CONSTANT(Type, doc, "doc")
DAREZEVA_COORDINATE_CONSTANT(Type, source, "src")
DAREZEVA_COORDINATE_CONSTANT(Type, javadoc, "javadoc")
DAREZEVA_COORDINATE_CONSTANT(Type, javaSource, "java-source")
DAREZEVA_COORDINATE_CONSTANT(Type, ivy, "ivy")
DAREZEVA_COORDINATE_CONSTANT(Type, pom, "pom")
DAREZEVA_COORDINATE_CONSTANT(Type, empty, "")
DAREZEVA_COORDINATE_CONSTANT(Type, all, "*")

DAREZEVA_COORDINATE_CONSTANT(Classifier, empty, "")
DAREZEVA_COORDINATE_CONSTANT(Classifier, tests, "tests")
DAREZEVA_COORDINATE_CONSTANT(Classifier, javadoc, "javadoc")
DAREZEVA_COORDINATE_CONSTANT(Classifier, sources, "sources")

DAREZEVA_COORDINATE_CONSTANT(Extension, jar, "jar")
DAREZEVA_COORDINATE_CONSTANT(Extension, pom, "pom")
DAREZEVA_COORDINATE_CONSTANT(Extension, empty, "")

DAREZEVA_COORDINATE_CONSTANT(Configuration, empty, "")
DAREZEVA_COORDINATE_CONSTANT(Configuration, compile, "compile")
DAREZEVA_COORDINATE_CONSTANT(Configuration, runtime, "runtime")
DAREZEVA_COORDINATE_CONSTANT(Configuration, test, "test")
DAREZEVA_COORDINATE_CONSTANT(Configuration, default_, "default")
DAREZEVA_COORDINATE_CONSTANT(Configuration, defaultCompile, "default(compile)")
DAREZEVA_COORDINATE_CONSTANT(Configuration, defaultRuntime, "default(runtime)")
DAREZEVA_COORDINATE_CONSTANT(Configuration, provided, "provided")
DAREZEVA_COORDINATE_CONSTANT(Configuration, import_, "import")
DAREZEVA_COORDINATE_CONSTANT(Configuration, optional, "optional")
DAREZEVA_COORDINATE_CONSTANT(Configuration, all, "*")

#undef DAREZEVA_COORDINATE_CONSTANT

}  // namespace darezeva::core
