// File failures name the operation the caller called, whichever step failed.
#include <gtest/gtest.h>
#include <io_failure.hpp>

#include <functional>
#include <string>

#include <Data/IDX.hpp>
#include <platform/error.hpp>

using namespace Data::IDX;

namespace {

TEST(IDXFileErrors, NameTheOperation) {
  const IDXData data = IDXInts(IDXUnsignedByte, IntVector{2}, IntVector{7, 8});
  const IDXLabels labels{IntVector{1, 2}};
  struct Case {
    // std::function lets lambdas with and without captures stand in one table.
    std::function<void()> f;
    const char* operation;
  };
  // The cases fail at different steps, on opening or only on the first read or write. The writing
  // lambdas hold data and labels by reference, so both must be declared before the table and
  // outlive it.
  const Case cases[] = {
      {[] { (void)decodeIDXFile("/nonexistent-dir/a.idx"); }, "decodeIDXFile"},
      {[] { (void)decodeIDXLabelsFile("/nonexistent-dir/a.idx"); }, "decodeIDXLabelsFile"},
      {[] { (void)decodeIDXFile("/"); }, "decodeIDXFile"},  // opens, then reading fails
      {[&] { encodeIDXFile(data, "/nonexistent-dir/a.idx"); }, "encodeIDXFile"},
      {[&] { encodeIDXFile(data, "/dev/full"); }, "encodeIDXFile"},  // opens, then writing fails
      {[&] { encodeIDXLabelsFile(labels, "/dev/full"); }, "encodeIDXLabelsFile"},
  };
  for (const Case& c : cases) EXPECT_EQ(test_support::operationOf(c.f), c.operation);
}

}  // namespace
