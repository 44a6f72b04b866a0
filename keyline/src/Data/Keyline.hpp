// The insertion-ordered hash map and set: the sequence variant (Data::Keyline::Seq), the
// int-map variant (Data::Keyline::IntMap) and the set over the first (Data::KeylineSet).
#pragma once

#include <Data/Keyline/IntMap.hpp>
#include <Data/Keyline/Seq.hpp>
#include <Data/KeylineSet.hpp>
