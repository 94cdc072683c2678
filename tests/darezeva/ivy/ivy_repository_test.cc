/*
 * Checks the Ivy repository as a value and as a source of module descriptors: parsing its
 * patterns, filling variables, looking a descriptor up, and equality, hashing, printing and
 * copying. Lookups run through a fixture that maps full URLs to file texts, executes the lazy
 * lookup on a small pool and logs what was requested. Most descriptors come from a helper that
 * writes a minimal `ivy.xml` and can be given a wrong root to provoke errors. Tests that care
 * about the request itself use a recording fetch function instead and inspect the artifact it was
 * handed.
 */
#include "darezeva/ivy/ivy_repository.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/hashing.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/ivy/test_fetch.h"
#include "tests/support/concurrency.h"

namespace darezeva::ivy {
namespace {

using namespace std::chrono_literals;
using core::Module;
using testing::FetchLog;
using testing::mapFetch;
using version::Version;

constexpr std::string_view kRoot = "https://repo.example/ivy/";

// The attributes become pattern variables of the same name, so passing `scalaVersion` changes the
// URL that is looked up.
Module module(std::string org, std::string name, core::ModuleAttributes attributes = {}) {
  return Module::apply(core::Organization(org), core::ModuleName(name), attributes);
}

// Has no separate metadata pattern, so descriptors are found through the artifact layout, filled
// with type `ivy`, artifact `ivy` and extension `xml`. Checksums and signatures are off to keep
// the requested artifacts bare.
IvyRepository::Ptr defaultRepository(bool dropInfo = false, std::optional<bool> changing = {}) {
  return IvyRepository::apply({.pattern = Pattern::defaultLayout().addPrefix(std::string(kRoot)),
                               .changing = changing,
                               .withChecksums = false,
                               .withSignatures = false,
                               .dropInfoAttributes = dropInfo});
}

class IvyRepositoryFind : public ::testing::Test {
 protected:
  // `files` is keyed by full URL. A lookup for any other URL fails with `not found:` and that URL,
  // so a successful result also proves that the address was built correctly.
  core::Repository::ProjectLookup::Result find(const IvyRepository& repository,
                                               const Module& module, const std::string& version,
                                               std::map<std::string, std::string> files) {
    return repository.find0(module, Version(version), mapFetch(std::move(files), log_))
        .run()
        .unsafeRun(pool_);
  }

  std::shared_ptr<FetchLog> log_ = std::make_shared<FetchLog>();
  platform::ThreadPool pool_{2, platform::ThreadFactory("ivy-test"), 1min};
};

// The arguments are pasted in as they are, so names must not contain XML special characters, while
// `body` is expected to be markup and lands after the info element. The `e` prefix is declared
// here so that the body can use extra attributes.
std::string descriptor(std::string_view org, std::string_view name, std::string_view revision,
                       std::string_view body = "", std::string_view root = "ivy-module") {
  return "<" + std::string(root) +
         R"( version="2.0" xmlns:e="http://ant.apache.org/ivy/extra"><info organisation=")" +
         std::string(org) + "\" module=\"" + std::string(name) + "\" revision=\"" +
         std::string(revision) + "\"/>" + std::string(body) + "</" + std::string(root) + ">";
}

TEST(IvyRepositoryParse, BuildsPatternsFromTexts) {
  const auto parsed = IvyRepository::parse(
      "file:///r/[defaultPattern]",
      {.metadataPatternOpt = "${base-file:///m/}[organisation]/[module]/[revision]/ivy.xml"});
  ASSERT_TRUE(parsed);
  const IvyRepository& repository = **parsed;
  EXPECT_EQ(repository.pattern().string(), "file:///r/" + Pattern::defaultLayout().string());
  ASSERT_TRUE(repository.metadataPatternOpt());
  EXPECT_EQ(repository.metadataPattern().string(),
            "file:///m/[organisation]/[module]/[revision]/ivy.xml");
  EXPECT_TRUE(repository.versionsCheckHasModule());
  EXPECT_TRUE(repository.withChecksums());
  EXPECT_FALSE(repository.dropInfoAttributes());

  // With substitution off, `[defaultPattern]` stays in the pattern as an ordinary variable.
  const auto unexpanded = IvyRepository::parse(
      "r/[defaultPattern]",
      {.withChecksums = false, .withSignatures = false, .substituteDefault = false});
  ASSERT_TRUE(unexpanded);
  EXPECT_EQ((*unexpanded)->pattern().string(), "r/[defaultPattern]");
  EXPECT_FALSE((*unexpanded)->metadataPatternOpt());
  // Compares addresses: without a metadata pattern the accessor returns the artifact pattern
  // itself by reference, not a copy of it.
  EXPECT_EQ(&(*unexpanded)->metadataPattern(), &(*unexpanded)->pattern());

  using E = util::Either<std::string, IvyRepository::Ptr>;
  // Both patterns have an undefined property, but only `a` is reported, since the artifact pattern
  // is dealt with first and its failure ends the parse.
  const E artifactError = IvyRepository::parse(
      "${a}/[x]", {.metadataPatternOpt = "${b}", .withChecksums = false, .withSignatures = false});
  EXPECT_EQ(testing::errorOf(artifactError), "Property(ies) not found: a");
  // The artifact pattern is fine this time, so the error can only come from the metadata pattern.
  const E metadataError = IvyRepository::parse(
      "a/[x]", {.metadataPatternOpt = "(${b})", .withChecksums = false, .withSignatures = false});
  EXPECT_EQ(testing::errorOf(metadataError), "Property(ies) not found: Property(ies) not found: b");
}

TEST(IvyRepositoryVariables, Table) {
  // The organisation is given under both spellings so that patterns may use either, and `orgPath`
  // has its dots turned into slashes for layouts with nested folders.
  EXPECT_EQ(IvyRepository::orgVariables("org.example.sub"),
            (Pattern::Variables{{"organization", "org.example.sub"},
                                {"organisation", "org.example.sub"},
                                {"orgPath", "org/example/sub"}}));
  // The three texts after the version are type, artifact and extension, in that order. Type and
  // extension are both jar here, so this case would not notice the two being swapped; the one
  // below, with `ivy` and `xml`, keeps them apart.
  EXPECT_EQ(IvyRepository::variables(module("o.p", "m", {{"scalaVersion", "2.13"}}), Version("1.0"),
                                     "jar", "m", "jar", std::string("sources")),
            (Pattern::Variables{{"organization", "o.p"},
                                {"organisation", "o.p"},
                                {"orgPath", "o/p"},
                                {"module", "m"},
                                {"type", "jar"},
                                {"artifact", "m"},
                                {"ext", "jar"},
                                {"scalaVersion", "2.13"},
                                {"classifier", "sources"},
                                {"revision", "1.0"}}));
  // Attributes replace the fixed variables; a given classifier or version replaces them.
  const Pattern::Variables replaced = IvyRepository::variables(
      module("o", "m", {{"module", "alias"}, {"revision", "r"}, {"classifier", "c"}, {"ext", "e"}}),
      Version("2.0"), "ivy", "ivy", "xml", std::nullopt);
  // The module name `m` loses to the attribute `alias`, and the extension `xml` loses to `e`. The
  // attribute `r` in turn loses to the version 2.0, while `c` stays because no classifier was
  // passed.
  EXPECT_EQ(replaced.at("module"), "alias");
  EXPECT_EQ(replaced.at("ext"), "e");
  EXPECT_EQ(replaced.at("revision"), "2.0");
  EXPECT_EQ(replaced.at("classifier"), "c");
  const Pattern::Variables bare =
      IvyRepository::variables(module("o", "m"), std::nullopt, "ivy", "ivy", "xml", std::nullopt);
  // The keys must be missing, not present with an empty text: a variable without a value is what
  // makes an optional group drop out or a required one fail.
  EXPECT_FALSE(bare.contains("revision"));
  EXPECT_FALSE(bare.contains("classifier"));
}

TEST(IvyRepositoryArtifactFor, CarriesTheCredentialsAndTheCacheErrorsMarker) {
  const util::Authentication credentials = util::Authentication::apply("user", "secret");
  const auto repository = defaultRepository()->withAuthentication(credentials);
  // The second argument is the changing flag; the expected artifact below has it in fourth place,
  // before the optional flag.
  const util::Artifact plain =
      repository->artifactFor("u", true, IvyRepository::CacheErrors::kUnmarked);
  EXPECT_EQ(plain, util::Artifact::apply("u", {}, {}, true, false, credentials));
  const util::Artifact marked =
      repository->artifactFor("u", false, IvyRepository::CacheErrors::kMarked);
  ASSERT_EQ(marked.extra().size(), 1u);
  // The marker is an entry under a fixed key whose artifact has an empty URL. It carries no
  // credentials even though the repository has some.
  EXPECT_EQ(marked.extra().at("cache-errors"),
            util::Artifact::apply("", {}, {}, false, false, std::nullopt));
  EXPECT_TRUE(marked.checksumUrls().empty());
  EXPECT_FALSE(marked.optional());
}

TEST_F(IvyRepositoryFind, FindsTheDescriptorUnderTheDefaultLayout) {
  // The folder is `ivys` because the default layout puts an `s` after the type.
  const std::string url = std::string(kRoot) + "org.example/lib/1.0/ivys/ivy.xml";
  // Building the lookup fetches nothing.
  (void)defaultRepository()->find0(module("org.example", "lib"), Version("1.0"),
                                   mapFetch({}, log_));
  EXPECT_TRUE(log_->urls().empty());
  // The descriptor states revision 0.9 on purpose while 1.0 is requested, so that the two versions
  // can be told apart in the result.
  const auto found = find(*defaultRepository(), module("org.example", "lib"), "1.0",
                          {{url, descriptor("org.example", "lib", "0.9")}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(log_->urls(), std::vector<std::string>{url});
  // The project's version is the one written in the descriptor; the requested version is kept
  // beside it as the actual version.
  EXPECT_EQ(found->second.version0(), Version("0.9"));
  EXPECT_EQ(found->second.actualVersionOpt0(), Version("1.0"));
  EXPECT_EQ(*found->first, *defaultRepository());
}

// A result holds a shared pointer to the repository that answered. An object living on the stack
// has no shared owner to hand out, so the result must hold a copy, which keeps it valid after the
// local one is gone.
TEST_F(IvyRepositoryFind, ARepositoryNotHeldBySharedPointerHandsOutAnEqualCopy) {
  const IvyRepository local = *defaultRepository();
  const auto found = find(local, module("o", "m"), "1",
                          {{std::string(kRoot) + "o/m/1/ivys/ivy.xml", descriptor("o", "m", "1")}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found->first, local);
  // Equality alone would also hold for a pointer to `local` itself; the differing address shows
  // that it really is a copy.
  EXPECT_NE(found->first.get(), &local);
}

// Giving `scalaVersion` brings in the optional group as `scala_2.13/`, while the sbt group, still
// without a value, is left out. Only this URL is served, so success proves the path.
TEST_F(IvyRepositoryFind, FillsAttributesIntoTheDefaultLayout) {
  const auto found =
      find(*defaultRepository(), module("o", "m", {{"scalaVersion", "2.13"}}), "1",
           {{std::string(kRoot) + "o/m/scala_2.13/1/ivys/ivy.xml", descriptor("o", "m", "1")}});
  EXPECT_TRUE(found) << found.error();
}

TEST_F(IvyRepositoryFind, ErrorsTable) {
  const std::string url = std::string(kRoot) + "o/m/1/ivys/ivy.xml";
  struct Case {
    std::string label;
    std::string file;
    std::string error;
  };
  // The root element must be named exactly `ivy-module`: a longer name and one in other case are
  // both rejected. An empty `file` means that the URL is not served at all, and `XML` stands for
  // any parser message.
  const std::vector<Case> cases = {
      {"no file", "", "not found: " + url},
      {"not XML", "<ivy-module>", "XML"},
      {"another root", descriptor("o", "m", "1", "", "ivy-module2"), "Module definition not found"},
      {"a root in other case", descriptor("o", "m", "1", "", "Ivy-Module"),
       "Module definition not found"},
      {"no info", "<ivy-module/>", "Info not found"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    std::map<std::string, std::string> files;
    // An empty text must not be put in the map, as it would be served as an empty file and not
    // reported as missing.
    if (!t.file.empty()) files[url] = t.file;
    const auto found = find(*defaultRepository(), module("o", "m"), "1", files);
    ASSERT_FALSE(found);
    // The wording belongs to the XML parser, so the test requires only that there is some message.
    if (t.error == "XML") {
      EXPECT_FALSE(found.error().empty());
    } else {
      EXPECT_EQ(testing::errorOf(found), t.error);
    }
  }

  // A pattern variable without a value fails before anything is fetched.
  log_->clear();
  // The pattern is built from chunks directly, with a required variable that no module attribute
  // supplies.
  const auto missing = IvyRepository::apply(
      {.pattern = Pattern({Pattern::Chunk::Const{"r/"}, Pattern::Chunk::Var{"nothing"}}),
       .withChecksums = false,
       .withSignatures = false});
  EXPECT_EQ(testing::errorOf(find(*missing, module("o", "m"), "1", {})),
            "Variables not found: nothing");
  EXPECT_TRUE(log_->urls().empty());
}

TEST_F(IvyRepositoryFind, ChangingMarkAndCompletion) {
  std::vector<util::Artifact> fetched;
  // Records the request and then fails it, which ends the lookup at that point. The artifact is
  // all these checks need, so the lookup's own result is ignored.
  const auto recording = [&fetched](const util::Artifact& artifact) {
    fetched.push_back(artifact);
    return util::EitherT<std::string, std::string>::FromEither::apply(std::unexpected("no"));
  };
  // Clears the record first so that element 0 belongs to this call. It is returned by value and
  // therefore survives the clearing done by the next call.
  const auto run = [&](const IvyRepository& repository, const std::string& version) {
    fetched.clear();
    (void)repository.find0(module("o", "m"), Version(version), recording).run().unsafeRun(pool_);
    return fetched.at(0);
  };
  // The same rule as for other artifacts: the upper-case suffix makes a version changing, the
  // lower-case one does not, and an explicit setting beats the version either way.
  EXPECT_TRUE(run(*defaultRepository(), "2.0-SNAPSHOT").changing());
  EXPECT_FALSE(run(*defaultRepository(), "2.0-snapshot").changing());
  EXPECT_FALSE(run(*defaultRepository(false, false), "2.0-SNAPSHOT").changing());
  EXPECT_TRUE(run(*defaultRepository(false, true), "1.0").changing());

  const auto plain = run(*defaultRepository(), "1.0");
  EXPECT_TRUE(plain.checksumUrls().empty());
  EXPECT_TRUE(plain.extra().empty());
  // Checksums and signatures are left at their defaults, which are on, unlike in
  // `defaultRepository`.
  const auto complete = IvyRepository::apply({.pattern = defaultRepository()->pattern()});
  const util::Artifact descriptorArtifact = run(*complete, "1.0");
  // The descriptor gets the same additions as a jar would, checksums first and the signature
  // around them.
  EXPECT_EQ(descriptorArtifact,
            core::Repository::ArtifactExtensions::withDefaultSignature(
                core::Repository::ArtifactExtensions::withDefaultChecksums(
                    util::Artifact::apply(std::string(kRoot) + "o/m/1.0/ivys/ivy.xml"))));
}

TEST_F(IvyRepositoryFind, DropsInfoAttributesOnRequest) {
  // The dot is what matters: `info.apiURL` is to be dropped, while `infoX` merely starts with the
  // same letters and must stay.
  const std::string body =
      R"(<dependencies><dependency org="a" name="b" rev="1" conf="c" e:info.apiURL="x")"
      R"( e:infoX="y" e:scalaVersion="2.13"/></dependencies>)";
  // Written out by hand because the `descriptor` helper cannot put extra attributes on the info
  // element.
  const std::string file =
      R"(<ivy-module xmlns:e="http://ant.apache.org/ivy/extra"><info organisation="o" module="m")"
      R"( revision="1" e:info="i" e:information="j"/>)" +
      body + "</ivy-module>";
  const std::string url = std::string(kRoot) + "o/m/1/ivys/ivy.xml";
  const auto kept = find(*defaultRepository(false), module("o", "m"), "1", {{url, file}});
  const auto dropped = find(*defaultRepository(true), module("o", "m"), "1", {{url, file}});
  ASSERT_TRUE(kept);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(kept->second.dependencies0()[0].second.module().repr(),
            "a:b;info.apiURL=x;infoX=y;scalaVersion=2.13");
  EXPECT_EQ(dropped->second.dependencies0()[0].second.module().repr(),
            "a:b;infoX=y;scalaVersion=2.13");
  // Dropping attributes changes the dependency's module only; the other half of the pair stays as
  // it was.
  EXPECT_EQ(dropped->second.dependencies0()[0].first, kept->second.dependencies0()[0].first);
  // Neither `info` nor `information` begins with `info.`, so both survive on the module itself.
  EXPECT_EQ(dropped->second.module().repr(), "o:m;info=i;information=j");
}

TEST(IvyRepositoryValue, EqualityHashAndPrintedForm) {
  const Pattern pattern = Pattern::defaultLayout().addPrefix("r/");
  // Builds a repository that differs from `make(0)` in exactly one field, the one numbered
  // `changed`. Number 3 sets `changing` to false instead of leaving it unset, since those two must
  // not be equal.
  const auto make = [&](int changed) {
    return IvyRepository({
        .pattern = changed == 1 ? Pattern() : pattern,
        .metadataPatternOpt = changed == 2 ? std::optional<Pattern>(pattern) : std::nullopt,
        .changing = changed == 3 ? std::optional<bool>(false) : std::nullopt,
        .withChecksums = changed != 4,
        .withSignatures = changed != 5,
        .withArtifacts = changed != 6,
        .dropInfoAttributes = changed == 7,
        .authentication =
            changed == 8 ? std::optional(util::Authentication::apply("u")) : std::nullopt,
        .versionsCheckHasModule = changed != 9,
    });
  };
  const IvyRepository base = make(0);
  EXPECT_EQ(base, make(0));
  EXPECT_EQ(base.hashCode(), make(0).hashCode());
  // The bound is the number of fields. A new field needs its own number in `make` and a higher
  // bound here, or leaving it out of equality or the hash would go unnoticed.
  for (int field = 1; field <= 9; ++field) {
    SCOPED_TRACE(field);
    EXPECT_NE(base, make(field));
    // Unequal values may in general share a hash; this holds for the particular values chosen, and
    // guards against a field missing from the hash.
    EXPECT_NE(base.hashCode(), make(field).hashCode());
  }

  // Rebuilds the hash step by step, so both the order of the fields and the way an unset one is
  // hashed are fixed. From the top: pattern, metadata pattern, changing, checksums, signatures,
  // artifacts, dropping info attributes, authentication, and the module check.
  const std::int32_t expected = platform::RecordHash("IvyRepository")
                                    .add(pattern.hashCode())
                                    .add(platform::noneHash())
                                    .add(platform::noneHash())
                                    .addBool(true)
                                    .addBool(true)
                                    .addBool(true)
                                    .addBool(false)
                                    .add(platform::noneHash())
                                    .addBool(true)
                                    .result();
  EXPECT_EQ(base.hashCode(), expected);
  // Prints the fields in the same order as they are hashed.
  EXPECT_EQ(base.toString(), "IvyRepository(" + pattern.toString() +
                                 ", None, None, true, true, true, false, None, true)");
  const IvyRepository secret({.pattern = pattern,
                              .changing = true,
                              .withChecksums = false,
                              .withSignatures = false,
                              .authentication = util::Authentication::apply("u", "p4ss")});
  // The printed form may end up in logs or messages, so the password must not appear in it.
  EXPECT_EQ(secret.toString().find("p4ss"), std::string::npos);
  EXPECT_NE(secret.toString().find("Some(true)"), std::string::npos);
}

TEST(IvyRepositoryValue, ConcurrentFirstUsesShareOneListingPattern) {
  // Each round needs a new repository, because the listing pattern is first worked out only once
  // per object. Repeating it gives the threads more chances to overlap.
  for (int round = 0; round < 20; ++round) {
    const IvyRepository::Ptr repository = defaultRepository();
    // One slot per thread, so the threads write to different elements and need no lock. The
    // pointers lead into `repository`, which outlives them within the round.
    std::vector<const std::optional<Pattern>*> seen(8);
    test_support::runConcurrently(8, [&](int index) {
      seen[static_cast<std::size_t>(index)] = &repository->revisionListingPatternOpt();
    });
    // Equal addresses mean that all threads saw the one stored value; equal texts alone would not
    // rule out several being built.
    for (const auto* pattern : seen) EXPECT_EQ(pattern, seen[0]);
    ASSERT_TRUE(*seen[0]);
    EXPECT_EQ(
        (*seen[0])->string(),
        std::string(kRoot) + "[organisation]/[module]/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)");
  }
}

TEST(IvyRepositoryValue, CopiesKeepTheOtherFields) {
  // Several fields are set away from their defaults on purpose, so that a copy which fell back to
  // a default would differ from the expected value.
  const auto base = IvyRepository::apply({.pattern = Pattern::defaultLayout().addPrefix("a/"),
                                          .changing = true,
                                          .withSignatures = false,
                                          .dropInfoAttributes = true,
                                          .authentication = util::Authentication::apply("u"),
                                          .versionsCheckHasModule = false});
  const Pattern moved = base->pattern().stripPrefix("a/").addPrefix("b/");
  // Each call returns another repository, so the changes add up along the chain. Passing no value
  // to `withAuthentication` removes the credentials.
  const auto copy =
      base->withPattern(moved)->withMetadataPatternOpt(moved)->withAuthentication(std::nullopt);
  // Authentication is left out here because the copy must have lost it, while `changing` and the
  // three switched flags must have carried over.
  EXPECT_EQ(*copy, IvyRepository({.pattern = moved,
                                  .metadataPatternOpt = moved,
                                  .changing = true,
                                  .withSignatures = false,
                                  .dropInfoAttributes = true,
                                  .versionsCheckHasModule = false}));
  EXPECT_EQ(copy->metadataPattern(), moved);
}

// Pins the defaults through the printed form: checksums, signatures, artifacts and the module
// check are on, dropping info attributes is off, and the rest is unset.
TEST(IvyRepositoryValue, FieldsLeftUnnamedTakeTheUsualRemoteRepositorysValues) {
  const Pattern pattern = Pattern::defaultLayout().addPrefix("r/");
  const auto built = IvyRepository::apply({.pattern = pattern});
  EXPECT_EQ(built->toString(), "IvyRepository(" + pattern.toString() +
                                   ", None, None, true, true, true, false, None, true)");
  // Parsing with every option left out expands the default layout.
  const auto parsed = IvyRepository::parse("r/[defaultPattern]", {});
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)->pattern().string(), pattern.string());
  // Builds the other side from the parsed pattern itself, so this comparison is about the
  // remaining fields: parse options left out must give the same values as fields left out.
  EXPECT_EQ(**parsed, *IvyRepository::apply({.pattern = (*parsed)->pattern()}));
}

}  // namespace
}  // namespace darezeva::ivy
