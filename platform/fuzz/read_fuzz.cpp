// libFuzzer target: the reader on arbitrary text.
//
// The first byte chooses the type read and the precedence; the rest is the text. Every reading
// must end inside the text; a text has at most one reading of the whole; a value read must show
// as text that reads back, alone, to a value that shows the same.
#include <platform/error.hpp>
#include <platform/integer.hpp>
#include <platform/read.hpp>
#include <platform/read_containers.hpp>
#include <platform/show.hpp>

#include <string>
#include <tuple>
#include <vector>

#include "fuzz_support.hpp"

using namespace platform;
using fuzz_support::check;

namespace {

template <class T>
void readBack(int d, std::string_view s) {
  for (const auto& r : readsPrec<T>(d, s, 0)) check(r.second <= s.size(), "a reading ends past the text");
  std::vector<T> all = readAll<T>(s);
  check(all.size() <= 1, "two readings of one text");
  check(readMaybe<T>(s).has_value() == (all.size() == 1), "readMaybe differs from readAll");
  if (all.empty()) {
    try {
      (void)read<T>(s);
      check(false, "read gave a value where none reads");
    } catch (const FatalError& e) {
      check(e.message().starts_with("read: no parse of "), "read's failure");
    }
    return;
  }
  const std::string shown = show(static_cast<const T&>(all.front()));
  std::vector<T> again = readAll<T>(shown);
  check(again.size() == 1, "shown text does not read back");
  check(show(static_cast<const T&>(again.front())) == shown, "shown text reads back to another value");
}

using Run = void (*)(int, std::string_view);

const Run kRuns[] = {
    readBack<Int>,
    readBack<Integer>,
    readBack<double>,
    readBack<float>,
    readBack<Char>,
    readBack<std::string>,
    readBack<bool>,
    readBack<Unit>,
    readBack<std::vector<Int>>,
    readBack<List<std::string>>,
    readBack<std::pair<Int, Char>>,
    readBack<std::tuple<Int, double, std::string>>,
    readBack<Maybe<Int>>,
    readBack<Either<std::string, Int>>,
    readBack<Seq<Int>>,
    readBack<Map<Int, std::string>>,
    readBack<IntMap<Char>>,
    readBack<HashMap<std::string, Int>>,
    readBack<Vector<double>>,
    readBack<NonEmpty<Int>>,
    readBack<Tree<Int>>,
    readBack<Identity<Maybe<Int>>>,
    readBack<std::vector<Maybe<Either<Int, std::string>>>>,
    readBack<std::int8_t>,
    readBack<std::uint64_t>,
    readBack<Tree<std::string>>,
    readBack<std::vector<std::pair<Integer, NonEmpty<Char>>>>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::size_t kinds = sizeof(kRuns) / sizeof(kRuns[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  kRuns[data[0] % kinds](data[0] / kinds % 12, text);
  return 0;
}
