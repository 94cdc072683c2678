// XML event reading over Debian's repository of real POM files (/usr/share/maven-repo,
// from the libmaven3-core-java package), each file parsed as the POM reader parses it.
// The floor, in the same run and on the same bytes, is bare expat with empty callbacks;
// the figures to read are the MB/s and files/s of StreamingPomReader (events, handlers and
// project assembly) and of XmlParseSax against BareExpat. The preprocessing, the tree
// parse and the tree POM reader are measured too, to show where the difference goes.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/core/compatibility/xml_parse_sax.h"
#include "darezeva/core/compatibility/xml_preprocess.h"
#include "darezeva/maven/pom.h"
#include "darezeva/maven/pom_parser.h"
#include "platform/text_file.h"
#include "platform/well_formed_utf8.h"

namespace {

namespace fs = std::filesystem;
namespace compat = darezeva::core::compatibility;

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = [] {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it("/usr/share/maven-repo", fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".pom" && it->is_regular_file(ec)) paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> texts;
    for (const auto& p : paths) texts.push_back(platform::readFileBytes(p));
    return texts;
  }();
  return files;
}

std::int64_t corpusBytes() {
  std::int64_t n = 0;
  for (const auto& t : corpus()) n += static_cast<std::int64_t>(t.size());
  return n;
}

// Runs `parseOne` over every file per iteration and reports bytes and files per second.
template <class F>
void overCorpus(benchmark::State& state, F&& parseOne) {
  if (corpus().empty()) {
    state.SkipWithError("no POM files under /usr/share/maven-repo");
    return;
  }
  for (auto _ : state) {
    for (const std::string& text : corpus()) parseOne(text);
  }
  state.SetBytesProcessed(state.iterations() * corpusBytes());
  state.counters["files/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * corpus().size()), benchmark::Counter::kIsRate);
}

void XMLCALL emptyStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL emptyEnd(void*, const XML_Char*) {}
void XMLCALL emptyCharacters(void*, const XML_Char*, int) {}

void BareExpat(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(parser, emptyStart, emptyEnd);
    XML_SetCharacterDataHandler(parser, emptyCharacters);
    const auto status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    benchmark::DoNotOptimize(status);
    XML_ParserFree(parser);
  });
}
BENCHMARK(BareExpat);

// Receives every event and does nothing with it, like the floor's callbacks.
class EmptyHandler final : public darezeva::util::SaxHandler {
 public:
  void startElement(std::string_view name) override { benchmark::DoNotOptimize(name.data()); }
  void characters(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void endElement(std::string_view name) override { benchmark::DoNotOptimize(name.data()); }
};

void XmlParseSax(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    EmptyHandler handler;
    compat::xmlParseSax(text, handler);
  });
}
BENCHMARK(XmlParseSax);

void Preprocess(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    std::string repaired;
    std::string preprocessed;
    const std::string_view t =
        compat::xmlPreprocess(platform::wellFormedUtf8(text, repaired), preprocessed);
    benchmark::DoNotOptimize(t.data());
  });
}
BENCHMARK(Preprocess);

void XmlParseDom(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    auto root = compat::xmlParseDom(text);
    benchmark::DoNotOptimize(root);
  });
}
BENCHMARK(XmlParseDom);

void StreamingPomReader(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    darezeva::maven::PomParser parser;
    compat::xmlParseSax(text, parser);
    auto project = parser.state().project();
    benchmark::DoNotOptimize(project);
  });
}
BENCHMARK(StreamingPomReader);
void StreamingPomEventsOnly(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    darezeva::maven::PomParser parser;
    compat::xmlParseSax(text, parser);
    benchmark::DoNotOptimize(parser);
  });
}
BENCHMARK(StreamingPomEventsOnly);

void TreePomReader(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    auto root = compat::xmlParseDom(text);
    if (!root) return;
    auto project = darezeva::maven::Pom::project(**root);
    benchmark::DoNotOptimize(project);
  });
}
BENCHMARK(TreePomReader);

}  // namespace
