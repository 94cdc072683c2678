/*
 * Pins down the value behaviour of a settings record built from a plain Fields struct: equality,
 * hash, printed form and access by position. Positions run from 0 to 34, and that order ties the
 * tests together: one changes a single position at a time, one rebuilds the hash position by
 * position, and one reads elements back by position. Moving or adding a field therefore means
 * changing these tables together. The last two tests cover the small value types the record holds
 * (flag, leftover arguments, text map), whose own hashes feed into the record's.
 */
#include "kelv/internal/kelv_cli_config.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hashing.h"
#include "tests/support/expect_error.h"

namespace kelv::internal {
namespace {

using Fields = KelvCliConfig::Fields;

TEST(KelvCliConfig, EqualFieldsGiveEqualRecordsAndHashes) {
  Fields a;
  a.extraSystemProperties = TextMap{{"a", "1"}, {"b", "2"}};
  a.leftoverArgs = Leftover({"x"});
  Fields b = a;
  // Map equality and hash ignore the insertion order.
  b.extraSystemProperties = TextMap{{"b", "2"}, {"a", "1"}};
  const KelvCliConfig ra(a), rb(b);
  EXPECT_TRUE(ra == rb);
  EXPECT_EQ(ra.hashCode(), rb.hashCode());
  EXPECT_TRUE(ra == ra);
}

// Each round starts from default fields, changes only position n and compares with the default
// record. A field left out of equality, hash or printing fails under its own index.
TEST(KelvCliConfig, EveryFieldTakesPartInEqualityAndHash) {
  const KelvCliConfig base{Fields{}};
  for (int n = 0; n < KelvCliConfig::productArity(); ++n) {
    SCOPED_TRACE(n);
    Fields f;
    switch (n) {
      case 3:
        f.ticker = false;
        break;
      case 6:
        f.extraSystemProperties.put("k", "v");
        break;
      case 7:
        // The default here is an absent value, so an empty text must already count as a change.
        // The same goes for metaLevel 0 and the false values of ticker, color and enableTicker.
        f.threadCountRaw = "";
        break;
      case 8:
        f.imports = {"x"};
        break;
      case 13:
        f.watchViaFsNotify = false;
        break;
      case 14:
        f.leftoverArgs = Leftover({"x"});
        break;
      case 15:
        f.color = false;
        break;
      case 16:
        f.metaLevel = 0;
        break;
      case 20:
        f.bspWatch = false;
        break;
      case 26:
        f.home = "/x";
        break;
      case 32:
        f.enableTicker = false;
        break;
      default: {
        // Every other field is a flag: set exactly that one through positional access order.
        Flag* flags[] = {&f.noDaemon,
                         &f.showVersion,
                         &f.ringBell,
                         nullptr,
                         &f.debugLog,
                         &f.keepGoing,
                         nullptr,
                         nullptr,
                         nullptr,
                         &f.interactive,
                         &f.help,
                         &f.helpAdvanced,
                         &f.watch,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         &f.allowPositional,
                         &f.bsp,
                         &f.bspInstall,
                         nullptr,
                         &f.noBuildLock,
                         &f.noWaitForBuildLock,
                         &f.offline,
                         &f.noFilesystemChecker,
                         &f.tabComplete,
                         nullptr,
                         &f.repl,
                         &f.noServer,
                         &f.silent,
                         &f.disableCallgraph,
                         &f.disablePrompt,
                         nullptr,
                         &f.disableTicker,
                         &f.jshell};
        // A null entry marks a position that a case above handles. Reaching one means the switch
        // and the array disagree, and the fatal assertion stops before the dereference. The array
        // needs one entry per position, 35 in all, because n indexes it directly.
        ASSERT_NE(flags[n], nullptr);
        *flags[n] = Flag(true);
        const KelvCliConfig changed(f);
        // Reading the flag back by position ties the array order to productElement. Without it,
        // two swapped entries would still pass the inequality checks below, as some flag would
        // have changed either way.
        EXPECT_EQ(std::any_cast<Flag>(changed.productElement(n)), Flag(true));
      }
    }
    const KelvCliConfig changed(f);
    EXPECT_FALSE(changed == base);
    EXPECT_NE(changed.hashCode(), base.hashCode());
    EXPECT_NE(changed.toString(), base.toString());
  }
}

// Rebuilds the record's hash by hand: the seed, mixed with the hash of the record's name, then
// with the 35 element hashes in position order, then finalized with the count.
TEST(KelvCliConfig, HashFollowsTheProductRecipe) {
  Fields f;
  f.home = "/h";
  const KelvCliConfig r(f);
  namespace m3 = platform::murmur3;
  // A flag hashes as a one-element product holding a boolean's hash, which is 1237 for false and
  // 1231 for true.
  const std::int32_t flagFalse = m3::namedProductHash(0xCAFEBABEu, "Flag", {1237});
  const std::int32_t none = platform::textHash("None");
  const std::int32_t emptySeq =
      m3::finalizeHash(static_cast<std::uint32_t>(platform::textHash("Seq")), 0);
  std::uint32_t h =
      m3::mix(0xCAFEBABEu, static_cast<std::uint32_t>(platform::textHash("KelvCliConfig")));
  for (int n = 0; n < 35; ++n) {
    // Most positions are unset flags, so that hash is the starting value and the switch lists only
    // the exceptions.
    std::int32_t fh = flagFalse;
    switch (n) {
      case 3:
      case 7:
      case 15:
      case 16:
      case 32:
        fh = none;
        break;
      case 6:
        // Taken from the map itself; HashesFollowTheCollectionRecipes checks how a map gets its
        // hash.
        fh = f.extraSystemProperties.hashCode();
        break;
      case 8:
        fh = emptySeq;
        break;
      case 13:
      case 20:
        // These two are plain booleans, not wrapped in a Flag, and both are true by default, so
        // the bare 1231 is mixed in.
        fh = 1231;
        break;
      case 14:
        fh = m3::namedProductHash(0xCAFEBABEu, "Leftover", {emptySeq});
        break;
      case 26:
        fh = platform::textHash("/h");
        break;
      default:
        break;
    }
    h = m3::mix(h, static_cast<std::uint32_t>(fh));
  }
  EXPECT_EQ(r.hashCode(), m3::finalizeHash(h, 35));
}

TEST(KelvCliConfig, PositionalAccessFollowsFieldOrder) {
  Fields f;
  f.ticker = true;
  f.threadCountRaw = "4";
  f.imports = {"a"};
  f.watchViaFsNotify = false;
  f.leftoverArgs = Leftover({"t"});
  f.metaLevel = 1;
  f.home = "/h";
  f.jshell = Flag(true);
  const KelvCliConfig r(f);
  EXPECT_EQ(KelvCliConfig::productArity(), 35);
  EXPECT_EQ(KelvCliConfig::productPrefix(), "KelvCliConfig");
  // any_cast needs the exact stored type, so these lines also fix the element types: position 3
  // holds an optional bool while 13 holds a plain one.
  EXPECT_EQ(std::any_cast<std::optional<bool>>(r.productElement(3)), true);
  EXPECT_EQ(std::any_cast<std::optional<std::string>>(r.productElement(7)), "4");
  EXPECT_EQ(std::any_cast<std::vector<std::string>>(r.productElement(8)),
            std::vector<std::string>{"a"});
  EXPECT_EQ(std::any_cast<bool>(r.productElement(13)), false);
  EXPECT_EQ(std::any_cast<Leftover>(r.productElement(14)), Leftover({"t"}));
  EXPECT_EQ(std::any_cast<std::optional<std::int32_t>>(r.productElement(16)), 1);
  EXPECT_EQ(std::any_cast<bool>(r.productElement(20)), true);
  EXPECT_EQ(std::any_cast<std::filesystem::path>(r.productElement(26)), "/h");
  EXPECT_EQ(std::any_cast<Flag>(r.productElement(34)), Flag(true));
  // -1 and 35 lie just outside the valid range 0 to 34. The error text is the rejected index.
  for (int bad : {-1, 35, 1000}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW_MESSAGE((void)r.productElement(bad), std::out_of_range, std::to_string(bad));
  }
}

TEST(KelvCliConfig, NoDaemonEnabledCountsTheSixNoDaemonFlags) {
  Fields f;
  EXPECT_EQ(KelvCliConfig(f).noDaemonEnabled(), 0);
  // Flags outside the six do not count.
  f.help = f.bspInstall = f.watch = f.silent = Flag(true);
  EXPECT_EQ(KelvCliConfig(f).noDaemonEnabled(), 0);
  int expected = 0;
  for (Flag* flag : {&f.interactive, &f.jshell, &f.repl, &f.noDaemon, &f.noServer, &f.bsp}) {
    *flag = Flag(true);
    // Flags set in earlier rounds stay set, so the count climbs from 1 to 6 and a flag counted
    // twice or missed shows at its own step.
    EXPECT_EQ(KelvCliConfig(f).noDaemonEnabled(), ++expected);
  }
}

TEST(CliValues, PrintedFormsAndMapOrder) {
  EXPECT_EQ(Flag(true).toString(), "Flag(true)");
  EXPECT_EQ(Flag().toString(), "Flag(false)");
  EXPECT_EQ(Leftover({"a", "b"}).toString(), "Leftover(List(a, b))");
  TextMap m;
  m.put("b", "1");
  m.put("a", "2");
  m.put("b", "3");  // a later value keeps the key's first position
  EXPECT_EQ(m.toString(), "Map(b -> 3, a -> 2)");
  EXPECT_EQ(m.get("b"), "3");
  EXPECT_EQ(m.get("c"), std::nullopt);
  EXPECT_NE(TextMap({{"a", "1"}}), TextMap({{"a", "2"}}));
  EXPECT_NE(TextMap({{"a", "1"}}).hashCode(), TextMap({{"a", "2"}}).hashCode());
  EXPECT_NE(TextMap({{"a", "1"}}), TextMap({{"a", "1"}, {"b", "1"}}));
  EXPECT_NE(Flag(true).hashCode(), Flag(false).hashCode());
  // Order counts for a list, unlike for a map.
  EXPECT_NE(Leftover({"a", "b"}).hashCode(), Leftover({"b", "a"}).hashCode());
}

TEST(CliValues, HashesFollowTheCollectionRecipes) {
  namespace m3 = platform::murmur3;
  // A one-entry map: the entry's pair hash accumulated by sum, xor and product.
  const auto entry =
      static_cast<std::uint32_t>(m3::pairHash(platform::textHash("a"), platform::textHash("1")));
  // With a single entry, the sum and the xor both equal the entry's hash, hence the two equal
  // mixes. The product takes the hash with its lowest bit set, so an entry hash of 0 cannot turn
  // the product into 0. The final 1 is the number of entries.
  EXPECT_EQ(
      TextMap({{"a", "1"}}).hashCode(),
      m3::finalizeHash(m3::mixLast(m3::mix(m3::mix(m3::kMapSeed, entry), entry), entry | 1u), 1));
  // Sum, xor and product give the same result in any order, which is what makes the hash ignore
  // insertion order.
  EXPECT_EQ(TextMap({{"a", "1"}, {"b", "2"}}).hashCode(),
            TextMap({{"b", "2"}, {"a", "1"}}).hashCode());
  // A list: the element hashes mixed in order from the sequence seed.
  const auto seq = m3::finalizeHash(
      m3::mix(m3::mix(m3::kSeqSeed, static_cast<std::uint32_t>(platform::textHash("x"))),
              static_cast<std::uint32_t>(platform::textHash("y"))),
      2);
  EXPECT_EQ(textListHash({"x", "y"}), seq);
  EXPECT_EQ(Leftover({"x", "y"}).hashCode(), m3::namedProductHash(0xCAFEBABEu, "Leftover", {seq}));
}

}  // namespace
}  // namespace kelv::internal
