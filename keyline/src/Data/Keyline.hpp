// The insertion-ordered hash map and set: the sequence variant (Data::Keyline::Seq) and the set
// over it (Data::KeylineSet).
#pragma once

#include <Data/Keyline/Seq.hpp>
#include <Data/KeylineSet.hpp>
