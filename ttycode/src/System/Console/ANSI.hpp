// Terminal control: the escape-sequence builders and the handle actions, reports, queries,
// support tests and size, all under System::Console::ANSI.
#pragma once

#include <System/Console/ANSI/Codes.hpp>
#include <System/Console/ANSI/Types.hpp>
#include <System/Console/ANSI/Unix.hpp>

namespace System::Console::ANSI {

using namespace System::Console::ANSI::Types;
using namespace System::Console::ANSI::Codes;
using namespace System::Console::ANSI::Unix;

}  // namespace System::Console::ANSI
