// What generated code calls to read a dummy space without the full byte-string header.
#pragma once

#include <Data/BlobInline/CodegenRuntime.hpp>

namespace Data::BlobInline::rt {

// getInner(blob), kept for the program's lifetime.
const platform::ByteString& getInner(const platform::ByteString& blob);

}  // namespace Data::BlobInline::rt
