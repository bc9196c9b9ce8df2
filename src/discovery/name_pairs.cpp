#include "discovery/name_pairs.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "discovery/lookup_entry.h"

namespace kemo::discovery {

namespace {

using Pair = std::pair<const std::string*, const std::string*>;  // family, name

// Comparison work allowed for one request: far more than any real list of
// names needs, and still a small fraction of a second.
constexpr size_t kWorkBudget = size_t{1} << 22;

bool spend(size_t* budget, size_t cost) {
  if (*budget < cost) return false;
  *budget -= cost;
  return true;
}

// The pairs as patterns over one text each: the family, a separator that no
// byte equals, the name. Each pattern is a row of positions (one per token,
// then its end); a set of positions over all patterns is where they stand
// after reading the same text, so one walk over sets compares one pair
// against all the others at once.
class PairPatterns {
 public:
  explicit PairPatterns(const std::vector<Pair>& pairs) {
    bool named[256] = {};
    for (const Pair& pair : pairs) {
      starts_.push_back(static_cast<uint32_t>(positions_.size()));
      append(*pair.first, false, named);
      positions_.push_back({Token::Separator, 0, false, false});
      append(*pair.second, true, named);
      ends_.push_back(static_cast<uint32_t>(positions_.size()));
      positions_.push_back({Token::End, 0, true, false});
      // From the back: a name that ends in nothing but runs takes any rest.
      for (size_t p = positions_.size() - 1; p-- > 0 && positions_[p].afterSeparator;) {
        positions_[p].takesAnyRest =
            positions_[p].token == Token::AnyRun && (positions_[p + 1].token == Token::End || positions_[p + 1].takesAnyRest);
      }
    }
    for (int b = 0; b < 256; ++b) {
      if (named[b]) symbols_.push_back(b);
    }
    // Every byte no pattern names behaves like every other such byte.
    if (symbols_.size() < 256) symbols_.push_back(kOtherByte);
    symbols_.push_back(kSeparator);
    marks_.assign(positions_.size(), 0);
  }

  enum class Coverage { Covered, Escapes, TooCostly };

  // Whether every text pair `i` matches is matched by another pair: a walk
  // over the sets of positions that texts reach (each set once), looking
  // for one where pair `i` ends and no other pair does.
  Coverage coverage(size_t i, size_t* budget) {
    const uint32_t first = starts_[i];
    const uint32_t last = ends_[i];
    std::set<std::vector<uint32_t>> seen{close(starts_)};
    std::vector<std::vector<uint32_t>> todo{*seen.begin()};
    while (!todo.empty()) {
      const std::vector<uint32_t> at = std::move(todo.back());
      todo.pop_back();
      bool pairAlive = false;
      bool pairEnds = false;
      bool otherEnds = false;
      bool otherTakesAnyRest = false;
      for (const uint32_t p : at) {
        if (p >= first && p <= last) {
          pairAlive = true;
          pairEnds = pairEnds || p == last;
        } else {
          otherEnds = otherEnds || positions_[p].token == Token::End;
          otherTakesAnyRest = otherTakesAnyRest || positions_[p].takesAnyRest;
        }
      }
      if (pairEnds && !otherEnds) return Coverage::Escapes;
      // Past the separator (as every pattern here is), whatever pair `i`
      // still takes, that other pair takes too.
      if (!pairAlive || otherTakesAnyRest) continue;
      for (const int symbol : symbols_) {
        if (!spend(budget, at.size() + 1)) return Coverage::TooCostly;
        std::vector<uint32_t> next = step(at, symbol);
        if (seen.insert(next).second) todo.push_back(std::move(next));
      }
    }
    return Coverage::Covered;
  }

 private:
  static constexpr int kOtherByte = 256;
  static constexpr int kSeparator = 257;

  enum class Token : uint8_t { Byte, AnyByte, AnyRun, Separator, End };
  struct Position {
    Token token;
    uint8_t byte;
    bool afterSeparator;
    bool takesAnyRest;  // every rest of a text without separator matches from here
  };

  void append(const std::string& pattern, bool afterSeparator, bool* named) {
    for (const char c : pattern) {
      const auto byte = static_cast<uint8_t>(c);
      const Token token = c == '*' ? Token::AnyRun : c == '?' ? Token::AnyByte : Token::Byte;
      if (token == Token::Byte) named[byte] = true;
      positions_.push_back({token, byte, afterSeparator, false});
    }
  }

  std::vector<uint32_t> step(const std::vector<uint32_t>& at, int symbol) {
    std::vector<uint32_t> next;
    for (const uint32_t p : at) {
      const Position& position = positions_[p];
      switch (position.token) {
        case Token::Byte:
          if (symbol == position.byte) next.push_back(p + 1);
          break;
        case Token::AnyByte:
          if (symbol != kSeparator) next.push_back(p + 1);
          break;
        case Token::AnyRun:
          if (symbol != kSeparator) next.push_back(p);
          break;
        case Token::Separator:
          if (symbol == kSeparator) next.push_back(p + 1);
          break;
        case Token::End:
          break;
      }
    }
    return close(next);
  }

  // The positions plus those a run may skip to (a run also matches nothing),
  // sorted, each once.
  std::vector<uint32_t> close(const std::vector<uint32_t>& at) {
    std::vector<uint32_t> out;
    for (uint32_t p : at) {
      while (!marks_[p]) {
        marks_[p] = 1;
        out.push_back(p);
        if (positions_[p].token != Token::AnyRun) break;
        ++p;
      }
    }
    for (const uint32_t p : out) marks_[p] = 0;
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<Position> positions_;
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> ends_;
  std::vector<int> symbols_;
  std::vector<char> marks_;
};

}  // namespace

bool namePairsNeverMet(const std::vector<std::string>& families, const std::vector<std::string>& names) {
  const size_t nF = families.size();
  const size_t nN = names.size();
  if (nF != nN && nF != 1 && nN != 1) return true;
  if (nF == 0 || nN == 0) return true;
  std::vector<Pair> pairs;
  for (size_t i = 0; i < std::max(nF, nN); ++i) pairs.emplace_back(&families[nF == 1 ? 0 : i], &names[nN == 1 ? 0 : i]);

  std::set<std::pair<std::string, std::string>> distinct;
  std::vector<size_t> exact;
  std::vector<size_t> wild;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (!distinct.emplace(*pairs[i].first, *pairs[i].second).second) return true;  // the same pair twice
    const bool wildcard = hasWildcard(*pairs[i].first) || hasWildcard(*pairs[i].second);
    (wildcard ? wild : exact).push_back(i);
  }
  // An exact pair names one module; a wildcard pair that matches it as well
  // takes it a second time.
  size_t budget = kWorkBudget;
  for (const size_t i : exact) {
    const auto& [family, name] = pairs[i];
    for (const size_t j : wild) {
      const auto& [wildFamily, wildName] = pairs[j];
      if (!spend(&budget, (family->size() + 1) * (wildFamily->size() + 1) + (name->size() + 1) * (wildName->size() + 1))) {
        return false;
      }
      if (matchesNameOrFamily(*family, *wildFamily) && matchesNameOrFamily(*name, *wildName)) return true;
    }
  }
  if (wild.empty()) return false;
  PairPatterns patterns(pairs);
  for (const size_t i : wild) {
    switch (patterns.coverage(i, &budget)) {
      case PairPatterns::Coverage::Covered:
        return true;
      case PairPatterns::Coverage::TooCostly:
        return false;
      case PairPatterns::Coverage::Escapes:
        break;
    }
  }
  return false;
}

}  // namespace kemo::discovery
