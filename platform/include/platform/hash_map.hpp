// Persistent hash map: a hash array mapped trie with 5-bit fragments, least significant first.
//
// Nodes, in constructor order: Empty, BitmapIndexed (a 32-bit bitmap and one child per set bit,
// in ascending bit order), Leaf (the key's full hash and one record), Full (32 children indexed
// by fragment) and Collision (one full hash and the records of the keys that share it). No node
// holds an Empty child, a node with 32 children is Full, and a node left with one Leaf or
// Collision child after a removal is replaced by that child. Whole-map walks go depth first,
// each array in index order and a Collision array in its stored order. Values are deferred.//
// The parts: platform/hash_map/node.hpp (the nodes), platform/hash_map/map.hpp (the map),
// platform/detail/hash_map/ops.hpp (internal node operations), platform/hash_map/operations.hpp
// (the free functions) and platform/hash_map/instances.hpp (interface tables, Show, equality).
#pragma once

#include "platform/hash_map/instances.hpp"
