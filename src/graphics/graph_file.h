// The graph file (.gra): the whole graph state written as one little-endian
// byte stream (a 1054-byte header, the points, labels, legends and titles of
// the sets, and a 5736-byte trailer). The program writes graph files only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes of the graph file for the present graph state.
std::vector<uint8_t> graph_file_bytes();
// Writes the graph file to path (through a temporary file in the same
// folder); false when it could not be written completely.
bool write_graph_file(const std::string& path);
// The "Save graph" command: asks for a file name and writes the graph.
void save_graph_menu();
