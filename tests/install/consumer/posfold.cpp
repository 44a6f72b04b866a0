// Calls posfold (its tables take and give platform containers).
#include <Data/Functor/WithIndex/Instances.hpp>

#include <iostream>
#include <string>

int main() {
  using namespace platform;
  Vector<Int> v{10, 20, 30};
  // Weights each element by its index, counted from 0: 0*10 + 1*20 + 2*30 = 80.
  Int weighted = ifoldl_([](Int i, Int acc, Int x) { return acc + i * x; }, Int{0}, v);
  HashMap<std::string, Int> m{{"a", 1}, {"b", 2}};
  // Adds key length times value, 1*1 + 1*2 = 3; the sum is the same in whatever order the map is
  // walked.
  Int keyed = ifoldr(
      [](const std::string& k, Int x, const Lazy<Int>& rest) { return Int(k.size()) * x + rest.force(); }, Int{0}, m);
  std::cout << Data::Functor::WithIndex::Instances::package() << ": " << weighted << " " << keyed << '\n';
  return weighted == 80 && keyed == 3 ? 0 : 1;
}
