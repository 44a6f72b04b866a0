// One wording per kind of failure, naming the operation called and the offending position.
#include <gtest/gtest.h>
#include <io_failure.hpp>

#include <functional>
#include <string>
#include <vector>

#include "platform/bytestring.hpp"
#include "platform/error.hpp"
#include "platform/foldable.hpp"
#include "platform/json.hpp"
#include "platform/list.hpp"
#include "platform/non_empty.hpp"
#include "platform/seq.hpp"
#include "platform/unboxed.hpp"
#include "platform/vector.hpp"

using namespace platform;

namespace {

// Runs f and returns the text of the FatalError it raises. It uses message() rather than what(),
// so a call site, if there is one, does not become part of the compared text. Other exception
// types pass through to the test framework.
std::string fatalMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.message();
  }
  // Returned instead of an empty string so that a call that unexpectedly succeeds gives a readable
  // mismatch.
  return "no fatal error";
}

TEST(FailureWording, PositionOutOfRange) {
  const List<Int> list{1, 2, 3};
  const Seq<Int> seq{1, 2, 3};
  const Vector<Int> vec{1, 2, 3};
  const MVector<Int> mvec = MVector<Int>::replicate(3, Lazy<Int>(Int{0}));
  const UVector<Int> uvec{1, 2, 3};
  const ByteString bytes = ByteString::copy("abc");
  // Empty, so even position 0 is out of range and the reported length is 0.
  const json::Array array(std::vector<json::Value>{});
  struct Case {
    std::function<void()> f;
    const char* message;
  };
  // The lambdas capture the containers by reference, which holds because both live until the end
  // of the test. A negative index into a List is reported without a length, while the other
  // containers include theirs. Slices name the count and the start: 2 elements from 2 would end at
  // 4, past length 3. Subscripting a ByteString reports the name ByteString::index, whereas Vector
  // and json::Array name their operator.
  const std::vector<Case> cases = {
      {[&] { (void)index(list, 3); }, "index: index 3 is out of range for length 3"},
      {[&] { (void)index(list, 7); }, "index: index 7 is out of range for length 3"},
      {[&] { (void)index(List<Int>(list), 4); }, "index: index 4 is out of range for length 3"},
      {[&] { (void)index(list, -1); }, "index: index -1 is out of range"},
      {[&] { (void)index(seq, 3); }, "index: index 3 is out of range for length 3"},
      {[&] { (void)index(seq, -2); }, "index: index -2 is out of range for length 3"},
      {[&] { (void)index(vec, 3); }, "index: index 3 is out of range for length 3"},
      {[&] { (void)indexM(vec, -1); }, "indexM: index -1 is out of range for length 3"},
      {[&] { (void)vec[5]; }, "Vector::operator[]: index 5 is out of range for length 3"},
      {[&] { (void)slice(2, 2, vec); }, "slice: 2 elements from 2 are out of range for length 3"},
      {[&] { (void)mvec.read(3); }, "MVector::read: index 3 is out of range for length 3"},
      {[&] { mvec.write(-1, Lazy<Int>(Int{1})); }, "MVector::write: index -1 is out of range for length 3"},
      {[&] { (void)mvec.slice(1, 3); }, "MVector::slice: 3 elements from 1 are out of range for length 3"},
      {[&] { (void)uvec.index(3); }, "unboxed::Vector::index: index 3 is out of range for length 3"},
      {[&] { (void)bytes.index(3); }, "ByteString::index: index 3 is out of range for length 3"},
      {[&] { (void)bytes[4]; }, "ByteString::index: index 4 is out of range for length 3"},
      {[&] { (void)bytes.slice(2, 2); }, "ByteString::slice: 2 elements from 2 are out of range for length 3"},
      {[&] { (void)array[0]; }, "json::Array::operator[]: index 0 is out of range for length 0"},
  };
  // The row number is added because several rows expect the same message, which alone would not
  // tell which call failed.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(fatalMessage(cases[i].f), cases[i].message) << "case " << i;
}

TEST(FailureWording, EmptyStructure) {
  const List<Int> none;
  struct Case {
    std::function<void()> f;
    const char* message;
  };
  // Each message names the function that was called, so foldr1 and maximum must report under their
  // own names and not that of a fold or helper they may use.
  const std::vector<Case> cases = {
      {[&] { (void)none.head(); }, "head: empty structure"},
      {[&] { (void)none.tail(); }, "tail: empty structure"},
      {[&] { (void)NonEmpty<Int>::fromList(none); }, "NonEmpty::fromList: empty structure"},
      {[&] { (void)foldr1([](const Int& a, const Lazy<Int>& b) { return a + b.force(); }, none); },
       "foldr1: empty structure"},
      {[&] { (void)maximum(none); }, "maximum: empty structure"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(fatalMessage(cases[i].f), cases[i].message) << "case " << i;
}

TEST(FailureWording, WriteFileNamesItself) {
  const LazyByteString bytes = LazyByteString::fromStrict(ByteString::copy("abc"));
  // The directory does not exist, so the file cannot be opened.
  EXPECT_EQ(test_support::operationOf([&] { writeFile("/nonexistent-dir/x", bytes); }), "writeFile");  // opening
  // On Linux /dev/full opens normally and refuses data with a no-space error, so this failure
  // arises after opening and must still carry the name writeFile.
  EXPECT_EQ(test_support::operationOf([&] { writeFile("/dev/full", bytes); }), "writeFile");           // writing
}

}  // namespace
