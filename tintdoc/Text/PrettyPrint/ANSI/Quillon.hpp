// Documents with colour and style annotations, their layout and output.
#pragma once

#include "Text/PrettyPrint/ANSI/Quillon/Internal.hpp"

namespace Text::PrettyPrint::ANSI::Quillon {
using namespace Text::PrettyPrint::ANSI::Quillon::Internal;
}  // namespace Text::PrettyPrint::ANSI::Quillon
