// The run-time side of generated code that holds byte-string values by reference: byte strings
// made once over bytes in the program image and kept for the program's lifetime. Light on
// purpose: generated sources include it instead of the byte-string header.
#pragma once

#include <cstdint>

namespace platform {
class ByteString;
}

namespace platform::codegen::rt {

// runAtOnce(packFromAddress(n, p)), kept: the byte string over the n bytes at p, not copied.
const ByteString& bytes(std::int64_t n, const unsigned char* p);
// drop(n, b), kept.
const ByteString& drop(std::int64_t n, const ByteString& b);
// Keeps b for the program's lifetime; thread-safe.
const ByteString& keep(const ByteString& b);

}  // namespace platform::codegen::rt
