#include "darezeva/util/web_page.h"

#include <gumbo.h>

#include <memory>

namespace darezeva::util {
namespace {

struct GumboOutputDeleter {
  void operator()(GumboOutput* output) const noexcept {
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
};

// Walks the tree with an explicit stack so that deeply nested pages cannot exhaust the
// call stack; children are pushed in reverse so elements come out in document order.
void collectLinks(const GumboNode* root, std::vector<std::string>& links) {
  std::vector<const GumboNode*> pending{root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
        node->type != GUMBO_NODE_DOCUMENT)
      continue;
    const GumboVector& children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    // Like the selector "a": the tag name alone decides, whatever the namespace.
    if (node->type != GUMBO_NODE_DOCUMENT && node->v.element.tag == GUMBO_TAG_A) {
      const GumboAttribute* href = gumbo_get_attribute(&node->v.element.attributes, "href");
      links.emplace_back(href != nullptr ? href->value : "");
    }
    for (unsigned i = children.length; i > 0; --i)
      pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
  }
}

bool isEntry(std::string_view entry) {
  if (entry == "./" || entry == "../" || entry == "." || entry == ".." || entry == "/")
    return false;
  const std::size_t slash = entry.find('/');
  return slash == std::string_view::npos || slash == entry.size() - 1;
}

}  // namespace

std::vector<std::string> WebPageCompatibility::listWebPageRawElements(std::string_view page) {
  // Markup errors are repaired, never reported, so none are recorded: a hostile page
  // full of errors would otherwise cost time and memory for nothing.
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  const std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
      gumbo_parse_with_options(&options, page.data(), page.size()));
  std::vector<std::string> links;
  if (output != nullptr) collectLinks(output->document, links);
  return links;
}

std::vector<std::string> WebPage::listElements(std::string_view url, std::string_view page) {
  std::vector<std::string> entries;
  for (std::string& link : WebPageCompatibility::listWebPageRawElements(page)) {
    if (link.empty()) continue;
    std::string_view rest = link;
    if (rest.starts_with(url)) rest.remove_prefix(url.size());
    if (rest.starts_with(':')) rest.remove_prefix(1);
    if (isEntry(rest)) entries.emplace_back(rest);
  }
  return entries;
}

std::vector<std::string> WebPage::listFiles(std::string_view url, std::string_view page) {
  std::vector<std::string> files;
  for (std::string& entry : listElements(url, page))
    if (!entry.ends_with('/')) files.push_back(std::move(entry));
  return files;
}

std::vector<std::string> WebPage::listDirectories(std::string_view url, std::string_view page) {
  std::vector<std::string> folders;
  for (std::string& entry : listElements(url, page)) {
    if (!entry.ends_with('/')) continue;
    entry.pop_back();
    folders.push_back(std::move(entry));
  }
  return folders;
}

}  // namespace darezeva::util
