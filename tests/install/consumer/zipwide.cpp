// Calls zipwide only (with the platform lists it takes and gives).
#include <Data/Align.hpp>

#include <iostream>

int main() {
  platform::List<platform::Int> xs{1, 2, 3}, ys{10};
  auto padded = Data::Align::padZip(xs, ys);
  std::cout << platform::show(padded) << '\n';
  try {
    Data::Align::oops("consumer");
  } catch (const platform::FatalError& e) {
    std::cout << e.what() << '\n';
  }
  return platform::length(padded) == 3 ? 0 : 1;
}
