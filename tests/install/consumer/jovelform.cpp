// jovelform's operations take and give platform values (JSON values, text), so its user
// reaches them with the platform too.
#include <Data/Jovel/Encode/Pretty.hpp>

#include <iostream>

int main() {
  using namespace Data::Jovel::Encode::Pretty;
  platform::json::Value v = platform::json::toJSON(std::vector<platform::Int>{1, 2});
  std::string out = encodePretty(v).toString();
  std::cout << out << '\n';
  return out == "[\n    1,\n    2\n]" ? 0 : 1;
}
