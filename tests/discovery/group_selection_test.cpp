// Member choice over a fixed entry table: patterns, pairs, order, ambiguity,
// duplicates and daisy chains (including ids that loop).
#include "discovery/group_selection.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "discovery/mac_address.h"
#include "discovery/name_pairs.h"

namespace kemo_test {
namespace {

using kemo::discovery::hasWildcard;
using kemo::discovery::LookupEntry;
using kemo::discovery::macFromUInt64;
using kemo::discovery::matchesNameOrFamily;
using kemo::discovery::Selection;
using kemo::discovery::SelectionOutcome;

TEST(NamePattern, WholeTextMatching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // Apart from `*` and `?`, each character stands for itself, which is why the rows use regular
  // expression signs: read as a regex, `A+?` would accept "AAx", yet it needs a literal plus and
  // one more character, as in "A+x". The pattern must cover the text from end to end, so `A*`
  // rejects "bA". A star may take nothing ("A"), a question mark may not (""), and a backslash
  // does not escape the star after it.
  const Case cases[] = {
      {"A*", "A", true},       {"A*", "Arm", true},     {"A*", "bA", false},   {"a.b", "a.b", true},
      {"a.b", "axb", false},   {"A+?", "A+x", true},    {"A+?", "AAx", false}, {"?", "x", true},
      {"?", "", false},        {"?", "xy", false},      {"", "", true},        {"", "x", false},
      {"*", "", true},         {"*", "any text", true}, {"a*b*c", "abc", true}, {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "acb", false}, {"*x", "xxxx", true},    {"arm", "Arm", false}, {"[a]*", "[a]bc", true},
      {"(x)?", "(x)1", true},  {"^$*", "^$", true},     {"\\*", "\\z", true},  {"a\\b", "a\\b", true},
  };
  for (const Case& c : cases) {
    // The text goes first and the pattern second, the reverse of the field order in Case; swapping
    // two strings here would still compile.
    EXPECT_EQ(matchesNameOrFamily(c.text, c.pattern), c.matches) << c.pattern << " vs " << c.text;
  }
  EXPECT_TRUE(hasWildcard("a?"));
  EXPECT_TRUE(hasWildcard("*"));
  // Regex signs do not count as wildcards, so such a name is still treated as an exact one.
  EXPECT_FALSE(hasWildcard("a.b+[c]"));
  // A long text against a pattern with many stars finishes (no recursion).
  EXPECT_TRUE(matchesNameOrFamily(std::string(100000, 'a') + "b", "*a*a*a*b"));
  // With no 'b' in the text, a matcher that retried each star at each position would need a number
  // of steps that grows as a power of the length before it could say no.
  EXPECT_FALSE(matchesNameOrFamily(std::string(100000, 'a'), "*a*a*a*b"));
}

// Reference matcher: the textbook table over (text prefix, pattern prefix).
bool referenceMatch(const std::string& text, const std::string& pattern) {
  // m[t][p] tells whether the first t characters of the text match the first p of the pattern. The
  // extra row and column hold the empty prefixes, so indexes into the strings are one lower than
  // those into the table.
  std::vector<std::vector<bool>> m(text.size() + 1, std::vector<bool>(pattern.size() + 1, false));
  m[0][0] = true;
  // Empty text is matched by a run of stars alone: for `**a` the row reads true, true, true,
  // false.
  for (size_t p = 1; p <= pattern.size(); ++p) m[0][p] = m[0][p - 1] && pattern[p - 1] == '*';
  for (size_t t = 1; t <= text.size(); ++t) {
    for (size_t p = 1; p <= pattern.size(); ++p) {
      const char c = pattern[p - 1];
      // A star either takes nothing (same text, pattern one shorter) or one character more (text
      // one shorter, same pattern). Any other sign uses up one character on both sides. The cells
      // read here lie in the row above or to the left, so this loop order has them filled already.
      m[t][p] = c == '*' ? (m[t][p - 1] || m[t - 1][p]) : (m[t - 1][p - 1] && (c == '?' || c == text[t - 1]));
    }
  }
  return m[text.size()][pattern.size()];
}

TEST(NamePattern, AgreesWithAReferenceOnSeededCases) {
  // The fixed seed repeats the same number sequence, so a failing case can be run again.
  std::mt19937 random(20261218);
  const char alphabet[] = {'a', 'b', '*', '?', '.'};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    std::string pattern;
    // The index comes out as 0, 1, 3 or 4, so texts hold a, b, `?` and `.` but no star. A `?` in
    // the text must be treated as a plain character there. Lengths run from 0 to 7.
    for (size_t n = random() % 8; n > 0; --n) text += alphabet[random() % 2 + (random() % 4 == 0 ? 3 : 0)];
    for (size_t n = random() % 7; n > 0; --n) pattern += alphabet[random() % 5];
    // ASSERT ends the test at the first disagreement, so the printed text and pattern belong to
    // the case that failed.
    ASSERT_EQ(kemo::discovery::matchesPattern(text, pattern), referenceMatch(text, pattern))
        << "text '" << text << "' pattern '" << pattern << "'";
  }
}

// The default module address lets most tests tell entries apart by MAC alone; pass another one to
// put two modules behind the same MAC.
LookupEntry entry(uint64_t id, std::string family, std::string name, uint64_t mac, int moduleAddress = 1) {
  LookupEntry e;
  e.id = id;
  e.family = std::move(family);
  e.name = std::move(name);
  e.mac = macFromUInt64(mac);
  e.moduleAddress = moduleAddress;
  e.ipAddress = "127.0.0." + std::to_string(id);
  return e;
}

// Keeps order and repeats, so comparing the result with a list checks the sequence and the
// duplicates as well as the membership.
std::vector<uint64_t> ids(const Selection& s) {
  std::vector<uint64_t> out;
  for (const LookupEntry* e : s.members) out.push_back(e->id);
  return out;
}

// Table order differs from every sort order on purpose.
std::vector<LookupEntry> table() {
  return {
      entry(1, "F", "B", 0x30),  entry(2, "F", "A", 0x20),  entry(3, "G", "A", 0x10),
      entry(4, "F", "Ax", 0x05), entry(5, "Fz", "A", 0x01), entry(6, "F", "A2", 0x40),
  };
}

TEST(GroupSelection, ByFamilySortsByName) {
  const auto t = table();
  const Selection f = kemo::discovery::selectFamily(t, "F");
  EXPECT_EQ(f.outcome, SelectionOutcome::Found);
  // Names in order are A, A2, Ax, B. Sorting by MAC would give 4, 2, 1, 6 and table order 1, 2, 4,
  // 6, so a wrong sort key shows up. Entry 5 stays out because "F" does not match "Fz".
  EXPECT_EQ(ids(f), (std::vector<uint64_t>{2, 6, 4, 1}));
  // Entries 2 and 5 are both named A, and the family settles the tie: F comes before Fz although
  // entry 5 has the lower MAC. Sorting by family first would have put 5 last.
  EXPECT_EQ(ids(kemo::discovery::selectFamily(t, "F*")), (std::vector<uint64_t>{2, 5, 6, 4, 1}));
  // An unmatched family is no error: a module of that family may still turn up in a later table.
  EXPECT_EQ(kemo::discovery::selectFamily(t, "H").outcome, SelectionOutcome::NotYet);
}

TEST(GroupSelection, ByFamiliesAndNames) {
  const auto t = table();
  struct Case {
    const char* label;
    std::vector<std::string> families;
    std::vector<std::string> names;
    SelectionOutcome outcome;
    std::vector<uint64_t> members;
  };
  // Exact picks keep the order of the request, so B, A gives 1, 2 and not the sorted 2, 1. Sorting
  // applies to what one wildcard brings in: family `*` with name A gives F, Fz, G, that is 2, 5,
  // 3. A list of one is stretched over the other list; 2 against 3 cannot be paired, nor can an
  // empty list, and these rows end in Never. A repeated module ends in NotYet here, since this
  // call judges the table it is given.
  const Case cases[] = {
      {"one family for every name", {"F"}, {"B", "A"}, SelectionOutcome::Found, {1, 2}},
      {"pairs in order", {"G", "F"}, {"A", "Ax"}, SelectionOutcome::Found, {3, 4}},
      {"one name for every family", {"F", "G"}, {"A"}, SelectionOutcome::Found, {2, 3}},
      {"missing module", {"F"}, {"A", "Q"}, SelectionOutcome::NotYet, {}},
      {"wildcard takes all, by family, name, MAC", {"*"}, {"A"}, SelectionOutcome::Found, {2, 5, 3}},
      {"wildcard in name", {"F"}, {"A?"}, SelectionOutcome::Found, {6, 4}},
      {"same module twice", {"F"}, {"A", "A"}, SelectionOutcome::NotYet, {}},
      {"wildcard overlapping an exact pick", {"F"}, {"A", "A*"}, SelectionOutcome::NotYet, {}},
      {"counts that do not pair up", {"F", "G"}, {"A", "B", "C"}, SelectionOutcome::Never, {}},
      {"no names", {"F"}, {}, SelectionOutcome::Never, {}},
      {"nothing at all", {}, {}, SelectionOutcome::Never, {}},
  };
  for (const Case& c : cases) {
    const Selection s = kemo::discovery::selectNames(t, c.families, c.names);
    EXPECT_EQ(s.outcome, c.outcome) << c.label;
    // For the rows without a group this also checks that no partial member list is left behind: A
    // is found in "missing module", but must not be returned.
    EXPECT_EQ(ids(s), c.members) << c.label;
  }
}

TEST(GroupSelection, ExactPairMatchingTwoModulesIsAmbiguous) {
  std::vector<LookupEntry> t = {entry(1, "F", "A", 0x20), entry(2, "F", "A", 0x10)};
  EXPECT_EQ(kemo::discovery::selectNames(t, {"F"}, {"A"}).outcome, SelectionOutcome::NotYet);
  // The wildcard accepts what the exact name refused. Family and name are equal, so the MAC
  // decides: 0x10 (id 2) comes before 0x20 (id 1).
  EXPECT_EQ(ids(kemo::discovery::selectNames(t, {"F"}, {"A*"})), (std::vector<uint64_t>{2, 1}));
  // One module answering on two module addresses is two modules.
  std::vector<LookupEntry> same = {entry(1, "F", "A", 0x20, 1), entry(2, "F", "B", 0x20, 2)};
  // Identity is the MAC together with the module address. If the MAC alone counted, the second
  // pick would pass for the same module again and the outcome would be NotYet.
  EXPECT_EQ(ids(kemo::discovery::selectNames(same, {"F"}, {"A", "B"})), (std::vector<uint64_t>{1, 2}));
}

TEST(NamePairs, NeverMetWhateverModulesAppear) {
  struct Case {
    const char* label;
    std::vector<std::string> families;
    std::vector<std::string> names;
    bool never;
  };
  // The answer is true as soon as one pair has no module of its own, wherever it stands in the
  // list. Cover may come from several pairs at once: `*` matches the empty name and whatever `?*`
  // matches, so those two leave it nothing. Overlap alone is not enough: "Module1" fits both `*1`
  // and `Module?`, but "x1" fits just the first and "Module2" just the second. Family and name
  // must both be covered by the same pair, so `F*` over F1 does not help when `A?` misses A.
  const Case cases[] = {
      {"the same name twice", {"F"}, {"A", "A"}, true},
      {"the same pair twice among others", {"F", "G", "F"}, {"A", "B", "A"}, true},
      {"a name and a wildcard covering it", {"F"}, {"A", "*"}, true},
      {"a wildcard and a name it covers", {"F"}, {"A*", "A1"}, true},
      {"the same wildcard twice", {"F"}, {"A*", "A*"}, true},
      {"a wildcard inside another", {"F"}, {"A?", "A*"}, true},
      {"a wildcard inside another, written otherwise", {"F"}, {"*A*", "**A"}, true},
      {"a wildcard family covering an exact pair", {"F*", "F1"}, {"A", "A"}, true},
      {"an exact name a wildcard covers", {"F"}, {"a.b", "a?b"}, true},
      {"one family for every name", {"*"}, {"A", "A"}, true},
      {"one name for every family", {"F", "F"}, {"A"}, true},
      {"covered by two others together", {"F"}, {"*", "", "?*"}, true},
      {"counts that do not pair up", {"F", "G"}, {"A", "B", "C"}, true},
      {"no names", {"F"}, {}, true},
      // Each pair may match a module no other pair matches.
      {"one pair", {"F"}, {"*"}, false},
      {"distinct names", {"F"}, {"A", "B"}, false},
      {"one name in two families", {"F", "G"}, {"A", "A"}, false},
      {"overlapping wildcards", {"F"}, {"*1", "Module?"}, false},
      {"a wildcard with a name outside it", {"F"}, {"A*", "B"}, false},
      {"a wildcard family and a name outside it", {"*", "F"}, {"A*", "B"}, false},
      {"case matters", {"F"}, {"a", "A*"}, false},
      {"an empty name and a run of at least one", {"F"}, {"", "?*"}, false},
      {"wildcards that overlap in pairs", {"F"}, {"a*", "*b", "?"}, false},
      {"a family that covers, a name that does not", {"F*", "F1"}, {"A?", "A"}, false},
      {"a dot is no wildcard", {"F"}, {"a.b", "a?c"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kemo::discovery::namePairsNeverMet(c.families, c.names), c.never) << c.label;
  }
}

// Reference: one module per pair can meet the pairs exactly when every pair
// matches some (family, name) that no other pair matches; searched here
// among short texts, enough for the short patterns below.
bool referenceNeverMet(const std::vector<std::string>& families, const std::vector<std::string>& names) {
  // Grows to the 364 texts of up to five letters (1 + 3 + 9 + 27 + 81 + 243). The random patterns
  // contain no c, so it stands for any character they do not name.
  std::vector<std::string> texts{""};
  for (size_t from = 0, length = 1; length <= 5; ++length) {
    // The end is fixed before the inner loop appends; otherwise the loop would go on to extend the
    // strings it has just added. The range from..to holds the texts of the previous length.
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i) {
      for (const char c : {'a', 'b', 'c'}) texts.push_back(texts[i] + c);
    }
    from = to;
  }
  // Chosen to tell the family patterns apart: the empty text fits `*` alone, H fits just `*` and
  // `?`, and FF fits `F*` but neither F nor `?`.
  const std::vector<std::string> familyTexts = {"", "F", "G", "H", "FF"};
  // Both lists must be non-empty and either equally long or one of them a single item, which then
  // serves each pair; other sizes would index past the end below.
  const size_t n = std::max(families.size(), names.size());
  auto matches = [&](size_t pair, const std::string& family, const std::string& name) {
    return matchesNameOrFamily(family, families[families.size() == 1 ? 0 : pair]) &&
           matchesNameOrFamily(name, names[names.size() == 1 ? 0 : pair]);
  };
  for (size_t i = 0; i < n; ++i) {
    bool alone = false;
    for (size_t f = 0; f < familyTexts.size() && !alone; ++f) {
      for (size_t t = 0; t < texts.size() && !alone; ++t) {
        if (!matches(i, familyTexts[f], texts[t])) continue;
        alone = true;
        // The inner loop stops at the first other pair that matches too, leaving `alone` false, so
        // the search moves on to the next text. If it stays true, both outer loops end as well.
        for (size_t j = 0; j < n && alone; ++j) alone = j == i || !matches(j, familyTexts[f], texts[t]);
      }
    }
    if (!alone) return true;
  }
  return false;
}

TEST(NamePairs, AgreesWithASearchOverShortTextsOnSeededCases) {
  std::mt19937 random(20261219);
  const char* familyPatterns[] = {"F", "G", "*", "?", "F*"};
  const char alphabet[] = {'a', 'b', '*', '?'};
  size_t never = 0;
  for (int round = 0; round < 3000; ++round) {
    const size_t n = 2 + random() % 2;
    std::vector<std::string> families;
    std::vector<std::string> names;
    // About half the rounds use one family for all names, so both ways of pairing are tried.
    const size_t familyCount = random() % 2 == 0 ? 1 : n;
    for (size_t i = 0; i < familyCount; ++i) families.push_back(familyPatterns[random() % 5]);
    for (size_t i = 0; i < n; ++i) {
      std::string name;
      // Names have at most three signs, which keeps them within reach of the five-letter texts of
      // the reference.
      for (size_t k = random() % 4; k > 0; --k) name += alphabet[random() % 4];
      names.push_back(name);
    }
    const bool expected = referenceNeverMet(families, names);
    never += expected ? 1 : 0;
    ASSERT_EQ(kemo::discovery::namePairsNeverMet(families, names), expected)
        << "families " << testing::PrintToString(families) << " names " << testing::PrintToString(names);
  }
  // Both answers came up often.
  EXPECT_GT(never, 300u);
  // Bounds of a tenth and nine tenths of the rounds: if nearly all cases had one answer, a
  // function returning a constant would almost agree.
  EXPECT_LT(never, 2700u);
}

TEST(NamePairs, PatternsTooCostlyToCompareCountAsMeetable) {
  // The second pair is inside the first, but telling so walks through more
  // sets of positions than any real list of names makes: the request is then
  // treated as one that may be met (it waits) rather than compared at length.
  const std::string run = "*a" + std::string(24, '?');
  // A text that fits `run` also fits `run + "*"`, the star taking nothing, so a full comparison
  // would find the first pair covered. To follow `*a` with 24 question marks, it must remember
  // which of the last 25 characters could have been the a, and such sets can double with each
  // place. The expected false therefore comes from giving up, not from a module that meets the
  // pairs.
  EXPECT_FALSE(kemo::discovery::namePairsNeverMet({"F"}, {run, run + "*", "*b" + std::string(24, '?')}));
}

TEST(GroupSelection, ByMacs) {
  auto t = table();
  t.push_back(entry(7, "H", "dup", 0x20));  // same MAC as entry 2, later in the table
  const auto mac = macFromUInt64;
  // The result follows the request, not the MAC or table order.
  EXPECT_EQ(ids(kemo::discovery::selectMacs(t, {mac(0x10), mac(0x30)})), (std::vector<uint64_t>{3, 1}));
  // A repeated MAC is allowed and gives the same entry twice, unlike a repeated name. Entry 7
  // shares the MAC, but the earlier entry wins both times.
  EXPECT_EQ(ids(kemo::discovery::selectMacs(t, {mac(0x20), mac(0x20)})), (std::vector<uint64_t>{2, 2}));
  // One MAC not in the table holds back the whole group, even though 0x10 is present.
  EXPECT_EQ(kemo::discovery::selectMacs(t, {mac(0x10), mac(0x99)}).outcome, SelectionOutcome::NotYet);
  EXPECT_EQ(kemo::discovery::selectMacs(t, {}).outcome, SelectionOutcome::Never);
}

// Zero stands for no neighbour, so no module in these chains may have id 0. The MAC is 0x100 plus
// the id, which lets a test work it out from the id.
LookupEntry linked(uint64_t id, const char* name, uint64_t up, uint64_t down) {
  LookupEntry e = entry(id, "F", name, 0x100 + id);
  e.upstreamKnown = up != 0;
  e.upstreamId = up;
  e.downstreamKnown = down != 0;
  e.downstreamId = down;
  return e;
}

TEST(GroupSelection, ConnectedChain) {
  // h(10) - m(11) - t(12), listed out of order, plus a loner.
  const std::vector<LookupEntry> chain = {linked(12, "t", 11, 0), linked(10, "h", 0, 11), linked(13, "x", 0, 0),
                                          linked(11, "m", 10, 12)};
  // Whichever member is named, the group runs from the head down: from m the search must go up to
  // 10 before it lists 10, 11, 12.
  for (const char* start : {"h", "m", "t"}) {
    EXPECT_EQ(ids(kemo::discovery::selectConnected(chain, "F", start)), (std::vector<uint64_t>{10, 11, 12})) << start;
  }
  EXPECT_EQ(ids(kemo::discovery::selectConnected(chain, macFromUInt64(0x100 + 11))),
            (std::vector<uint64_t>{10, 11, 12}));
  // With neither neighbour known, a module is a complete group of one.
  EXPECT_EQ(ids(kemo::discovery::selectConnected(chain, "F", "x")), (std::vector<uint64_t>{13}));
  // All four names fit the pattern, yet this is not ambiguous as an exact pair would be in
  // selectNames.
  EXPECT_EQ(ids(kemo::discovery::selectConnected(chain, "F", "?")), (std::vector<uint64_t>{10, 11, 12}));  // first in table: t
  EXPECT_EQ(kemo::discovery::selectConnected(chain, "F", "nobody").outcome, SelectionOutcome::NotYet);
  EXPECT_EQ(kemo::discovery::selectConnected(chain, macFromUInt64(0x999)).outcome, SelectionOutcome::NotYet);

  // A neighbour not heard yet.
  const std::vector<LookupEntry> gap = {linked(10, "h", 0, 11), linked(12, "t", 11, 0)};
  // From h the missing id 11 is downstream, from t it is upstream. Both directions must refuse,
  // rather than return the part of the chain that is present.
  EXPECT_EQ(kemo::discovery::selectConnected(gap, "F", "h").outcome, SelectionOutcome::NotYet);
  EXPECT_EQ(kemo::discovery::selectConnected(gap, "F", "t").outcome, SelectionOutcome::NotYet);
}

TEST(GroupSelection, ConnectedIdsThatLoopYieldNoGroup) {
  // Upstream ids going round: a -> b -> a.
  const std::vector<LookupEntry> upLoop = {linked(1, "a", 2, 0), linked(2, "b", 1, 0)};
  // Neither module is a head, so a climb without a stop would never end.
  EXPECT_EQ(kemo::discovery::selectConnected(upLoop, "F", "a").outcome, SelectionOutcome::NotYet);
  // A head whose downstream chain comes back to itself.
  const std::vector<LookupEntry> downLoop = {linked(1, "h", 0, 2), linked(2, "m", 0, 3), linked(3, "t", 0, 2)};
  // The walk goes 1, 2, 3, 2: it returns to m, not to the head. Comparing with the starting module
  // alone would miss this loop.
  EXPECT_EQ(kemo::discovery::selectConnected(downLoop, "F", "h").outcome, SelectionOutcome::NotYet);
  // A module that names itself.
  const std::vector<LookupEntry> self = {linked(1, "s", 1, 1)};
  EXPECT_EQ(kemo::discovery::selectConnected(self, "F", "s").outcome, SelectionOutcome::NotYet);
}

}  // namespace
}  // namespace kemo_test
