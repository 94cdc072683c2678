/*
 * Turns resolved dependency graphs into files on disk. A request is an immutable value: each with…
 * method copies it, and nothing is downloaded until the task from ioResult runs. ioResult lists
 * the artifacts of each resolution, passes them through the caller's transforms and extra-artifact
 * functions, removes duplicates and hands them to fetchArtifacts. It then joins the files back to
 * the dependencies that asked for them, through an index built before the download. Artifacts that
 * no dependency asked for are kept in a separate list of the Result.
 */
#include "darezeva/artifacts.h"

#include <unordered_map>
#include <unordered_set>

#include "darezeva/cache/missing_file.h"
#include "darezeva/raised_error.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva {

namespace {

using core::Dependency;
using core::Publication;

using platform::printedList;

// An error side is printed as an ordinary value here, since it carries the variant publication of
// an entry rather than a failure.
std::string printedPublication(const Artifacts::AnyPublication& publication) {
  return publication ? publication->toString() : publication.error().toString();
}

std::string printedFile(const std::optional<std::filesystem::path>& file) {
  return file ? "Some(" + file->string() + ")" : "None";
}

// Keeps the first occurrence of each value and the order of first occurrences: [a, b, a] gives [a,
// b]. T needs both std::hash and ==, and the two must agree.
template <class T>
std::vector<T> distinct(const std::vector<T>& values) {
  std::vector<T> out;
  std::unordered_set<T> seen;
  for (const T& v : values) {
    if (seen.insert(v).second) out.push_back(v);
  }
  return out;
}

// Compares whole pairs with == alone, so no hash of a pair is needed, at a cost that grows with
// the square of the list. The same artifact with two different files stays twice.
std::vector<Artifacts::Fetched> distinctPairs(const std::vector<Artifacts::Fetched>& pairs) {
  std::vector<Artifacts::Fetched> out;
  for (const Artifacts::Fetched& p : pairs) {
    bool seen = false;
    for (const Artifacts::Fetched& q : out) seen = seen || q == p;
    if (!seen) out.push_back(p);
  }
  return out;
}

// Narrows the entries to those with a plain publication, in the same order. Variant entries are
// dropped, so a caller that still needs them must keep them itself, as ioResult does.
Artifacts::PlainEntries plainEntriesOf(const Artifacts::Entries& entries) {
  Artifacts::PlainEntries plain;
  for (const auto& [dependency, publication, artifact] : entries) {
    if (publication) plain.emplace_back(dependency, *publication, artifact);
  }
  return plain;
}

// Both conditions are needed: a missing file is an error for a required artifact, and any other
// error, even on an optional artifact, still fails the fetch.
bool missingIsTolerated(const util::Artifact& artifact, const cache::ArtifactError& error) {
  return artifact.optional() && cache::isNoSuchFile(error);
}

using FileOutcome = util::Either<cache::FileCache::ErrorPtr, std::filesystem::path>;
using Outcome = std::pair<util::Artifact, FileOutcome>;

// The file of `artifact` from the first of `caches` (from `index` on) that has it.
util::Task<std::optional<std::filesystem::path>> fromOtherCaches(
    const util::Artifact& artifact, const std::vector<cache::FileCache>& caches,
    std::size_t index) {
  using Found = std::optional<std::filesystem::path>;
  // Ends the recursion: past the last cache the answer is an empty optional, not a failure, so an
  // optional artifact may end up without a file. An empty cache list gets here at once.
  if (index >= caches.size()) return util::Task<Found>::point(std::nullopt);
  // The continuation runs after this function has returned, so it captures the artifact and the
  // cache list by value; references to the parameters could dangle by then.
  return caches[index]
      .file(artifact, caches[index].retry())
      .run()
      .flatMap([artifact, caches, index](const FileOutcome& outcome) {
        // Any error, not only a missing file, moves the search on to the next cache. The next
        // lookup is created only at this point, so the caches are asked one after another.
        if (outcome) return util::Task<Found>::point(*outcome);
        return fromOtherCaches(artifact, caches, index + 1);
      });
}

}  // namespace

// Detailed entries come before the extra ones. An artifact asked for by two dependencies has two
// detailed entries with the same file, which distinctPairs folds into one here.
std::vector<Artifacts::Fetched> Artifacts::Result::fullArtifacts() const {
  std::vector<Fetched> all;
  for (const auto& [dependency, publication, artifact, file] : fullDetailedArtifacts0_) {
    all.emplace_back(artifact, file);
  }
  all.insert(all.end(), fullExtraArtifacts_.begin(), fullExtraArtifacts_.end());
  return distinctPairs(all);
}

// Leaves out artifacts without a file, which are the optional ones that neither the main cache nor
// the other caches could supply.
std::vector<std::pair<util::Artifact, std::filesystem::path>> Artifacts::Result::artifacts() const {
  std::vector<std::pair<util::Artifact, std::filesystem::path>> out;
  for (const auto& [artifact, file] : fullArtifacts()) {
    if (file) out.emplace_back(artifact, *file);
  }
  return out;
}

namespace {

namespace m3 = platform::murmur3;

std::int32_t fileHash(const std::optional<std::filesystem::path>& file) {
  return file ? m3::someHash(platform::textHash(file->string())) : platform::noneHash();
}

// The side's name goes into the hash along with the value, so the two sides are hashed as
// different products even when their values have equal hash codes.
std::int32_t publicationHash(const Artifacts::AnyPublication& publication) {
  return publication
             ? m3::namedProductHash(m3::kProductSeed, "Right", {publication->hashCode()})
             : m3::namedProductHash(m3::kProductSeed, "Left", {publication.error().hashCode()});
}

// The hash parameter is a plain function pointer, so only lambdas without captures fit. Callers
// spell out Value, as in optionalHash<bool>, because the compiler can't deduce it from a lambda.
template <class Value>
std::int32_t optionalHash(const std::optional<Value>& value, std::int32_t (*hash)(const Value&)) {
  return value ? m3::someHash(hash(*value)) : platform::noneHash();
}

// Functions have no content to hash, so each contributes its identityHash.
template <class Functions>
std::int32_t functionsHash(const Functions& functions) {
  return m3::seqHash(functions, [](const auto& f) { return f.identityHash(); });
}

}  // namespace

// Hashes each entry as a product of its four parts, in the order they have in the tuple.
std::int32_t Artifacts::Result::listHash(const std::vector<DetailedArtifact>& list) {
  return m3::seqHash(list, [](const DetailedArtifact& d) {
    return m3::namedProductHash(m3::kProductSeed, "Tuple4",
                                {std::get<0>(d).hashCode(), publicationHash(std::get<1>(d)),
                                 std::get<2>(d).hashCode(), fileHash(std::get<3>(d))});
  });
}

std::int32_t Artifacts::Result::listHash(const std::vector<Fetched>& list) {
  return m3::seqHash(
      list, [](const Fetched& f) { return m3::pairHash(f.first.hashCode(), fileHash(f.second)); });
}

std::int32_t Artifacts::Result::hashCode() const {
  return platform::RecordHash("Result")
      .add(listHash(fullDetailedArtifacts0_))
      .add(listHash(fullExtraArtifacts_))
      .result();
}

std::string Artifacts::Result::toString() const {
  return "Result(" +
         printedList(fullDetailedArtifacts0_,
                     [](const DetailedArtifact& d) {
                       return "(" + std::get<0>(d).toString() + "," +
                              printedPublication(std::get<1>(d)) + "," + std::get<2>(d).toString() +
                              "," + printedFile(std::get<3>(d)) + ")";
                     }) +
         ", " +
         printedList(fullExtraArtifacts_,
                     [](const Fetched& f) {
                       return "(" + f.first.toString() + "," + printedFile(f.second) + ")";
                     }) +
         ")";
}

// The initializers are positional and must follow the order of the members of Fields. The two
// nullopt values mean "not set" and let artifacts0 derive the choice from the other fields;
// classpath order is on by default. The last one is a pointer to a shared task instance, which the
// request doesn't own.
Artifacts Artifacts::apply(cache::FileCache cache) {
  return Artifacts(Fields{std::move(cache),
                          {},
                          {},
                          std::nullopt,
                          std::nullopt,
                          {},
                          {},
                          true,
                          {},
                          {},
                          {},
                          {},
                          &util::PlatformTaskCompanion::TaskSyncInstance});
}

// Copies all fields, replaces one and leaves this request unchanged, so a request can be shared
// and refined in several directions. T is deduced from both the member pointer and the value, so
// the value must have exactly the field's type.
template <class T>
Artifacts Artifacts::with(T Fields::*field, T value) const {
  Fields fields = f_;
  fields.*field = std::move(value);
  return Artifacts(std::move(fields));
}

Artifacts Artifacts::withResolutions(std::vector<core::Resolution> resolutions) const {
  return with(&Fields::resolutions, std::move(resolutions));
}
Artifacts Artifacts::withClassifiers(Classifiers classifiers) const {
  return with(&Fields::classifiers, std::move(classifiers));
}
Artifacts Artifacts::withMainArtifactsOpt(std::optional<bool> mainArtifactsOpt) const {
  return with(&Fields::mainArtifactsOpt, mainArtifactsOpt);
}
Artifacts Artifacts::withArtifactTypesOpt(std::optional<Types> artifactTypesOpt) const {
  return with(&Fields::artifactTypesOpt, std::move(artifactTypesOpt));
}
Artifacts Artifacts::withOtherCaches(std::vector<cache::FileCache> otherCaches) const {
  return with(&Fields::otherCaches, std::move(otherCaches));
}
Artifacts Artifacts::withExtraArtifactsSeq(std::vector<ExtraArtifacts> extra) const {
  return with(&Fields::extraArtifactsSeq, std::move(extra));
}
Artifacts Artifacts::withClasspathOrder(bool classpathOrder) const {
  return with(&Fields::classpathOrder, classpathOrder);
}
Artifacts Artifacts::withTransformArtifacts(std::vector<TransformArtifacts> transform) const {
  return with(&Fields::transformArtifacts, std::move(transform));
}
Artifacts Artifacts::withTransformArtifacts0(std::vector<TransformArtifacts0> transform) const {
  return with(&Fields::transformArtifacts0, std::move(transform));
}
Artifacts Artifacts::withExtraArtifactsSeq0(std::vector<ExtraArtifacts0> extra) const {
  return with(&Fields::extraArtifactsSeq0, std::move(extra));
}
Artifacts Artifacts::withAttributes(AttributeSelections attributes) const {
  return with(&Fields::attributes, std::move(attributes));
}

// An unset main flag counts as true only when no classifier is asked for. With just the sources
// classifier the result is {src}; with the flag also set to true it is the resolution's default
// types plus src; with no classifier and no flag it is the default types alone.
Artifacts::Types Artifacts::defaultTypes(const Classifiers& classifiers,
                                         const std::optional<bool>& mainArtifactsOpt) {
  Types types;
  if (mainArtifactsOpt.value_or(classifiers.empty())) types = core::Resolution::defaultTypes();
  if (classifiers.contains(core::Classifier::sources())) types.insert(core::Type("src"));
  if (classifiers.contains(core::Classifier::javadoc())) types.insert(core::Type("doc"));
  return types;
}

// Lists the entries in up to three passes (main artifacts, classifiers, attribute selections) and
// then filters them by type. The passes may yield the same artifact more than once; duplicates are
// left in and are dealt with by ioResult.
Artifacts::Entries Artifacts::artifacts0(const core::Resolution& resolution,
                                         const Classifiers& classifiers,
                                         const AttributeSelections& attributes,
                                         const std::optional<bool>& mainArtifactsOpt,
                                         const std::optional<Types>& artifactTypesOpt,
                                         bool classpathOrder) {
  // Attributes also switch off the main pass here, while defaultTypes doesn't look at them. A
  // request with attributes only thus skips the main pass but still filters by the default types.
  const bool main = mainArtifactsOpt.value_or(classifiers.empty() && attributes.empty());
  const Types types =
      artifactTypesOpt ? *artifactTypesOpt : defaultTypes(classifiers, mainArtifactsOpt);
  // No classifiers becomes nullopt, not an empty list: the classifier pass is then skipped, and
  // the attribute passes run without a classifier list.
  const std::optional<std::vector<core::Classifier>> classifierList =
      classifiers.empty()
          ? std::nullopt
          : std::optional(std::vector<core::Classifier>(classifiers.begin(), classifiers.end()));
  Entries listed;
  const auto append = [&listed](const Entries& more) {
    listed.insert(listed.end(), more.begin(), more.end());
  };
  if (main) append(resolution.dependencyArtifacts0(std::nullopt, std::nullopt, classpathOrder));
  if (classifierList)
    append(resolution.dependencyArtifacts0(classifierList, std::nullopt, classpathOrder));
  for (const core::VariantSelector::AttributesBased& selection : attributes) {
    append(resolution.dependencyArtifacts0(classifierList, selection, classpathOrder));
  }
  // This type is a wildcard: with it in the set, the type filter lets every plain publication
  // through.
  const bool everyType = types.contains(core::Type::all());
  Entries kept;
  for (const auto& [dependency, publication, artifact] : listed) {
    // A variant entry has no publication type to test, so it skips the filter and keeps its
    // dependency as it is.
    if (!publication) {
      kept.emplace_back(dependency, publication, artifact);
      continue;
    }
    if (!everyType && !types.contains(publication->type())) continue;
    // The dependency keeps its own type but takes the classifier of the publication found. Entries
    // of one module for its main file and its sources thus carry different dependencies in the
    // result.
    const Dependency withClassifier = dependency.withAttributes(
        core::Attributes(dependency.publication().type(), publication->classifier()));
    kept.emplace_back(withClassifier, publication, artifact);
  }
  return kept;
}

// Splits the list so that no batch holds the same URL twice: the first copy of a URL goes to the
// first batch, the second copy to the second, and so on. With URLs [a, b, a, a] the batches are
// [a, b], [a], [a]. fetchArtifacts gathers one batch at a time, so one URL is never requested
// twice within a gather.
std::vector<std::vector<util::Artifact>> Artifacts::groupArtifacts(
    const std::vector<util::Artifact>& artifacts) {
  std::vector<std::vector<util::Artifact>> batches;
  std::unordered_map<std::string, std::size_t> copies;
  for (const util::Artifact& artifact : artifacts) {
    // The count before the increment is the number of earlier copies, which is also the batch
    // number.
    const std::size_t index = copies[artifact.url()]++;
    // One new batch is enough: a copy numbered n follows copy n-1, which already made batch n-1
    // exist, so the index is at most the current size.
    if (index == batches.size()) batches.emplace_back();
    batches[index].push_back(artifact);
  }
  return batches;
}

// Builds a task that fetches the artifacts through the main cache, then looks for missing optional
// ones in the other caches. The result has one pair per input artifact, in input order, or the
// task fails with a single error holding all failures. The continuations keep a reference to sync,
// so it must outlive the task.
util::Task<std::vector<Artifacts::Fetched>> Artifacts::fetchArtifacts(
    const std::vector<util::Artifact>& artifacts, const cache::FileCache& cache,
    const std::vector<cache::FileCache>& otherCaches, const util::Sync& sync) {
  using Outcomes = std::vector<Outcome>;
  util::Task<Outcomes> chain = util::Task<Outcomes>::point({});
  for (const std::vector<util::Artifact>& batch : groupArtifacts(artifacts)) {
    // Chaining with flatMap starts a batch only after the one before it has finished; the outcomes
    // gathered so far are passed along as the value.
    chain = chain.flatMap([batch, cache, &sync](const Outcomes& before) {
      std::vector<util::Task<Outcome>> files;
      for (const util::Artifact& artifact : batch) {
        // run() turns a failed download into an ordinary outcome, so one failure doesn't cut the
        // gather short and the errors can be sorted out together below.
        files.push_back(
            cache.file(artifact, cache.retry()).run().map([artifact](const FileOutcome& outcome) {
              return Outcome(artifact, outcome);
            }));
      }
      return sync.gather(std::move(files)).map([before](const Outcomes& got) {
        Outcomes all = before;
        all.insert(all.end(), got.begin(), got.end());
        return all;
      });
    });
  }
  // The continuations below run after the caller's list may be gone, so they work on this copy.
  const std::vector<util::Artifact> input = artifacts;
  // The logger is wrapped around the main downloads only; the lookups in the other caches are
  // chained after it.
  return cache::CacheLogger::Using(cache.logger())
      .apply(chain)
      .flatMap([input, otherCaches, &sync](const Outcomes& outcomes) {
        std::vector<Fetched> found;
        std::vector<util::Artifact> missingOptionals;
        std::vector<error::FetchError::DownloadingArtifacts::Failure> failures;
        for (const auto& [artifact, outcome] : outcomes) {
          if (outcome) {
            found.emplace_back(artifact, *outcome);
          } else if (missingIsTolerated(artifact, *outcome.error())) {
            missingOptionals.push_back(artifact);
          } else {
            failures.emplace_back(artifact, outcome.error());
          }
        }
        // One real failure fails the whole request, even if other files arrived. This is decided
        // before the other caches are asked, so they are not searched in vain.
        if (!failures.empty()) {
          return util::Task<std::vector<Fetched>>::fail(raised<error::FetchError>(
              std::make_shared<error::FetchError::DownloadingArtifacts>(std::move(failures))));
        }
        std::vector<util::Task<Fetched>> lookups;
        for (const util::Artifact& artifact : missingOptionals) {
          // Each artifact walks the caches in order, while the walks of different artifacts are
          // gathered together.
          lookups.push_back(fromOtherCaches(artifact, otherCaches, 0)
                                .map([artifact](const std::optional<std::filesystem::path>& f) {
                                  return Fetched(artifact, f);
                                }));
        }
        return sync.gather(std::move(lookups))
            .map([input, found](const std::vector<Fetched>& looked) {
              // Batching and the late lookups disturb the order, so it is restored from the input
              // positions. For input [a, b, c] with b found late, the joined list is [a, c, b]
              // with positions 0, 2, 1, and sorting gives [a, b, c]. The at() calls find their key
              // because every artifact in the list comes from the input.
              std::unordered_map<util::Artifact, std::size_t> position;
              for (std::size_t i = 0; i < input.size(); ++i) position.emplace(input[i], i);
              std::vector<Fetched> all = found;
              all.insert(all.end(), looked.begin(), looked.end());
              std::stable_sort(all.begin(), all.end(),
                               [&position](const Fetched& a, const Fetched& b) {
                                 return position.at(a.first) < position.at(b.first);
                               });
              return all;
            });
      });
}

// The selection and the caller's functions run right here, when the task is built; only the
// downloads and the joining of files to dependencies wait until the task runs.
util::Task<Artifacts::Result> Artifacts::ioResult() const {
  Entries selection;
  for (const core::Resolution& resolution : f_.resolutions) {
    const Entries more = artifacts0(resolution, f_.classifiers, f_.attributes, f_.mainArtifactsOpt,
                                    f_.artifactTypesOpt, f_.classpathOrder);
    selection.insert(selection.end(), more.begin(), more.end());
  }
  // Each transform gets the output of the one before it, so their order matters. These see variant
  // entries too and run before the plain transforms.
  for (const TransformArtifacts0& transform : f_.transformArtifacts0)
    selection = transform(selection);
  // Without plain transforms this block is skipped and the entries keep their order; with at least
  // one, variant entries move behind the plain ones.
  if (!f_.transformArtifacts.empty()) {
    // The variant entries wait aside and follow the transformed plain ones.
    Entries variants;
    for (const Entry& entry : selection) {
      if (!std::get<1>(entry)) variants.push_back(entry);
    }
    PlainEntries plain = plainEntriesOf(selection);
    for (const TransformArtifacts& transform : f_.transformArtifacts) plain = transform(plain);
    selection.clear();
    for (const auto& [dependency, publication, artifact] : plain) {
      selection.emplace_back(dependency, AnyPublication(publication), artifact);
    }
    selection.insert(selection.end(), variants.begin(), variants.end());
  }

  using Asker = std::pair<Dependency, AnyPublication>;
  // Maps each artifact to the distinct dependency and publication pairs that want it, so that one
  // download can serve several of them.
  std::unordered_map<util::Artifact, std::vector<Asker>> index;
  std::vector<util::Artifact> downloads;
  for (const auto& [dependency, publication, artifact] : selection) {
    std::vector<Asker>& askers = index[artifact];
    Asker asker(dependency, publication);
    bool known = false;
    // The same pair can come up again, for instance from two resolutions that share a dependency;
    // recording it once avoids repeated rows in the result.
    for (const Asker& a : askers) known = known || a == asker;
    if (!known) askers.push_back(std::move(asker));
    downloads.push_back(artifact);
  }
  // Extra functions see the selection after all transforms. What they return goes to the downloads
  // but not into the index, which is how it is told apart later.
  for (const ExtraArtifacts0& extra : f_.extraArtifactsSeq0) {
    const std::vector<util::Artifact> more = extra(selection);
    downloads.insert(downloads.end(), more.begin(), more.end());
  }
  const PlainEntries plain = plainEntriesOf(selection);
  for (const ExtraArtifacts& extra : f_.extraArtifactsSeq) {
    const std::vector<util::Artifact> more = extra(plain);
    downloads.insert(downloads.end(), more.begin(), more.end());
  }
  // Besides saving downloads, this keeps the result right: an artifact fetched twice would have
  // all its askers' rows added twice below.
  downloads = distinct(downloads);

  return fetchArtifacts(downloads, f_.cache, f_.otherCaches, *f_.sync)
      .map([index = std::move(index)](const std::vector<Fetched>& fetched) {
        std::vector<DetailedArtifact> detailed;
        std::vector<Fetched> extra;
        for (const auto& [artifact, file] : fetched) {
          const auto askers = index.find(artifact);
          // An artifact missing from the index came only from an extra function. One that an extra
          // function returned but a dependency also asked for is found in the index and is listed
          // as detailed only.
          if (askers == index.end()) {
            extra.emplace_back(artifact, file);
            continue;
          }
          // One fetched file becomes one row per asker, so an artifact wanted by two dependencies
          // gives two rows with the same file.
          for (const auto& [dependency, publication] : askers->second) {
            detailed.emplace_back(dependency, publication, artifact, file);
          }
        }
        return Result(std::move(detailed), std::move(extra));
      });
}

// The task instance is compared by address, the other fields by value. A new field must be added
// here, in hashCode and in toString.
bool operator==(const Artifacts& a, const Artifacts& b) {
  const Artifacts::Fields& x = a.f_;
  const Artifacts::Fields& y = b.f_;
  return x.cache == y.cache && x.resolutions == y.resolutions && x.classifiers == y.classifiers &&
         x.mainArtifactsOpt == y.mainArtifactsOpt && x.artifactTypesOpt == y.artifactTypesOpt &&
         x.otherCaches == y.otherCaches && x.extraArtifactsSeq == y.extraArtifactsSeq &&
         x.classpathOrder == y.classpathOrder && x.transformArtifacts == y.transformArtifacts &&
         x.transformArtifacts0 == y.transformArtifacts0 &&
         x.extraArtifactsSeq0 == y.extraArtifactsSeq0 && x.attributes == y.attributes &&
         x.sync == y.sync;
}

// Covers the fields that operator== compares, so that equal requests have equal hashes. The task
// instance contributes a constant, which keeps that rule without depending on an address.
std::int32_t Artifacts::hashCode() const {
  const auto hashOf = [](const auto& value) { return value.hashCode(); };
  return platform::RecordHash("Artifacts")
      .add(f_.cache.hashCode())
      .add(m3::seqHash(f_.resolutions, hashOf))
      .add(m3::setHash(f_.classifiers, hashOf))
      .add(optionalHash<bool>(f_.mainArtifactsOpt,
                              [](const bool& b) { return platform::hashBool(b); }))
      .add(optionalHash<Types>(f_.artifactTypesOpt,
                               [](const Types& types) {
                                 return m3::setHash(
                                     types, [](const core::Type& t) { return t.hashCode(); });
                               }))
      .add(m3::seqHash(f_.otherCaches, hashOf))
      .add(functionsHash(f_.extraArtifactsSeq))
      .addBool(f_.classpathOrder)
      .add(functionsHash(f_.transformArtifacts))
      .add(functionsHash(f_.transformArtifacts0))
      .add(functionsHash(f_.extraArtifactsSeq0))
      .add(m3::seqHash(f_.attributes, hashOf))
      // Every request runs on the one task instance.
      .add(platform::textHash("Sync"))
      .result();
}

std::string Artifacts::toString() const {
  const auto printedOf = [](const auto& value) { return platform::printed(value); };
  const auto printedFunction = [](const auto& f) { return f.toString(); };
  platform::RecordPrinter printer("Artifacts");
  // The chained field calls are cast to an rvalue for str(); the printer is local and isn't used
  // afterwards.
  return std::move(
             printer.field(f_.cache.toString())
                 .field(printedList(f_.resolutions, printedOf))
                 .field(platform::printedSequence("Set", f_.classifiers))
                 .field(f_.mainArtifactsOpt)
                 .field(f_.artifactTypesOpt
                            ? "Some(" + platform::printedSequence("Set", *f_.artifactTypesOpt) + ")"
                            : std::string("None"))
                 .field(printedList(f_.otherCaches, printedOf))
                 .field(printedList(f_.extraArtifactsSeq, printedFunction))
                 .field(f_.classpathOrder)
                 .field(printedList(f_.transformArtifacts, printedFunction))
                 .field(printedList(f_.transformArtifacts0, printedFunction))
                 .field(printedList(f_.extraArtifactsSeq0, printedFunction))
                 .field(printedList(f_.attributes, printedOf))
                 .field(std::string("Sync")))
      .str();
}

std::ostream& operator<<(std::ostream& out, const Artifacts& artifacts) {
  return out << artifacts.toString();
}

// Runs the request on the executor and hands back a FetchError, such as the download failure
// raised in fetchArtifacts, as the error side of the result.
util::Either<std::shared_ptr<const error::FetchError>, Artifacts::Result>
ArtifactsTaskOps::eitherResult(const Artifacts& artifacts, platform::Executor& executor) {
  return eitherRaised<error::FetchError>(artifacts.ioResult(), executor);
}

}  // namespace darezeva
