#include "gfx/turtle.h"

namespace {
uint16_t add_slot(VariableTable& table, uint8_t type, void* value) {
    table.slots.push_back(VariableSlot{type, value});
    return uint16_t(table.slots.size() - 1);
}
}  // namespace

uint16_t add_variable(VariableTable& t, int16_t* v) { return add_slot(t, IntegerVariable, v); }
uint16_t add_variable(VariableTable& t, std::string* v) { return add_slot(t, TextVariable, v); }
uint16_t add_variable(VariableTable& t, float* v) { return add_slot(t, SingleVariable, v); }
uint16_t add_variable(VariableTable& t, double* v) { return add_slot(t, DoubleVariable, v); }

std::string variable_reference(uint16_t handle, uint8_t type_code) {
    return std::string{char(type_code), char(handle & 0xFF), char(handle >> 8)};
}

void run_turtle_commands(ScreenState&, const VariableTable&, std::string_view) {}
