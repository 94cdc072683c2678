// Choosing and sorting by the version order.
//
// The version order is not transitive on a few rare texts: "1.0-M1" equals
// "1.0-M1-final", yet "1.0-M1-final" < "1.0-M1-0-SNAPSHOT" < "1.0-M1"; and "1-0" <
// "1-final-final-1" < "1-final-0-M1" < "1-0" is a strict cycle. A running maximum then
// depends on the order of its input, and std::sort or std::max_element with such a
// comparator is undefined behaviour. Every choice of the greatest of a set of versions
// and every sort of versions goes through these two helpers instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <ranges>
#include <utility>

#include "darezeva/version/version.h"
#include "platform/utf16.h"

namespace darezeva::version {

// The greatest of the versions `proj` gives for [first, last), or `last` when the range
// is empty: a candidate that no other candidate is greater than; when several qualify
// (they are then equal in the order), the first of them. When none qualifies (a strict
// cycle), the candidate greater than the most others, ties to the greatest repr in
// UTF-16 order, then to the first. Apart from the ties between equal candidates, the
// result never depends on the order of the input. Ordinary input costs about 3n
// comparisons; input with a cycle up to n².
template <std::random_access_iterator It, class Proj = std::identity>
It greatestVersion(It first, It last, Proj proj = {}) {
  const std::ptrdiff_t n = last - first;
  if (n <= 0) return last;
  const auto at = [&](std::ptrdiff_t i) -> const Version& { return std::invoke(proj, first[i]); };
  const auto beaten = [&](std::ptrdiff_t i) {
    for (std::ptrdiff_t j = 0; j < n; ++j) {
      if (j != i && at(j).compare(at(i)) > 0) return true;
    }
    return false;
  };

  std::ptrdiff_t best = 0;
  for (std::ptrdiff_t i = 1; i < n; ++i) {
    if (at(i).compare(at(best)) > 0) best = i;
  }
  if (!beaten(best)) {
    // On an ordered input the running maximum is the first of the equal maxima; only a
    // cycle can leave an earlier unbeaten candidate behind.
    for (std::ptrdiff_t i = 0; i < best; ++i) {
      if (at(i).compare(at(best)) == 0 && !beaten(i)) return first + i;
    }
    return first + best;
  }
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (!beaten(i)) return first + i;
  }

  std::ptrdiff_t mostWins = -1;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    std::ptrdiff_t wins = 0;
    for (std::ptrdiff_t j = 0; j < n; ++j) {
      if (at(i).compare(at(j)) > 0) ++wins;
    }
    if (wins > mostWins ||
        (wins == mostWins && platform::compareUtf16(at(i).repr(), at(best).repr()) > 0)) {
      best = i;
      mostWins = wins;
    }
  }
  return first + best;
}

template <std::ranges::random_access_range R, class Proj = std::identity>
std::ranges::borrowed_iterator_t<R> greatestVersion(R&& range, Proj proj = {}) {
  return greatestVersion(std::ranges::begin(range), std::ranges::end(range), std::move(proj));
}

// Sorts [first, last) ascending by the versions `proj` gives; versions equal in the
// order keep their input order. On input with a cycle the result is some permutation of
// the input: std::sort is only defined for a strict weak order, while a merge sort only
// ever compares elements inside the runs it merges, with bounded loops.
template <std::random_access_iterator It, class Proj = std::identity>
void sortVersions(It first, It last, Proj proj = {}) {
  std::stable_sort(first, last, [&proj](const auto& a, const auto& b) {
    return std::invoke(proj, a).compare(std::invoke(proj, b)) < 0;
  });
}

template <std::ranges::random_access_range R, class Proj = std::identity>
void sortVersions(R&& range, Proj proj = {}) {
  sortVersions(std::ranges::begin(range), std::ranges::end(range), std::move(proj));
}

}  // namespace darezeva::version
