/*
 * Three independent counters; a reader stores the value it saw and compares it later. They start
 * at 1, so a stored 0 can stand for nothing collected or indexed yet.
 */
#include "engine/structure_generation.h"

namespace ostrel::engine {

namespace {
std::uint64_t g_generation = 1;
std::uint64_t g_draw_list_generation = 1;
std::uint64_t g_tree_list_generation = 1;
} // namespace

std::uint64_t structure_generation() { return g_generation; }

void bump_structure_generation() { ++g_generation; }

std::uint64_t draw_list_generation() { return g_draw_list_generation; }

void bump_draw_list_generation() { ++g_draw_list_generation; }

std::uint64_t tree_list_generation() { return g_tree_list_generation; }

void bump_tree_list_generation() { ++g_tree_list_generation; }

} // namespace ostrel::engine
