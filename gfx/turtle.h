#pragma once
// Turtle-command drawing: a short text of moves, colours and references to text variables.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/region_fill.h"
#include "gfx/screen.h"

// A variable's type as its code in a reference.
enum class VariableType : uint8_t { Integer = 2, Text = 3, Single = 4, Double = 8 };

// The program's variables that command texts may refer to. A handle is an index into
// `slots`; it is resolved when the command that uses it runs, and checked against the table.
//
// Command texts are input, so a reference is never trusted: a type code of 9 or more, or
// fewer than 3 bytes left, is "Illegal function call"; X with a code other than 3, or "="
// with a code other than 2, 4 or 8, is "Type mismatch"; then a handle outside the table (or
// a slot without a value) is "Illegal function call", and a slot whose type is not the
// reference's code is "Type mismatch". A numeric value from "=" that does not round to a
// 16-bit integer is "Overflow".
struct VariableSlot {
    VariableType type;
    void* value;  // int16_t*, std::string*, float* or double* by type
};
struct VariableTable {
    std::vector<VariableSlot> slots;
};

uint16_t add_variable(VariableTable& table, int16_t* value);
uint16_t add_variable(VariableTable& table, std::string* value);
uint16_t add_variable(VariableTable& table, float* value);
uint16_t add_variable(VariableTable& table, double* value);

// 3-byte reference: type code, handle low byte, handle high byte.
std::string variable_reference(uint16_t handle, VariableType type);

// X references may nest this deep (the outer text not counted); one more is "Out of stack space".
constexpr int turtle_max_nesting = 64;

void run_turtle_commands(ScreenState& screen, FillSpans& spans, const VariableTable& variables,
                         std::string_view commands);
