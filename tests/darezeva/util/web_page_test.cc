/*
 * Checks how links are taken from a repository index page. The raw listing returns the href of
 * each anchor in document order; listElements then removes the page address and drops links that
 * are not direct entries. The file and directory listings split those entries by a trailing slash.
 * Most pages are built from a list of hrefs, so a case shows just its links and the entries
 * expected from them.
 */
#include "darezeva/util/web_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace darezeva::util {
namespace {

using Texts = std::vector<std::string>;

constexpr const char* kUrl = "https://repo.example.org/maven2/org/acme/lib/";

// The hrefs go into the markup unescaped, so a quote or an ampersand in one would change what the
// parser reads.
std::string pageOf(const Texts& hrefs) {
  std::string page = "<html><body><h1>Index</h1><pre>";
  for (const std::string& href : hrefs) page += "<a href=\"" + href + "\">x</a>\n";
  return page + "</pre></body></html>";
}

TEST(WebPageCompatibility, RawLinksInDocumentOrderAtAnyDepth) {
  const char* page =
      "<HTML><body><A HREF='first'>1</A><div><table><tr><td><a href=\"deep/\">d</a></td></tr>"
      "</table></div><a>no href</a><a href=\"x?a=1&amp;b=2\">q</a><p><a href=''>empty</a>"
      "<svg><a href='in-svg'/></svg><a href=first>again</a>";
  // The first empty string stands for the anchor without an href and the second for the empty
  // href, so the raw list keeps one slot per anchor. The character reference in the query is
  // decoded, and the repeated "first" stays.
  EXPECT_EQ(WebPageCompatibility::listWebPageRawElements(page),
            (Texts{"first", "deep/", "", "x?a=1&b=2", "", "in-svg", "first"}));
}

TEST(WebPageCompatibility, AnyTextIsAccepted) {
  const char* texts[] = {"", "plain text, no markup", "<a href=\"unclosed", "\xff\xfe<a<<>>",
                         "{\"json\": [1, 2]}"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_NO_THROW((void)WebPageCompatibility::listWebPageRawElements(text));
  }
  // The tag never ends, so no anchor comes out of it, not even an empty entry.
  EXPECT_EQ(WebPageCompatibility::listWebPageRawElements("<a href=\"unclosed"), Texts{});
  // Deep nesting is walked without recursion.
  std::string deep;
  // The divs are never closed, so the link below ends up 20000 levels deep.
  for (int i = 0; i < 20000; ++i) deep += "<div>";
  deep += "<a href=\"bottom\">b</a>";
  EXPECT_EQ(WebPageCompatibility::listWebPageRawElements(deep), Texts{"bottom"});
}

TEST(WebPage, Entries) {
  const std::string url = kUrl;
  struct Case {
    const char* name;
    Texts hrefs;
    Texts elements;
  };
  // For a link such as url + "::y", the page address goes first, leaving "::y", and then one
  // colon, leaving ":y". A link equal to the page address becomes an empty entry, while an empty
  // href gives none. A slash anywhere but at the end rules an entry out, so "a/b/" is dropped and
  // "1.0/" stays.
  const Case cases[] = {
      {"relative links",
       {"../", "1.0/", "1.1/", "maven-metadata.xml"},
       {"1.0/", "1.1/", "maven-metadata.xml"}},
      {"absolute links under the page",
       {url + "1.0/", url + "1.1/", url + "maven-metadata.xml"},
       {"1.0/", "1.1/", "maven-metadata.xml"}},
      {"other site and several segments",
       {"https://other.example.org/", "a/b/", "a/b", "1.0/"},
       {"1.0/"}},
      {"absolute paths", {"/", "/maven2/org/", "/x"}, {}},
      {"dot entries", {"./", "../", ".", "..", "/"}, {}},
      {"links without a slash stay files",
       {"#top", "?C=N;O=D", "mailto:admin", "a.jar"},
       {"#top", "?C=N;O=D", "mailto:admin", "a.jar"}},
      {"the page itself is an empty file entry", {url}, {""}},
      {"an empty link gives nothing", {""}, {}},
      {"one colon is removed after the page", {url + ":x", url + "::y"}, {"x", ":y"}},
      {"a colon without the page prefix is removed too", {":z"}, {"z"}},
      {"prefix is case-sensitive", {"HTTPS://repo.example.org/maven2/org/acme/lib/a.jar"}, {}},
      {"order and duplicates kept", {"b/", "a", "b/", "a"}, {"b/", "a", "b/", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WebPage::listElements(url, pageOf(c.hrefs)), c.elements);
  }
}

TEST(WebPage, FilesAndDirectories) {
  const std::string page = pageOf({"../", "1.0/", "maven-metadata.xml", "1.1/", "x.sha1"});
  EXPECT_EQ(WebPage::listFiles(kUrl, page), (Texts{"maven-metadata.xml", "x.sha1"}));
  // Directory names come back without the slash that marked them, and the parent link "../" is in
  // neither list.
  EXPECT_EQ(WebPage::listDirectories(kUrl, page), (Texts{"1.0", "1.1"}));
  EXPECT_EQ(WebPage::listFiles(kUrl, "<p>nothing here</p>"), Texts{});
  EXPECT_EQ(WebPage::listDirectories(kUrl, "not html at all"), Texts{});
  // An "a" without href gives nothing at all, not an empty entry.
  EXPECT_EQ(WebPage::listElements(kUrl, "<a>x</a><a name=top></a>"), Texts{});
}

}  // namespace
}  // namespace darezeva::util
