#include <Data/Crosswalk.hpp>
#include <Data/Zip.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include <platform/read.hpp>
#include <platform/show.hpp>

#include "demo.hpp"

DEMO_SECTION("62", "zipwide: crosswalks and the Zippy wrapper") {
  using namespace platform;
  using L = List<Int>;

  // A list of rows turned into a list of columns; short rows leave gaps, nothing is dropped.
  List<L> rows{L{1, 2, 3}, L{4}, L{5, 6}};
  std::printf("sequenceL %s = %s\n", show(rows).c_str(), show(Data::Crosswalk::sequenceL(rows)).c_str());

  // Into optional values: the elements that are present, or nothing when none is.
  List<std::optional<Int>> some{1, std::nullopt, 3};
  std::printf("sequenceL %s = %s\n", show(some).c_str(), show(Data::Crosswalk::sequenceL(some)).c_str());

  // Each element mapped to a list of its digits, merged position by position.
  auto digits = [](Int n) {
    std::string s = std::to_string(n);
    L out;
    for (auto it = s.rbegin(); it != s.rend(); ++it) out = L::cons(Int{*it - '0'}, out);
    return out;
  };
  std::printf("crosswalk digits [12,345,6] = %s\n", show(Data::Crosswalk::crosswalk(digits, L{12, 345, 6})).c_str());
  auto both = Data::Crosswalk::bisequenceL(These<L, L>::MkThese(L{1, 2}, L{3}));
  std::printf("bisequenceL (These [1,2] [3]) = %s\n", show(both).c_str());

  // Zippy: lists under the applicative interface combine position by position.
  using Z = Data::Zip::Zippy<ListF, Int>;
  using App = Applicative<Data::Zip::ZippyF<ListF>>;
  Z xs{L{1, 2, 3}}, ys{L{10, 20}};
  std::printf("liftA2 (+) %s %s = %s\n", show(xs).c_str(), show(ys).c_str(),
              show(App::liftA2([](Int a, Int b) { return a + b; }, xs, ys)).c_str());
  std::printf("liftA2 (*) (pure 7) [1,2,3], the endless repetition cut to the other side: %s\n",
              show(App::liftA2([](Int a, Int b) { return a * b; }, App::pure(Int{7}), xs)).c_str());
  Z back = read<Z>("(Zippy { getZippy = [4,5] })");
  std::printf("read back: %s; as a constructor argument: %s\n", show(back).c_str(),
              show(std::optional<Z>(back)).c_str());
}
