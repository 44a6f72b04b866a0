// Calls keyline (its operations take and give platform values).
#include <Data/Keyline.hpp>

#include <iostream>
#include <string>

int main() {
  namespace KS = Data::Keyline::Seq;
  auto m = KS::fromList(std::vector<std::pair<std::string, int>>{{"pear", 3}, {"fig", 1}});
  auto m2 = KS::insert("apple", 2, KS::remove("pear", m));
  std::string order;
  for (auto [k, v] : m2) order += k + " ";
  try {
    (void)KS::at(m2, "pear");  // raised inside libkeyline
    return 1;
  } catch (const platform::FatalError& e) {
    std::cout << order << "| " << e.what() << '\n';
  }
  return order == "fig apple " ? 0 : 1;
}
